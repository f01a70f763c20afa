#!/usr/bin/env python3
"""Tests of the language server (`tolm9-checkconf --lsp`), spoken to over
pipes by the scripted client of lsp_client.py: the protocol's lifecycle and
errors, diagnostics (through the main configuration, with unsaved texts),
completion, hover, definitions, references, the outline, and a large
document edited quickly.

ctest runs one group (a TestCase class) per entry; the command's path comes
from the environment that tests/lsp/CMakeLists.txt sets.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client, frame, uri  # noqa: E402

CHECKCONF = os.environ.get("TOLM9_CHECKCONF", "")
SOURCE_DIR = os.environ.get("TOLM9_SOURCE_DIR",
                            os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(SOURCE_DIR, "tests", "data", "lsp")

CAPABILITIES = {
    "positionEncoding": "utf-16",
    "textDocumentSync": {"openClose": True, "change": 1, "save": {"includeText": True}},
    "completionProvider": {"triggerCharacters": []},
    "hoverProvider": True,
    "definitionProvider": True,
    "referencesProvider": True,
    "documentSymbolProvider": True,
}


def units(text):
    """The length of a text in UTF-16 code units, as the protocol counts."""
    return len(text.encode("utf-16-le")) // 2


def at(line, start, end=None, end_line=None):
    """A range on one line (or to end_line)."""
    return {"start": {"line": line, "character": start},
            "end": {"line": line if end_line is None else end_line,
                    "character": start if end is None else end}}


def error(range_, message, code):
    return {"range": range_, "severity": 1, "source": "tolm9", "message": message,
            "code": code}


def position_of(text, needle, nth=0, offset=0):
    """The protocol position of the nth occurrence of needle (+offset bytes)."""
    i = -1
    for _ in range(nth + 1):
        i = text.index(needle, i + 1)
    i += offset
    line = text.count("\n", 0, i)
    start = text.rfind("\n", 0, i) + 1
    return {"line": line, "character": units(text[start:i])}


def raw_frame(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Server:
    """A started and initialized server on a workspace, stopped at the end."""

    def __init__(self, workspace, options=None):
        self.workspace = workspace
        self.client = Client(CHECKCONF, workspace)
        opts = {"debounceMs": 20}
        opts.update(options or {})
        self.result = self.client.initialize(workspace, opts)

    def __enter__(self):
        return self.client

    def __exit__(self, kind, value, tb):
        if kind is None:
            status = self.client.stop()
            if status != 0:
                raise AssertionError("exit status %d: %s" % (status, self.client.stderr))
        else:
            self.client.proc.kill()
            self.client.wait()


def scratch(test):
    """A temporary workspace, removed after the test."""
    d = tempfile.mkdtemp(prefix="tolm9-lsp-")
    test.addCleanup(shutil.rmtree, d)
    return d


class LifecycleTest(unittest.TestCase):
    """initialize, initialized, shutdown, exit, and what comes out of order."""

    def test_initialize_announces_the_capabilities(self):
        c = Client(CHECKCONF, DATA)
        result = c.request("initialize", {"processId": None, "rootUri": uri(DATA),
                                          "capabilities": {}})
        self.assertEqual(result["capabilities"], CAPABILITIES)
        self.assertEqual(result["serverInfo"], {"name": "tolm9-checkconf", "version": "9.9.0"})
        c.notify("initialized", {})
        self.assertEqual(c.stop(), 0)

    def test_exit_status_tells_whether_shutdown_came_first(self):
        for name, steps, status in [
            ("shutdown, then exit", ["shutdown", "exit"], 0),
            ("exit without shutdown", ["exit"], 1),
            ("the input ends after shutdown", ["shutdown", "close"], 0),
            ("the input ends without shutdown", ["close"], 1),
        ]:
            with self.subTest(name):
                c = Client(CHECKCONF, DATA)
                c.initialize(DATA)
                for step in steps:
                    if step == "shutdown":
                        self.assertEqual(c.ask("shutdown")["result"], None)
                    elif step == "exit":
                        c.notify("exit")
                    else:
                        c.proc.stdin.close()
                self.assertEqual(c.wait(), status)
                self.assertEqual(c.stderr, b"")

    def test_null_params_where_a_method_takes_none(self):
        # Some clients send "params": null for shutdown and exit.
        c = Client(CHECKCONF, DATA)
        c.initialize(DATA)
        c.send({"jsonrpc": "2.0", "id": 99, "method": "shutdown", "params": None})
        self.assertEqual(c.response(99), {"jsonrpc": "2.0", "id": 99, "result": None})
        c.send({"jsonrpc": "2.0", "method": "exit", "params": None})
        self.assertEqual(c.wait(), 0)
        self.assertEqual(c.stderr, b"")

    def test_initialize_params(self):
        """Members the protocol lets be null are taken as absent; a wrong
        option is named, and initialize can be sent again."""
        c = Client(CHECKCONF, DATA)
        for options, message in [
            ({"mainFile": 5}, "initializationOptions.mainFile must be a string"),
            ({"debounceMs": "fast"}, "initializationOptions.debounceMs must be an integer"),
            ("morva.conf", "initializationOptions must be an object"),
        ]:
            r = c.ask("initialize", {"processId": None, "rootUri": uri(DATA), "capabilities": {},
                                     "initializationOptions": options})
            self.assertEqual(r["error"], {"code": -32602, "message": message})
        r = c.ask("initialize", {"processId": None, "rootUri": None, "rootPath": None,
                                 "workspaceFolders": None, "capabilities": {},
                                 "initializationOptions": None})
        self.assertEqual(r["result"]["capabilities"], CAPABILITIES)
        self.assertEqual(c.stop(), 0)

    def test_requests_out_of_order(self):
        c = Client(CHECKCONF, DATA)
        # Before initialize: requests are refused, notifications dropped.
        c.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri(os.path.join(DATA, "x.conf")), "version": 1, "text": "bad"}})
        r = c.ask("textDocument/hover", {})
        self.assertEqual(r["error"]["code"], -32002)
        c.initialize(DATA)
        r = c.ask("initialize", {"processId": None, "rootUri": uri(DATA), "capabilities": {}})
        self.assertEqual(r["error"]["code"], -32600)
        # Unknown methods: a request is answered, a notification is not.
        c.notify("workspace/noSuchThing", {})
        c.notify("$/setTrace", {"value": "off"})
        r = c.ask("textDocument/noSuchThing", {})
        self.assertEqual(r["error"]["code"], -32601)
        r = c.ask("$/noSuchRequest", {})
        self.assertEqual(r["error"]["code"], -32601)
        c.request("shutdown")
        # After shutdown only exit is taken.
        r = c.ask("textDocument/documentSymbol",
                  {"textDocument": {"uri": uri(os.path.join(DATA, "features.conf"))}})
        self.assertEqual(r["error"]["code"], -32600)
        c.notify("exit")
        self.assertEqual(c.wait(), 0)
        # The document opened before initialize was never checked.
        self.assertEqual(c.notifications, [])

    def test_cancel_request(self):
        with Server(DATA) as c:
            doc = {"textDocument": {"uri": uri(os.path.join(DATA, "features.conf"))}}
            # A request and its cancellation in one write: the server reads
            # both before it answers, and answers with the cancellation.
            c.send_raw(frame({"jsonrpc": "2.0", "id": 7, "method": "textDocument/documentSymbol",
                              "params": doc}) +
                       frame({"jsonrpc": "2.0", "method": "$/cancelRequest",
                              "params": {"id": 7}}))
            self.assertEqual(c.response(7)["error"]["code"], -32800)
            # Cancelling what was answered already changes nothing.
            self.assertIsInstance(c.request("textDocument/documentSymbol", doc), list)
            c.notify("$/cancelRequest", {"id": c.next_id})
            c.notify("$/cancelRequest", {"id": "never-sent"})
            self.assertIsInstance(c.request("textDocument/documentSymbol", doc), list)


class MalformedTest(unittest.TestCase):
    """Broken messages get the protocol's errors; the server goes on."""

    CASES = [
        # name, bytes sent, the error's code (None: no answer)
        ("not JSON", b"Content-Length: 9\r\n\r\n{\"id\": 1,", -32700),
        ("not an object", frame([1, 2, 3]), -32600),
        ("a number", frame(42), -32600),
        ("no method", frame({"jsonrpc": "2.0", "id": 3}), -32600),
        ("method not a string", frame({"jsonrpc": "2.0", "id": 4, "method": 5}), -32600),
        ("id of the wrong kind", frame({"jsonrpc": "2.0", "id": [1], "method": "x"}), -32600),
        ("params of the wrong kind",
         frame({"jsonrpc": "2.0", "id": 5, "method": "textDocument/hover", "params": 3}), -32600),
        ("no Content-Length", b"Content-Type: x\r\n\r\n", -32700),
        ("a Content-Length that is no number", b"Content-Length: many\r\n\r\n", -32700),
        ("a header line without a colon", b"Content-Length: 2\r\nnonsense\r\n\r\n{}", -32700),
        ("a request without its document",
         frame({"jsonrpc": "2.0", "id": 6, "method": "textDocument/completion",
                "params": {"position": {"line": 0, "character": 0}}}), -32602),
        ("a position of the wrong kind",
         frame({"jsonrpc": "2.0", "id": 8, "method": "textDocument/hover",
                "params": {"textDocument": {"uri": uri(os.path.join(DATA, "features.conf"))},
                           "position": {"line": "one", "character": 0}}}), -32602),
        ("a document that is no file",
         frame({"jsonrpc": "2.0", "id": 9, "method": "textDocument/documentSymbol",
                "params": {"textDocument": {"uri": "untitled:Untitled-1"}}}), -32602),
        ("a lone surrogate in a string",
         raw_frame(b'{"jsonrpc": "2.0", "method": "textDocument/didOpen", '
                   b'"params": {"x": "\\udfff\\ud800"}}'), -32700),
        # Nesting deeper than the server's limit (256 levels) is refused
        # before it is parsed: the server answers and goes on.
        ("a million nested arrays", raw_frame(b"[" * 1000000 + b"]" * 1000000), -32700),
        ("a million nested objects, never closed", raw_frame(b'{"a":' * 1000000), -32700),
        ("a request whose params nest a million arrays",
         raw_frame(b'{"jsonrpc": "2.0", "id": 11, "method": "textDocument/hover", "params": '
                   b'{"a": ' + b"[" * 1000000 + b"]" * 1000000 + b"}}"), -32700),
        ("a request nesting 257 levels",
         raw_frame(b'{"jsonrpc": "2.0", "id": 10, "method": "textDocument/hover", "params": '
                   + b"[" * 256 + b"]" * 256 + b"}"), -32700),
        ("a notification nesting 256 levels, brackets in its strings",
         raw_frame(b'{"jsonrpc": "2.0", "method": "$/setTrace", "params": {"v": '
                   + b'["[[\\"{", ' * 254 + b"0" + b"]" * 254 + b"}}"), None),
        ("a response to nothing", frame({"jsonrpc": "2.0", "id": 99, "result": None}), None),
        ("a notification with bad params",
         frame({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {"x": 1}}), None),
    ]

    def test_each_broken_message(self):
        with Server(DATA) as c:
            for name, data, code in self.CASES:
                with self.subTest(name):
                    before = len(c.pending)
                    c.send_raw(data)
                    # The server still answers, after the error if one is due.
                    symbols = c.request("textDocument/documentSymbol", {
                        "textDocument": {"uri": uri(os.path.join(DATA, "features.conf"))}})
                    self.assertEqual(symbols[0]["name"], "internal")
                    errors = c.pending[before:]
                    del c.pending[before:]
                    if code is None:
                        self.assertEqual(errors, [])
                    else:
                        self.assertEqual(len(errors), 1, errors)
                        self.assertEqual(errors[0]["error"]["code"], code)
                        self.assertIsInstance(errors[0]["error"]["message"], str)

    def test_wrong_params_are_named(self):
        doc = {"uri": uri(os.path.join(DATA, "features.conf"))}
        origin = {"line": 0, "character": 0}
        limit = "must be a number from 0 to 4294967295"
        with Server(DATA) as c:
            for method, params, message in [
                ("textDocument/completion", {"position": origin}, "textDocument is missing"),
                ("textDocument/completion", {"textDocument": doc}, "position is missing"),
                ("textDocument/hover", {"textDocument": doc, "position": {"line": "one",
                                                                           "character": 0}},
                 "position.line " + limit),
                ("textDocument/hover", {"textDocument": doc, "position": {"line": 0,
                                                                           "character": -1}},
                 "position.character " + limit),
                ("textDocument/hover", {"textDocument": doc, "position": {"line": 2 ** 32,
                                                                           "character": 0}},
                 "position.line " + limit),
                ("textDocument/definition", {"textDocument": doc, "position": [0, 0]},
                 "position must be an object"),
                ("textDocument/documentSymbol", {"textDocument": {"uri": 5}},
                 "textDocument.uri must be a string"),
                ("textDocument/documentSymbol", {"textDocument": {"uri": "untitled:Untitled-1"}},
                 "textDocument.uri is not a file URI"),
                ("textDocument/references", {"textDocument": doc, "position": origin,
                                             "context": {"includeDeclaration": "yes"}},
                 "context.includeDeclaration must be true or false"),
                ("textDocument/documentSymbol", None, "the method's params are missing"),
                ("textDocument/documentSymbol", [doc], "params must be an object"),
            ]:
                with self.subTest(method=method, message=message):
                    c.next_id += 1
                    msg = {"jsonrpc": "2.0", "id": c.next_id, "method": method}
                    msg["params"] = params
                    c.send(msg)
                    self.assertEqual(c.response(c.next_id)["error"],
                                     {"code": -32602, "message": message})

    def test_params_absent_or_null_where_a_method_takes_none(self):
        for params in ("absent", None, {}):
            with self.subTest(params=params):
                c = Client(CHECKCONF, DATA)
                c.initialize(DATA)
                for method in ("initialized", "shutdown", "exit"):
                    msg = {"jsonrpc": "2.0", "method": method}
                    if method == "shutdown":
                        msg["id"] = 1
                    if params != "absent":
                        msg["params"] = params
                    c.send(msg)
                    if method == "shutdown":
                        self.assertEqual(c.response(1), {"jsonrpc": "2.0", "id": 1, "result": None})
                self.assertEqual(c.wait(), 0)
                self.assertEqual(c.stderr, b"")

    def test_a_body_beyond_the_limit_is_refused_without_reading_it_into_memory(self):
        c = Client(CHECKCONF, DATA)
        c.initialize(DATA)
        c.send_raw(b"Content-Length: 99999999999\r\n\r\n{")
        c.proc.stdin.close()
        self.assertEqual(c.wait(), 1)
        errors = [m for m in c.pending if "error" in m]
        while True:
            try:
                m = c._take()
            except EOFError:
                break
            if "error" in m:
                errors.append(m)
        self.assertEqual([e["error"]["code"] for e in errors], [-32700])

    def test_random_bytes_end_in_no_crash_and_no_hang(self):
        c = Client(CHECKCONF, DATA)
        c.initialize(DATA)
        c.send_raw(bytes(range(256)) * 64 + b"\r\n\r\n" + b"\x00" * 100)
        c.proc.stdin.close()
        self.assertEqual(c.wait(), 1)
        self.assertEqual(c.stderr, b"")


class HostileTextTest(unittest.TestCase):
    """Texts no configuration holds: every feature still answers, and the
    diagnostics are the parser's."""

    TEXTS = [
        ("braces nested a hundred thousand deep",
         "options { allow-query { " + "{ " * 100000 + "\n"),
        ("blocks nested a hundred thousand deep", "view v { " * 100000 + "\n"),
        ("closing braces only", "}" * 100000 + "\n"),
        ("a NUL byte", "options {\x00 recursion yes; };\n"),
        ("an unterminated string", "acl \"x { any; };\n" + "zone y { };\n" * 10),
        ("an unterminated comment", "options { /* recursion yes; };\n"),
        ("one very long line", "acl a { " + "10.0.0.1; " * 200000 + "}\n"),
    ]

    def test_every_request_is_answered(self):
        ws = scratch(self)
        path = os.path.join(ws, "hostile.conf")
        with Server(ws) as c:
            for version, (name, text) in enumerate(self.TEXTS, start=1):
                with self.subTest(name):
                    if version == 1:
                        c.open(path, text)
                    else:
                        c.change(path, text, version)
                    doc = {"uri": uri(path)}
                    lines = text.count("\n")
                    for line, character in [(0, 0), (0, 12), (0, 10 ** 6), (lines, 0),
                                            (10 ** 6, 5)]:
                        p = {"line": line, "character": character}
                        for method in ("textDocument/completion", "textDocument/hover",
                                       "textDocument/definition", "textDocument/references"):
                            r = c.ask(method, {"textDocument": doc, "position": p,
                                               "context": {"includeDeclaration": True}})
                            self.assertIn("result", r, (method, r))
                    self.assertIsInstance(c.request("textDocument/documentSymbol",
                                                    {"textDocument": doc}), list)
                    d = c.diagnostics(uri(path), version=version)
                    self.assertTrue(d["diagnostics"], name)
                    for diag in d["diagnostics"]:
                        self.assertEqual(diag["severity"], 1)
                        self.assertTrue(diag["code"].startswith("parse-"), diag)


class DiagnosticsTest(unittest.TestCase):
    """Diagnostics: ranges, severities, through the main configuration, for
    every included file to its own URI, from unsaved texts, and cleared."""

    def test_a_broken_document_and_its_fix(self):
        ws = scratch(self)
        path = os.path.join(ws, "named-here.conf")
        text = ("options {\n"
                "\trecursoin yes;\n"
                "};\n"
                "zone \"example.com\" {\n"
                "\ttype master;\n"
                "};\n")
        with Server(ws) as c:
            c.open(path, text)
            # The typo does not hide what the check finds in the rest.
            d = c.diagnostics(uri(path), version=1)
            self.assertEqual(d["diagnostics"], [
                error(at(1, 1, 10), "unknown option 'recursoin' (did you mean 'recursion'?)", "parse-unknown-clause"),
                error(at(3, 5, 18), "zone 'example.com': missing 'file' entry", "zone-missing-file")])
            fixed = text.replace("recursoin", "recursion")
            c.change(path, fixed, 2)
            d = c.diagnostics(uri(path), version=2)
            self.assertEqual(d["diagnostics"], [
                error(at(3, 5, 18), "zone 'example.com': missing 'file' entry", "zone-missing-file")])
            c.change(path, fixed.replace("\ttype master;\n", "\ttype master;\n\tfile \"db\";\n"), 3)
            self.assertEqual(c.diagnostics(uri(path), version=3)["diagnostics"], [])

    def test_identical_diagnostics_once_each_in_the_order_logged(self):
        # The global list is built in each view's pass: the same message
        # three times, published once, between the others.
        ws = scratch(self)
        path = os.path.join(ws, "twice.conf")
        text = ('options {\n\tallow-query { "nosuch"; };\n};\n'
                'view "a" { };\nview "b" { };\nview "c" { zone "x" { type master; }; };\n')
        with Server(ws) as c:
            c.open(path, text)
            d = c.diagnostics(uri(path), version=1)
            self.assertEqual([(x["range"]["start"]["line"], x["message"])
                              for x in d["diagnostics"]],
                             [(1, "undefined ACL 'nosuch'"),
                              (5, "zone 'x': missing 'file' entry")])

    def test_ranges_count_utf16_code_units(self):
        ws = scratch(self)
        path = os.path.join(ws, "utf.conf")
        for name, prefix in [
            ("ASCII", "options { /* plain */ "),
            ("two-byte UTF-8", "options { /* naïve café */ "),
            ("beyond the BMP: two units each", "options { /* 😀 𝄞 */ "),
            ("bytes that are not UTF-8", None),
        ]:
            with self.subTest(name):
                with Server(ws) as c:
                    if prefix is None:
                        # Not UTF-8: the client could not send it; read from disk.
                        with open(os.path.join(ws, "morva.conf"), "wb") as f:
                            f.write(b"options { /* \xff\xfe */ recursoin yes; };\n")
                        c.open(path, "include \"morva.conf\";\n")
                        d = c.diagnostics(uri(os.path.join(ws, "morva.conf")))
                        self.assertEqual(d["diagnostics"], [error(
                            at(0, 19, 28),
                            "unknown option 'recursoin' (did you mean 'recursion'?)", "parse-unknown-clause")])
                        os.unlink(os.path.join(ws, "morva.conf"))
                        continue
                    c.open(path, prefix + "recursoin yes; };\n")
                    d = c.diagnostics(uri(path))
                    start = units(prefix)
                    self.assertEqual(d["diagnostics"], [error(
                        at(0, start, start + 9),
                        "unknown option 'recursoin' (did you mean 'recursion'?)", "parse-unknown-clause")])

    def test_token_ranges(self):
        ws = scratch(self)
        path = os.path.join(ws, "tokens.conf")
        for name, text, range_, message, code in [
            ("a quoted string", "zone \"a b\" { type master; };\n", at(0, 5, 10),
             "zone 'a b': missing 'file' entry", "zone-missing-file"),
            ("a word", "options { recursion maybe; };\n", at(0, 20, 25),
             "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')",
             "parse-invalid-value"),
            ("a brace", "options { recursion yes; };\n}\n", at(1, 0, 1),
             "unexpected '}' (no block to close)", "parse-unmatched-close"),
            ("a line that ends in CR LF", "options {\r\n\trecursoin yes;\r\n};\r\n",
             at(1, 1, 10), "unknown option 'recursoin' (did you mean 'recursion'?)",
             "parse-unknown-clause"),
            ("a tab before the token", "\t\tzone \"t\" { type master; };\n", at(0, 7, 10),
             "zone 't': missing 'file' entry", "zone-missing-file"),
            ("the end of the text", "options {", at(0, 9),
             "expected '}' near end of file (to close the '{' at line 1)",
             "parse-unclosed-block"),
            ("a word that ends the text", "options { };\nrecursoin", at(1, 0, 9),
             "unknown option 'recursoin'", "parse-unknown-clause"),
            ("a last line without a line feed, one statement", "zone \"t\" { type master; };",
             at(0, 5, 8), "zone 't': missing 'file' entry", "zone-missing-file"),
            ("the end of a last line without a line feed", "options { recursion yes",
             at(0, 23), "expected ';' near end of file", "parse-unexpected-end"),
            ("a last line after CR LF lines",
             "options {\r\n\trecursion yes;\r\n};\r\nzone \"t\" { type master; };",
             at(3, 5, 8), "zone 't': missing 'file' entry", "zone-missing-file"),
        ]:
            with self.subTest(name):
                with Server(ws) as c:
                    c.open(path, text)
                    d = c.diagnostics(uri(path))
                    self.assertEqual(d["diagnostics"], [error(range_, message, code)])

    def test_warnings_and_errors_keep_their_levels(self):
        ws = scratch(self)
        path = os.path.join(ws, "levels.conf")
        with Server(ws) as c:
            c.open(path, "options {\n\trrset-order { order fixed; };\n\trecursoin yes;\n};\n")
            self.assertEqual(c.diagnostics(uri(path))["diagnostics"], [
                error(at(2, 1, 10), "unknown option 'recursoin' (did you mean 'recursion'?)",
                      "parse-unknown-clause"),
                {"range": at(1, 21, 26), "severity": 2, "source": "tolm9",
                 "message": "rrset-order: order 'fixed' was disabled at compilation time",
                 "code": "rrset-order-fixed-unavailable"}])

    def test_incremental_edits(self):
        """A range edit, at a line's end, past it (where the protocol says
        the line's end is meant), over CR LF line ends and at the end of a
        last line without a line feed, lands where the client means it: the
        typo it types is shown at the place typed."""
        ws = scratch(self)
        path = os.path.join(ws, "edits.conf")
        typo = "unknown option 'recursoin' (did you mean 'recursion'?)"
        for name, text, start, end, typed, shown in [
            ("an insertion at a line's end", "options {\n};\n", (0, 9), (0, 9),
             " recursoin yes;", at(0, 10, 19)),
            ("a replacement up to a line's end", "options {\n\tnotify yes;\n};\n", (1, 1),
             (1, 12), "recursoin yes;", at(1, 1, 10)),
            ("a position past a line's end", "options {\n};\n", (0, 40), (0, 40),
             " recursoin yes;", at(0, 10, 19)),
            ("a line's end before CR LF", "options {\r\n};\r\n", (0, 9), (0, 9),
             " recursoin yes;", at(0, 10, 19)),
            ("past a line's end before CR LF", "options {\r\n};\r\n", (0, 12), (0, 12),
             " recursoin yes;", at(0, 10, 19)),
            ("the end of a last line without a line feed", "acl a { any; };", (0, 15),
             (0, 15), "\noptions { recursoin yes; };", at(1, 10, 19)),
        ]:
            with self.subTest(name), Server(ws) as c:
                c.open(path, text)
                c.diagnostics(uri(path), version=1)
                c.notify("textDocument/didChange", {
                    "textDocument": {"uri": uri(path), "version": 2},
                    "contentChanges": [{"range": {
                        "start": {"line": start[0], "character": start[1]},
                        "end": {"line": end[0], "character": end[1]}}, "text": typed}]})
                self.assertEqual(c.diagnostics(uri(path), version=2)["diagnostics"], [
                    error(shown, typo, "parse-unknown-clause")])

    def test_included_files_through_the_workspace_morva_conf(self):
        ws = os.path.join(DATA, "workspace")
        zones = os.path.join(ws, "zones", "zones.conf")
        with open(zones) as f:
            text = f.read()
        with Server(ws) as c:
            # The acl is defined in another included file: no error.
            c.open(zones)
            self.assertEqual(c.diagnostics(uri(zones), version=1)["diagnostics"], [])
            # An acl nobody defines: only the check through morva.conf knows.
            c.change(zones, text.replace("{ internal; }", "{ outsiders; }"), 2)
            self.assertEqual(c.diagnostics(uri(zones), version=2)["diagnostics"], [
                error(at(3, 18, 27), "undefined ACL 'outsiders'", "acl-undefined")])
            # The acls file, unsaved, now defines it: the zones file is clear.
            acls = os.path.join(ws, "acls.conf")
            c.open(acls, "acl \"outsiders\" { any; };\n")
            self.assertEqual(c.diagnostics(uri(zones), version=2,
                                           after=len(c.notifications))["diagnostics"], [])
            # An error in the main file goes to the main file's URI.
            main = os.path.join(ws, "morva.conf")
            c.open(main, "options { directory 5 6; };\ninclude \"acls.conf\";\n"
                         "include \"zones/zones.conf\";\n")
            d = c.diagnostics(uri(main), version=1)
            # A missing ';' is shown where it should stand, just after the '5'.
            self.assertEqual(d["diagnostics"], [
                error(at(0, 21), "expected ';' near '6'", "parse-unexpected-token")])

    def test_a_fragment_nothing_includes_shows_only_parse_errors(self):
        ws = os.path.join(DATA, "workspace")
        loose = os.path.join(ws, "loose.conf")
        with Server(ws) as c:
            c.open(loose)  # a zone without its file: no check, no message
            self.assertEqual(c.diagnostics(uri(loose), version=1)["diagnostics"], [])
            c.change(loose, "zone \"loose.example\" { type master; }\n", 2)
            self.assertEqual(c.diagnostics(uri(loose), version=2)["diagnostics"], [
                error(at(0, 37), "expected ';' near end of file", "parse-unexpected-end")])

    def test_the_main_file_the_client_names(self):
        ws = os.path.join(DATA, "declared")
        zones = os.path.join(ws, "etc", "zones.conf")
        with open(zones) as f:
            text = f.read()
        with Server(ws, {"mainFile": "etc/main.conf"}) as c:
            c.open(zones, text.replace("\tfile \"master/example.net\";\n", ""))
            self.assertEqual(c.diagnostics(uri(zones), version=1)["diagnostics"], [
                error(at(0, 5, 18), "zone 'example.net': missing 'file' entry", "zone-missing-file")])
        # Without it the fragment is a configuration of its own, whose acl
        # is not defined.
        with Server(ws) as c:
            c.open(zones)
            self.assertEqual(c.diagnostics(uri(zones), version=1)["diagnostics"], [
                error(at(3, 15, 23), "undefined ACL 'internal'", "acl-undefined")])

    def test_a_tree_staged_under_a_root(self):
        ws = os.path.join(DATA, "staged")
        zones = os.path.join(ws, "tree", "etc", "morva", "zones.conf")
        with open(zones) as f:
            text = f.read()
        options = {"mainFile": "tree/etc/morva.conf", "root": "tree"}
        with Server(ws, options) as c:
            c.open(zones)
            self.assertEqual(c.diagnostics(uri(zones), version=1)["diagnostics"], [])
            c.change(zones, text + text, 2)
            self.assertEqual(c.diagnostics(uri(zones), version=2)["diagnostics"], [error(
                at(5, 5, 21),
                "zone 'staged.example': already exists previous definition: "
                "/etc/morva/zones.conf:1", "zone-duplicate")])

    def test_an_open_document_that_includes_another(self):
        ws = scratch(self)
        main = os.path.join(ws, "main.conf")
        part = os.path.join(ws, "part.conf")
        with open(part, "w") as f:
            f.write("zone \"on.disk\" { type master; };\n")
        with Server(ws) as c:
            c.open(main, "include \"part.conf\";\n")
            # The file on disk, not open, gets its diagnostics too.
            self.assertEqual(c.diagnostics(uri(part))["diagnostics"], [
                error(at(0, 5, 14), "zone 'on.disk': missing 'file' entry", "zone-missing-file")])
            self.assertEqual(c.diagnostics(uri(main), version=1)["diagnostics"], [])
            # Opened with unsaved text, it is checked through main.conf.
            c.open(part, "zone \"unsaved\" { type master; file \"x\"; };\n"
                         "zone \"unsaved\" { type master; file \"y\"; };\n")
            d = c.diagnostics(uri(part), version=1, after=len(c.notifications))
            self.assertEqual(d["diagnostics"], [error(
                at(1, 5, 14),
                "zone 'unsaved': already exists previous definition: part.conf:1", "zone-duplicate")])
            # Closing the main file clears what it showed.
            mark = len(c.notifications)
            c.notify("textDocument/didClose", {"textDocument": {"uri": uri(main)}})
            c.notify("textDocument/didClose", {"textDocument": {"uri": uri(part)}})
            self.assertEqual(c.diagnostics(uri(part), after=mark)["diagnostics"], [])

    def test_an_open_zone_file_of_a_master_zone(self):
        """An open zone file of a master zone of the workspace's configuration
        shows what 'tolm9-checkconf -z' prints for it, at its lines, from its
        unsaved text; neither it nor a slave zone's file is taken for a
        configuration (whose parse errors they would show)."""
        ws = scratch(self)
        os.mkdir(os.path.join(ws, "zones"))
        main = os.path.join(ws, "morva.conf")
        with open(main, "w") as f:
            f.write('options { directory "zones"; };\n'
                    'zone "example.com" { type master; file "example.com.zone"; };\n'
                    'zone "example.net" { type slave; masters { 192.0.2.1; };\n'
                    '\tfile "example.net.zone"; };\n')
        zone = os.path.join(ws, "zones", "example.com.zone")
        slave = os.path.join(ws, "zones", "example.net.zone")
        fixed = ("$TTL 3600\n"
                 "@\tIN SOA\tns1.example.com. hostmaster.example.com. 1 7200 3600 1209600 3600\n"
                 "\tIN NS\tns1.example.com.\n"
                 "ns1\tIN A\t192.0.2.1\n"
                 "www\tIN A\t192.0.2.80\n")
        broken = fixed.replace("192.0.2.80", "192.0.2.300")
        for path, text in ((zone, broken), (slave, fixed)):
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([CHECKCONF, "-z", "--format=json", "morva.conf"], cwd=ws,
                           capture_output=True, timeout=60)
        expected = [(d["line"] - 1, d["column"] - 1 if "column" in d else None,
                     d["message"].rstrip("\n"), d["code"],
                     1 if d["level"] == "error" else 2)
                    for d in json.loads(p.stdout)["diagnostics"]
                    if d["file"] == "example.com.zone"]

        def shown(published):
            self.assertEqual(len(published["diagnostics"]), len(expected), published)
            return [(d["range"]["start"]["line"],
                     d["range"]["start"]["character"] if e[1] is not None else None,
                     d["message"], d.get("code"), d["severity"])
                    for d, e in zip(published["diagnostics"], expected)]

        with Server(ws) as c:
            c.open(main)
            self.assertEqual(c.diagnostics(uri(main), version=1)["diagnostics"], [])
            c.open(zone)
            self.assertEqual(shown(c.diagnostics(uri(zone), version=1)), expected)
            c.change(zone, fixed, 2)
            self.assertEqual(c.diagnostics(uri(zone), version=2)["diagnostics"], [])
            c.change(zone, broken, 3)
            self.assertEqual(shown(c.diagnostics(uri(zone), version=3)), expected)
            c.open(slave)
            self.assertEqual(c.diagnostics(uri(slave), version=1)["diagnostics"], [])
        # The zone file opened alone is checked through the workspace's
        # configuration on the disk.
        with Server(ws) as c:
            c.open(zone)
            self.assertEqual(shown(c.diagnostics(uri(zone), version=1)), expected)

    def test_a_missing_include(self):
        ws = scratch(self)
        path = os.path.join(ws, "main.conf")
        with Server(ws) as c:
            c.open(path, "options { directory \"/tmp\"; };\ninclude \"gone.conf\";\n")
            self.assertEqual(c.diagnostics(uri(path))["diagnostics"], [
                error(at(1, 8, 19), "cannot open 'gone.conf': No such file or directory", "file-unreadable")])

    # A key's secret in the ways it gets written wrong, planted in keys where
    # they parse and where they are skipped; PLANTED is in no message.
    PLANTED = "Pl4ntedS3cret"
    SECRET_FORMS = [
        "secret=" + PLANTED, "secret" + PLANTED, "secret:" + PLANTED, "secret-" + PLANTED,
        "secret," + PLANTED, '"secret" "%s"' % PLANTED, '"secret" %s\u00e9' % PLANTED,
        "scret %s\u00e9" % PLANTED, 'sekrit "%s"' % PLANTED, 'secret "ab\\";%s"' % PLANTED,
        PLANTED,
    ]

    def test_no_secret_in_diagnostics_hover_completion_or_outline(self):
        ws = scratch(self)
        path = os.path.join(ws, "keys.conf")
        doc = {"textDocument": {"uri": uri(path)}}
        with Server(ws) as c:
            c.open(path, "")
            version = 1
            for form in self.SECRET_FORMS:
                for place in ('key "k" {{ algorithm hmac-sha256; {0}; }};\n',
                              'options {{ key "k" {{ {0}; }}; }};\n'):
                    text = (place.format(form) +
                            'zone "example.com" { type master; file "x.db";\n'
                            '\tallow-update { key "k"; };\n};\n')
                    with self.subTest(text=text):
                        version += 1
                        c.change(path, text, version)
                        answers = [c.diagnostics(uri(path), version=version)]
                        self.assertTrue(answers[0]["diagnostics"])
                        use = position_of(text, 'key "k"; }', offset=5)
                        answers.append(c.request("textDocument/hover",
                                                 dict(doc, position=use)))
                        answers.append(c.request("textDocument/completion",
                                                 dict(doc, position=use)))
                        answers.append(c.request("textDocument/documentSymbol", doc))
                        # A hover at every byte of the text.
                        for k in range(len(text)):
                            where = position_of(text[:k] + "\x00", "\x00")
                            answers.append(c.request("textDocument/hover",
                                                     dict(doc, position=where)))
                        shown = json.dumps(answers, ensure_ascii=False)
                        self.assertNotIn(self.PLANTED, shown)
                        self.assertNotIn(self.PLANTED[:7], shown)
                        if place.startswith("key"):
                            # The definition's line, its secret hidden.
                            self.assertIn('key \\"k\\" { algorithm hmac-sha256; ',
                                          json.dumps(answers[1]))


    def test_files_that_are_not_regular_are_refused(self):
        """An include of a named pipe without a writer, a device, a directory
        or the server's own input (/dev/stdin) is refused at the include;
        the server reads nothing of it and goes on answering."""
        ws = scratch(self)
        os.mkfifo(os.path.join(ws, "fifo"))
        os.mkdir(os.path.join(ws, "sub"))
        path = os.path.join(ws, "main.conf")
        names = ["fifo", "/dev/null", "sub", "/dev/stdin", "/proc/self/fd/0"]
        text = "".join('include "%s";\n' % name for name in names) + "acl a { any; };\n"
        with Server(ws) as c:
            c.open(path, text)
            self.assertEqual(c.diagnostics(uri(path))["diagnostics"], [
                error(at(i, 8, 10 + len(name)), "'%s' is not a regular file" % name,
                      "file-not-regular") for i, name in enumerate(names)])
            symbols = c.request("textDocument/documentSymbol", {"textDocument": {"uri": uri(path)}})
            self.assertEqual([s["name"] for s in symbols], ["a"])

    def test_a_main_file_that_is_not_regular_is_refused(self):
        ws = scratch(self)
        os.mkfifo(os.path.join(ws, "fifo"))
        path = os.path.join(ws, "part.conf")
        # A file of the workspace is named from it, as the command run there
        # would name it.
        for main, shown in (("/dev/stdin", "/dev/stdin"), (os.path.join(ws, "fifo"), "fifo"),
                            (ws, ws)):
            with self.subTest(main=main), Server(ws, {"mainFile": main}) as c:
                c.open(path, "acl a { any; };\n")
                self.assertEqual(c.diagnostics(uri(main))["diagnostics"], [
                    error(at(0, 0), "'%s' is not a regular file" % shown, "file-not-regular")])
                symbols = c.request("textDocument/documentSymbol",
                                    {"textDocument": {"uri": uri(path)}})
                self.assertEqual([s["name"] for s in symbols], ["a"])


class AgreementTest(unittest.TestCase):
    """What the command prints for a file is what the server shows for it:
    every fixture of tests/data that has messages, checked by both, the
    messages compared file by file (message, line, level and code)."""

    FIXTURES = os.path.join(SOURCE_DIR, "tests", "data")

    def command(self, ws, name, *options):
        p = subprocess.run([CHECKCONF, "--format=json", *options, name], cwd=ws,
                           capture_output=True, timeout=60)
        return json.loads(p.stdout)["diagnostics"]

    def expected(self, ws, diagnostics, where=lambda name: name):
        by_file = {}
        for d in diagnostics:
            path = os.path.normpath(os.path.join(ws, where(d["file"])))
            by_file.setdefault(path, []).append(
                (d["message"].rstrip("\n"), max(d["line"] - 1, 0), d["level"], d["code"]))
        return by_file

    def shown(self, c, ws, main, opened=()):
        """Every file's diagnostics of the server's check of 'main', with
        the files 'opened' open too, by path."""
        c.open(main)
        for path in opened:
            c.open(path)
        c.diagnostics(uri(main), version=1)
        # The check publishes all its files at once: a request answered
        # after the main file's diagnostics comes after all of them.
        c.request("textDocument/documentSymbol", {"textDocument": {"uri": uri(main)}})
        latest = {}
        for n in c.notifications:
            if n["method"] == "textDocument/publishDiagnostics":
                latest[n["params"]["uri"]] = n["params"]["diagnostics"]
        by_file = {}
        for file_uri, diagnostics in latest.items():
            if diagnostics:
                path = urllib.parse.unquote(file_uri[len("file://"):])
                by_file[path] = [(d["message"], d["range"]["start"]["line"],
                                  {1: "error", 2: "warning"}.get(d["severity"], d["severity"]),
                                  d.get("code")) for d in diagnostics]
        return by_file

    def fixtures(self):
        for top, dirs, files in os.walk(self.FIXTURES):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(".conf"):
                    yield top, name

    def test_every_fixture_with_messages(self):
        compared = 0
        for ws, name in self.fixtures():
            diagnostics = self.command(ws, name)
            if not diagnostics:
                continue
            compared += 1
            with self.subTest(os.path.relpath(os.path.join(ws, name), self.FIXTURES)):
                with Server(ws, {"mainFile": name}) as c:
                    self.assertEqual(self.shown(c, ws, os.path.join(ws, name)),
                                     self.expected(ws, diagnostics))
        self.assertGreater(compared, 0)

    def test_open_zone_files_as_with_z(self):
        """With -z, the messages of the zone files open in the editor: the
        command names a zone file as its 'file' clause does, read from the
        directory of the options (db)."""
        ws = os.path.join(self.FIXTURES, "cli", "zones")
        staged = os.path.join("root", "etc", "morva.conf")
        for name, options, main, zones in [
            ("broken.conf", (), "broken.conf", "db"),
            ("partial.conf", (), "partial.conf", "db"),
            ("views.conf", (), "views.conf", "db"),
            # A tree staged under a root (-t root, and the root option).
            ("/etc/morva.conf", ("-t", "root"), staged, os.path.join("root", "var", "zones")),
        ]:
            def where(file):
                if file == name:
                    return main
                return file if os.path.exists(os.path.join(ws, file)) else os.path.join(zones, file)

            with self.subTest(name):
                diagnostics = self.command(ws, name, "-z", *options)
                expected = self.expected(ws, [d for d in diagnostics
                                              if d["code"] != "zone-file-unreadable"], where)
                opened = [p for p in expected if p != os.path.join(ws, main)]
                self.assertTrue(opened)
                server_options = {"mainFile": main}
                if options:
                    server_options["root"] = "root"
                with Server(ws, server_options) as c:
                    self.assertEqual(self.shown(c, ws, os.path.join(ws, main), opened), expected)


def features_text():
    with open(os.path.join(DATA, "features.conf")) as f:
        return f.read()


class FeaturesTest(unittest.TestCase):
    """Completion, hover, definitions, references and the outline."""

    @classmethod
    def setUpClass(cls):
        cls.path = os.path.join(DATA, "features.conf")
        cls.text = features_text()
        cls.doc = {"uri": uri(cls.path)}

    def setUp(self):
        self.server = Server(DATA)
        self.c = self.server.client
        self.c.open(self.path, self.text)

    def tearDown(self):
        self.server.__exit__(None, None, None)

    def labels(self, text, position):
        self.c.change(self.path, text, 2)
        r = self.c.request("textDocument/completion",
                           {"textDocument": self.doc, "position": position})
        return [i["label"] for i in r["items"]]

    def edited(self, needle, insert):
        """The text with 'insert' put just after the first 'needle', and the
        position where the insertion ends."""
        i = self.text.index(needle) + len(needle)
        text = self.text[:i] + insert + self.text[i:]
        return text, position_of(text, needle, offset=len(needle) + len(insert))

    def test_clauses_of_the_block_at_the_cursor(self):
        for name, needle, insert, offered, not_offered in [
            ("options", "\trecursion no;\n", "\t", ["recursion", "directory", "allow-query",
                                                     "forwarders", "include"],
             ["type", "file", "masters", "match-clients", "zone"]),
            ("a zone", "\t\ttype master;\n", "\t\t", ["type", "file", "masters", "allow-query",
                                                        "check-names"],
             ["directory", "recursion", "match-clients"]),
            ("a view", "\tattach-cache \"inside\";\n", "\t", ["match-clients", "zone",
                                                               "recursion", "key", "dlz"],
             ["directory", "type", "file"]),
            ("the top level", "xfer-key; };\n", "", ["options", "zone", "acl", "key",
                                                    "masters", "view", "logging", "dlz"],
             ["recursion", "type"]),
            ("a key", "\talgorithm hmac-sha256;\n", "\t", ["algorithm", "secret"],
             ["recursion"]),
            ("a dlz", "\tsearch no;\n", "\t", ["database", "search"], ["recursion", "type"]),
            ("a word being typed", "\trecursion no;\n", "\trec", ["recursion", "directory"],
             ["type"]),
            ("after a comment that is closed", "\trecursion no;\n", "\t/* done */ forw",
             ["forward", "forwarders"], ["type"]),
        ]:
            with self.subTest(name):
                labels = self.labels(*self.edited(needle, insert))
                for label in offered:
                    self.assertIn(label, labels)
                for label in not_offered:
                    self.assertNotIn(label, labels)
                self.assertEqual(len(labels), len(set(labels)))

    def test_values_and_names(self):
        for name, needle, insert, expected in [
            ("a boolean", "\trecursion no;\n", "\tnotify-to-soa ", ["yes", "no"]),
            ("zone types", "\t\ttype master;\n", "\t\ttype ",
             ["master", "slave", "stub", "static-stub", "forward", "hint", "delegation-only",
              "redirect"]),
            ("forward modes", "\trecursion no;\n", "\tforward ", ["first", "only"]),
            ("a keyword or a boolean", "\trecursion no;\n", "\tdnssec-validation ",
             ["yes", "no", "auto"]),
            ("acl names in an address-match list", "\tallow-query { ", "",
             ["internal", "partners", "any", "none", "localhost", "localnets", "key"]),
            ("acl names after a negation", "\tallow-query { internal; ", "!",
             ["internal", "partners", "any", "none", "localhost", "localnets", "key"]),
            ("key names after 'key'", "allow-transfer { ", "key ", ["xfer-key", "one-line"]),
            ("masters names in a zone's masters", "\t\tmasters { ", "", ["primaries"]),
            ("key names after a primary's address", "\t\tmasters { ", "192.0.2.9 key ",
             ["xfer-key", "one-line"]),
            ("view names for attach-cache", "attach-cache ", "", ["inside", "outside"]),
            ("nothing where any text goes", "\tdirectory ", "", []),
            ("nothing in a comment", "\trecursion no;\n", "\t// rec", []),
            ("nothing in a comment of its own kind", "\trecursion no;\n", "\t# ", []),
            ("nothing in a block comment", "\trecursion no;\n", "\t/* still\n open ", []),
        ]:
            with self.subTest(name):
                self.assertEqual(self.labels(*self.edited(needle, insert)), expected)

    def test_acl_names_once_each_in_the_order_defined(self):
        text = self.text + ('acl internal { 10.0.0.1; };\nacl zeta { any; };\n'
                            'acl partners { any; };\nacl Zeta { any; };\n')
        self.assertEqual(self.labels(text, position_of(text, "\tallow-query { ", offset=15)),
                         ["internal", "partners", "zeta", "Zeta", "any", "none", "localhost",
                          "localnets", "key"])

    def test_server_and_control_keys(self):
        text = self.text + ("server 192.0.2.1 { keys ; };\n"
                            "controls { inet 127.0.0.1 allow { } keys { }; };\n")
        for name, needle, nth, expected in [
            ("server keys", "keys ", 0, ["xfer-key", "one-line"]),
            ("control channel keys", "keys { ", 0, ["xfer-key", "one-line"]),
            ("the control channel's allow list", "allow { ", 0,
             ["internal", "partners", "any", "none", "localhost", "localnets", "key"]),
        ]:
            with self.subTest(name):
                self.assertEqual(self.labels(text, position_of(text, needle, nth, len(needle))),
                                 expected)

    def hover(self, needle, nth=0, offset=1):
        r = self.c.request("textDocument/hover", {
            "textDocument": self.doc, "position": position_of(self.text, needle, nth, offset)})
        return r

    def test_hover(self):
        for name, needle, nth, value in [
            ("a clause with keyword values", "recursion", 0,
             "```\nrecursion <boolean>;\n```\n\nTaken by: options, view."),
            ("a clause of zones only", "masters {", 0,
             "```\nmasters [ port <integer> ] { ( <ipaddr> [ port <port> ] | <string> ) "
             "[ key <string> ]; ... };\n```\n\nTaken by: top level, zone."),
            ("an acl name", "internal;", 0,
             "```\nacl \"internal\" { 10.0.0.0/8; 192.168.0.0/16; };\n```\n\n"
             "acl defined in " + os.path.join(DATA, "features.conf") + ":2"),
            ("a key name", "key xfer-key", 0,
             "```\nkey \"xfer-key\" {\n```\n\nkey defined in " +
             os.path.join(DATA, "features.conf") + ":4"),
            ("a key written on one line: its secret hidden", "keys one-line", 0,
             "```\nkey \"one-line\" { algorithm hmac-sha256; secret \"************\"; };\n```\n\n"
             "key defined in " + os.path.join(DATA, "features.conf") + ":40"),
            ("a masters name", "{ primaries", 0,
             "```\nmasters primaries { 192.0.2.1; 192.0.2.2 key xfer-key; };\n```\n\n"
             "masters defined in " + os.path.join(DATA, "features.conf") + ":8"),
        ]:
            with self.subTest(name):
                offset = {"a key name": 5, "a masters name": 3,
                          "a key written on one line: its secret hidden": 6}.get(name, 1)
                r = self.hover(needle, nth, offset)
                self.assertEqual(r["contents"], {"kind": "markdown", "value": value})
        # Nothing to say about a plain value or white space.
        self.assertIsNone(self.hover("10.0.0.0/8"))
        self.assertIsNone(self.hover("\n\noptions", offset=1))

    def test_lines_that_end_in_cr_lf(self):
        """A text whose lines end in CR LF: the hover shows a definition's
        line without its CR, and ranges stop before the line ends."""
        text = "acl \"lan\" { 10.0.0.0/8; };\r\noptions {\r\n\tallow-query { lan; };\r\n};\r\n"
        self.c.change(self.path, text, 2)
        use = position_of(text, "lan;", offset=1)
        r = self.c.request("textDocument/hover", {"textDocument": self.doc, "position": use})
        self.assertEqual(r["contents"]["value"],
                         "```\nacl \"lan\" { 10.0.0.0/8; };\n```\n\nacl defined in %s:1"
                         % self.path)
        self.assertEqual(self.c.request("textDocument/definition",
                                        {"textDocument": self.doc, "position": use}),
                         [{"uri": uri(self.path), "range": at(0, 4, 9)}])
        symbols = self.c.request("textDocument/documentSymbol", {"textDocument": self.doc})
        self.assertEqual([(s["name"], s["range"]) for s in symbols],
                         [("lan", at(0, 0, 26)), ("options", at(1, 0, 2, end_line=3))])

    def location(self, token, nth=0):
        """Where the nth use of a name stands, or its definition: a quoted
        token with its quotes; for the uses, the words not quoted."""
        text = self.text
        if not token.startswith('"'):
            # skip the quoted definition: count unquoted words only
            i, seen = -1, -1
            while seen < nth:
                i = text.index(token, i + 1)
                if text[i - 1] != '"':
                    seen += 1
        else:
            i = -1
            for _ in range(nth + 1):
                i = text.index(token, i + 1)
        p = position_of(text[:i] + "\x00", "\x00")
        end = dict(p)
        end["character"] += units(token)
        return {"uri": uri(self.path), "range": {"start": p, "end": end}}

    def test_definition(self):
        for name, needle, nth, offset, target in [
            ("an acl used in a list", "internal;", 0, 2, ("\"internal\"", 0)),
            ("an acl negated", "!internal", 0, 3, ("\"internal\"", 0)),
            ("a key after 'key'", "key xfer-key", 0, 6, ("\"xfer-key\"", 0)),
            ("a masters list", "{ primaries", 0, 4, ("primaries", 0)),
            ("a view named by attach-cache", "\"inside\";", 0, 2, ("\"inside\"", 0)),
            ("a definition itself", "partners {", 0, 2, ("partners", 0)),
        ]:
            with self.subTest(name):
                r = self.c.request("textDocument/definition", {
                    "textDocument": self.doc,
                    "position": position_of(self.text, needle, nth, offset)})
                self.assertEqual(r, [self.location(*target)])
        # A word that names nothing.
        r = self.c.request("textDocument/definition", {
            "textDocument": self.doc, "position": position_of(self.text, "hmac-sha256")})
        self.assertEqual(r, [])

    def test_references(self):
        p = position_of(self.text, "internal;", 1, 1)
        uses = [self.location("internal", n) for n in (0, 1, 2, 3)]
        r = self.c.request("textDocument/references", {
            "textDocument": self.doc, "position": p, "context": {"includeDeclaration": True}})
        self.assertEqual(r, [self.location("\"internal\"", 0)] + uses)
        r = self.c.request("textDocument/references", {
            "textDocument": self.doc, "position": p, "context": {"includeDeclaration": False}})
        self.assertEqual(r, uses)
        p = position_of(self.text, "xfer-key", 0, 1)
        r = self.c.request("textDocument/references", {
            "textDocument": self.doc, "position": p, "context": {"includeDeclaration": False}})
        self.assertEqual(r, [self.location("xfer-key", 0), self.location("xfer-key", 1)])

    def test_outline(self):
        r = self.c.request("textDocument/documentSymbol", {"textDocument": self.doc})

        def tree(symbols):
            return [(s["name"], s.get("detail"), s["kind"], tree(s.get("children", [])))
                    for s in symbols]
        self.assertEqual(tree(r), [
            ("internal", "acl", 13, []),
            ("partners", "acl", 13, []),
            ("xfer-key", "key", 20, []),
            ("primaries", "masters", 18, []),
            ("options", None, 2, []),
            ("inside", "view", 3, [("example.com", "zone, slave", 23, [])]),
            ("outside", "view", 3, [("local", "dlz", 4, []),
                                    ("example.org", "zone, master", 23, [])]),
            ("directory", "dlz", 4, []),
            ("one-line", "key", 20, []),
            ("192.0.2.53", "server", 19, []),
        ])
        view = r[5]
        self.assertEqual(view["range"], {"start": position_of(self.text, "view \"inside\""),
                                         "end": position_of(self.text, "};\n\nview", 1, 2)})
        self.assertEqual(view["selectionRange"]["start"],
                         position_of(self.text, "\"inside\" {"))

    def test_definitions_in_included_files(self):
        ws = os.path.join(DATA, "workspace")
        zones = os.path.join(ws, "zones", "zones.conf")
        with open(zones) as f:
            text = f.read()
        with Server(ws) as c:
            c.open(zones, text)
            c.diagnostics(uri(zones), version=1)
            r = c.request("textDocument/definition", {
                "textDocument": {"uri": uri(zones)},
                "position": position_of(text, "internal", offset=1)})
            self.assertEqual(r, [{"uri": uri(os.path.join(ws, "acls.conf")),
                                  "range": at(0, 4, 14)}])


    def test_nothing_is_read_through_a_link_out_of_the_staged_root(self):
        """Under a staged root a link out of it leads nowhere, for the check
        and for the features alike: the key defined in the file beside the
        tree is not found."""
        ws = scratch(self)
        outside = os.path.join(ws, "outside.conf")
        with open(outside, "w") as f:
            f.write('key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };\n')
        os.makedirs(os.path.join(ws, "tree", "etc"))
        os.symlink(outside, os.path.join(ws, "tree", "etc", "keys.conf"))
        main = os.path.join(ws, "tree", "etc", "morva.conf")
        text = 'include "/etc/keys.conf";\nserver 192.0.2.1 { keys k; };\n'
        with open(main, "w") as f:
            f.write(text)
        with Server(ws, {"mainFile": "tree/etc/morva.conf", "root": "tree"}) as c:
            c.open(main, text)
            d = c.diagnostics(uri(main), version=1)["diagnostics"]
            self.assertIn("cannot open '/etc/keys.conf': No such file or directory",
                          [x["message"] for x in d])
            r = c.request("textDocument/definition", {
                "textDocument": {"uri": uri(main)},
                "position": position_of(text, "k;")})
            self.assertEqual(r, [])


class LoadTest(unittest.TestCase):
    """A document of 10,000 zones edited quickly: the server keeps up, and
    the diagnostics that stand at the end are those of the last edit."""

    ZONES = 10000
    EDITS = 40

    def zones(self, broken):
        lines = ["options { directory \"/var/lib/morva\"; };\n"]
        for i in range(self.ZONES):
            if i == broken:
                lines.append("zone \"z%d.example\" { type master; };\n" % i)
            else:
                lines.append("zone \"z%d.example\" { type master; file \"db.%d\"; };\n" % (i, i))
        return "".join(lines)

    def test_every_edit_rechecked_without_falling_behind(self):
        ws = scratch(self)
        path = os.path.join(ws, "big.conf")
        with Server(ws, {"debounceMs": 50}) as c:
            c.open(path, self.zones(-1))
            self.assertEqual(c.diagnostics(uri(path), version=1)["diagnostics"], [])
            # Each edit breaks another zone; the edits come faster than a check.
            for k in range(self.EDITS):
                c.change(path, self.zones(k * 250), k + 2)
            last = self.EDITS + 1
            broken = (self.EDITS - 1) * 250
            d = c.diagnostics(uri(path), version=last)
            self.assertEqual(d["diagnostics"], [
                error(at(broken + 1, 5, 6 + len("\"z%d.example\"" % broken) - 1),
                      "zone 'z%d.example': missing 'file' entry" % broken, "zone-missing-file")])
            # Versions published only go forward, and the server still answers.
            versions = [n["params"].get("version") for n in c.notifications
                        if n["params"].get("uri") == uri(path)]
            self.assertEqual(versions, sorted(versions))
            self.assertEqual(len(c.request("textDocument/documentSymbol",
                                           {"textDocument": {"uri": uri(path)}})),
                             self.ZONES + 1)


class NeovimTest(unittest.TestCase):
    """End to end with headless Neovim and its built-in client: a broken
    file shows its problems, they follow the typing, completion offers the
    clauses of the block, and go-to-definition jumps to the acl."""

    def nvim(self):
        nvim = shutil.which("nvim")
        if nvim is None:
            self.skipTest("Neovim is not installed (Debian package neovim)")
        return nvim

    def environment(self, ws, **extra):
        env = dict(os.environ, **extra)
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(ws, var.lower())
        return env

    def test_the_documented_setups(self):
        # The init.lua of the README and the fuller one of docs/editors.md,
        # each on its own: a file named morva.conf attaches by itself, and
        # with the :Tolm9 command of the fuller one, any other file. Each
        # shows what the command prints for it: a misspelt clause does not
        # hide the zone without its file, and a warning is a warning.
        nvim = self.nvim()
        text = ("options {\n\trecursoin yes;\n\trrset-order { order fixed; };\n};\n"
                "zone \"example.com\" { type master; };\n")
        for document in ("README.md", os.path.join("docs", "editors.md")):
            with self.subTest(document=document):
                ws = scratch(self)
                with open(os.path.join(SOURCE_DIR, document)) as f:
                    init = re.search(r"```lua\n(.*?)```", f.read(), flags=re.S).group(1)
                with open(os.path.join(ws, "init.lua"), "w") as f:
                    f.write(init)
                for name in ("morva.conf", "other.conf"):
                    with open(os.path.join(ws, name), "w") as f:
                        f.write(text)
                p = subprocess.run([CHECKCONF, "--format=json", "other.conf"], cwd=ws,
                                   capture_output=True, timeout=60)
                found = sorted(json.loads(p.stdout)["diagnostics"],
                               key=lambda d: (d["line"], d["column"]))

                def shown(diagnostics):
                    return "".join("  %d:%d severity %d %s\n" % (
                        d["line"] - 1, d["column"] - 1, 1 if d["level"] == "error" else 2,
                        d["message"]) for d in diagnostics)

                printed = shown(found)
                # other.conf, which the workspace's morva.conf does not
                # include, is a fragment: parsed only.
                parsed = shown(d for d in found if d["code"].startswith("parse-"))
                self.assertEqual(printed, """\
  1:1 severity 1 unknown option 'recursoin' (did you mean 'recursion'?)
  2:21 severity 2 rrset-order: order 'fixed' was disabled at compilation time
  4:5 severity 1 zone 'example.com': missing 'file' entry
""")
                out = os.path.join(ws, "session.txt")
                env = self.environment(
                    ws, LSP_FILE=os.path.join(ws, "morva.conf"),
                    LSP_OTHER=os.path.join(ws, "other.conf"), LSP_OUT=out,
                    PATH=os.path.dirname(CHECKCONF) + os.pathsep + os.environ["PATH"])
                script = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                      "neovim_readme.lua")
                p = subprocess.run([nvim, "--headless", "-u", os.path.join(ws, "init.lua"), "-i",
                                    "NONE", "-c", "luafile " + script], env=env, cwd=ws,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                self.assertEqual(p.returncode, 0, p.stderr)
                expected = "morva.conf: diagnostics\n" + printed + "before :Tolm9: 0 diagnostics\n"
                if document == "README.md":
                    expected += "no :Tolm9\n"
                else:
                    expected += "after :Tolm9: diagnostics\n" + parsed
                with open(out) as f:
                    self.assertEqual(f.read(), expected)

    def test_a_session(self):
        nvim = self.nvim()
        ws = scratch(self)
        path = os.path.join(ws, "morva.conf")
        with open(path, "w") as f:
            f.write("acl \"trusted\" { 10.0.0.0/8; };\n"
                    "options {\n"
                    "\trecursoin yes;\n"
                    "\tallow-query { trusted; };\n"
                    "};\n")
        out = os.path.join(ws, "session.txt")
        env = self.environment(ws, TOLM9_CHECKCONF=CHECKCONF, LSP_FILE=path, LSP_OUT=out)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "neovim_session.lua")
        p = subprocess.run([nvim, "--headless", "--clean", "-i", "NONE", "-c",
                            "luafile " + script], env=env, cwd=ws, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(out) as f:
            self.assertEqual(f.read(), """\
opened: diagnostics
  2:1-2:10 severity 1 tolm9: unknown option 'recursoin' (did you mean 'recursion'?)
fixed: no diagnostics
typed a zone: diagnostics
  5:5-5:18 severity 1 tolm9: zone 'example.com': missing 'file' entry
completion offers recursion: true
completion offers allow-query: true
completion offers directory: true
completion offers type: false
completion offers file: false
definition: line 1 column 4
""")


if __name__ == "__main__":
    unittest.main()
