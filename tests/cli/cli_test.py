#!/usr/bin/env python3
"""Tests of tolm9-checkconf and of the installed library.

The command runs on the fixtures of tests/data/cli/ from that directory, so
file names in its messages are short and stable. Outputs are compared whole
with the files in tests/data/cli/expected/; TOLM9_UPDATE_EXPECTED=1 rewrites
those files from the current outputs (review the diff before committing). A
run with CI set refuses to rewrite them: there the outputs must match.

ctest runs one group (a TestCase class) per entry; the paths come from the
environment that tests/cli/CMakeLists.txt sets.
"""

import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECKCONF = os.environ.get("TOLM9_CHECKCONF", "")
LIBRARY = os.environ.get("TOLM9_LIBRARY", "")
SOURCE_DIR = os.environ.get("TOLM9_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("TOLM9_BUILD_DIR", "")
CMAKE = os.environ.get("TOLM9_CMAKE", "cmake")
CC = os.environ.get("TOLM9_CC", "cc")
WITHOUT_OPENAT2 = os.environ.get("TOLM9_WITHOUT_OPENAT2", "")
SANITIZE = os.environ.get("TOLM9_SANITIZE", "0") == "1"
UPDATE = os.environ.get("TOLM9_UPDATE_EXPECTED") == "1"
UPDATE_REFUSED = "TOLM9_UPDATE_EXPECTED=1 rewrites the expected outputs; it is refused when CI is set"

DATA = os.path.join(SOURCE_DIR, "tests", "data", "cli")
EXPECTED = os.path.join(DATA, "expected")
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "example.conf")
VERSION = "9.9.0"

ESC = b"\x1b["
# What follows the message of a wrong command line.
USAGE_LINE = ("usage: tolm9-checkconf [OPTION...] [FILE...]; 'tolm9-checkconf --help' lists the "
              "options\n")


def plain_env(**extra):
    """The environment of a run: no colour settings unless a test asks."""
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TERM")}
    env.update(extra)
    return env


def run(args, stdin=None, env=None, cwd=DATA):
    """Runs the command; returns (exit status, stdout bytes, stderr bytes)."""
    p = subprocess.run([CHECKCONF] + args, cwd=cwd, input=stdin,
                       stdin=None if stdin is not None else subprocess.DEVNULL,
                       capture_output=True, env=env or plain_env(), timeout=60)
    return p.returncode, p.stdout, p.stderr


def tests_data_files(extension):
    """Every file of tests/data with this extension, in a stable order."""
    return sorted(glob.glob(os.path.join(SOURCE_DIR, "tests", "data", "**", "*" + extension),
                            recursive=True))


def run_on_terminal(args, env, stdin=None, cwd=DATA):
    """Runs the command with standard error on a pseudo-terminal; returns
    (exit status, stdout bytes, what the terminal received with its line ends
    made plain)."""
    try:
        master, slave = os.openpty()
    except OSError as e:
        raise unittest.SkipTest("no pseudo-terminal: %s" % e)
    p = subprocess.Popen([CHECKCONF] + args, cwd=cwd, env=env,
                         stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    if stdin is not None:
        p.stdin.write(stdin)
        p.stdin.close()
    received = []
    while True:
        try:
            block = os.read(master, 65536)
        except OSError:  # EIO once the command has closed the terminal
            break
        if not block:
            break
        received.append(block)
    os.close(master)
    stdout = p.stdout.read()
    p.stdout.close()
    status = p.wait(timeout=60)
    return status, stdout, b"".join(received).replace(b"\r\n", b"\n")


def expected_path(name):
    return os.path.join(EXPECTED, name)


def read_expected(name):
    with open(expected_path(name), "rb") as f:
        return f.read()


def strip_colour(data):
    return re.sub(rb"\x1b\[[0-9;]*m", b"", data)


class ExpectedOutputMixin:
    def assertOutput(self, actual, name):
        """Compares a whole output with an expected file (or rewrites it)."""
        if UPDATE:
            os.makedirs(EXPECTED, exist_ok=True)
            with open(expected_path(name), "wb") as f:
                f.write(actual)
            return
        self.assertEqual(actual.decode("utf-8", "replace"),
                         read_expected(name).decode("utf-8", "replace"), name)

    def assertCase(self, name, args, stdin_file, status, stream):
        """Runs one case of a CASES table: its status, nothing on the other
        stream, and the whole output on 'stream' as expected; returns it."""
        stdin = None
        if stdin_file:
            with open(os.path.join(DATA, stdin_file), "rb") as f:
                stdin = f.read()
        code, out, err = run(args, stdin=stdin)
        self.assertEqual(code, status)
        shown, other = (out, err) if stream == "stdout" else (err, out)
        self.assertEqual(other, b"", "nothing on the other stream")
        self.assertOutput(shown, name)
        return shown


def check_sarif(test, log):
    """The parts of SARIF 2.1.0 that code-scanning services insist on."""
    test.assertEqual(log["$schema"], "https://json.schemastore.org/sarif-2.1.0.json")
    test.assertEqual(log["version"], "2.1.0")
    test.assertEqual(len(log["runs"]), 1)
    run_ = log["runs"][0]
    driver = run_["tool"]["driver"]
    test.assertEqual(driver["name"], "tolm9-checkconf")
    test.assertEqual(driver["version"], VERSION)
    test.assertTrue(driver["informationUri"].startswith("https://"))
    ids = [rule["id"] for rule in driver["rules"]]
    test.assertEqual(len(ids), len(set(ids)))
    for result in run_["results"]:
        test.assertIn(result["ruleId"], ids)
        test.assertEqual(ids[result["ruleIndex"]], result["ruleId"])
        test.assertIn(result["level"], ("error", "warning"))
        test.assertTrue(result["message"]["text"])
        test.assertFalse(result["message"]["text"].endswith("\n"))
        location = result["locations"][0]["physicalLocation"]
        test.assertTrue(location["artifactLocation"]["uri"])
        test.assertGreaterEqual(location["region"]["startLine"], 1)
        if "startColumn" in location["region"]:
            test.assertGreaterEqual(location["region"]["startColumn"], 1)


class OutputTest(ExpectedOutputMixin, unittest.TestCase):
    """Text, JSON and SARIF outputs compared whole with the expected files."""

    # (expected file, arguments, standard input, exit status, output stream)
    CASES = [
        ("errors.txt", ["errors.conf"], None, 1, "stderr"),
        ("errors.json", ["--format=json", "errors.conf"], None, 1, "stdout"),
        ("errors.sarif", ["--format=sarif", "errors.conf"], None, 1, "stdout"),
        ("warnings.txt", ["warnings.conf"], None, 0, "stderr"),
        ("warnings.json", ["--format", "json", "warnings.conf"], None, 0, "stdout"),
        ("syntax.txt", ["syntax.conf"], None, 1, "stderr"),
        ("syntax.json", ["--format=json", "syntax.conf"], None, 1, "stdout"),
        ("syntax.sarif", ["--format=sarif", "syntax.conf"], None, 1, "stdout"),
        ("rounds.txt", ["rounds.conf"], None, 1, "stderr"),
        ("rounds.json", ["--format=json", "rounds.conf"], None, 1, "stdout"),
        ("rounds.sarif", ["--format=sarif", "rounds.conf"], None, 1, "stdout"),
        ("missing.txt", ["missing.conf"], None, 1, "stderr"),
        ("missing.json", ["--format=json", "missing.conf"], None, 1, "stdout"),
        ("missing.sarif", ["--format=sarif", "missing.conf"], None, 1, "stdout"),
        ("clean.json", ["--format=json", "simple.conf"], None, 0, "stdout"),
        ("clean.sarif", ["--format=sarif", "simple.conf"], None, 0, "stdout"),
        ("stdin.txt", ["-"], "errors-zones.conf", 1, "stderr"),
        ("stdin.json", ["--format=json", "-"], "errors-zones.conf", 1, "stdout"),
        ("rooted.txt", ["-t", "root", "/etc/morva.conf"], None, 1, "stderr"),
        ("bad-root.txt", ["-t", "no-such-dir", "/etc/morva.conf"], None, 1, "stderr"),
    ]

    def test_outputs(self):
        for name, args, stdin_file, status, stream in self.CASES:
            with self.subTest(name=name):
                shown = self.assertCase(name, args, stdin_file, status, stream)
                if name.endswith(".json"):
                    document = json.loads(shown)
                    self.assertEqual(document["version"], VERSION)
                    self.assertEqual(status == 0,
                                     document["parsed"] and document["result"] == 0)
                if name.endswith(".sarif"):
                    check_sarif(self, json.loads(shown))

    def test_rewriting_expected_outputs_is_refused_under_ci(self):
        env = dict(os.environ, TOLM9_UPDATE_EXPECTED="1")
        for ci in ("true", "1"):
            with self.subTest(ci=ci):
                env["CI"] = ci
                p = subprocess.run([sys.executable, __file__, "OutputTest"], env=env,
                                   capture_output=True, timeout=60)
                self.assertEqual((p.returncode, p.stdout, p.stderr),
                                 (1, b"", UPDATE_REFUSED.encode() + b"\n"))

    def test_clean_configuration_prints_nothing(self):
        for path in (EXAMPLE, "simple.conf", "views.conf"):
            with self.subTest(path=path):
                self.assertEqual(run([path]), (0, b"", b""))

    def test_examples(self):
        """The broken examples report each of their mistakes, and the README
        shows what the command really prints for them."""
        with open(os.path.join(SOURCE_DIR, "README.md"), "rb") as f:
            readme = f.read()
        for example, status in (("example.conf", 0), ("broken.conf", 1),
                                ("broken-syntax.conf", 1)):
            with self.subTest(example=example):
                code, out, err = run([os.path.join("examples", example)], cwd=SOURCE_DIR)
                self.assertEqual((code, out), (status, b""))
                self.assertOutput(err, "example-" + example.replace(".conf", ".txt"))
                for line in err.splitlines():
                    self.assertIn(line, readme)

    def test_formats_agree(self):
        """Every format carries the same messages, lines and columns. JSON
        counts a column in bytes, as the library's records do; SARIF (whose
        run says so) and GitHub count it in characters, as the services that
        show them do, which differs where text beyond ASCII comes first."""
        for conf in ("errors.conf", "syntax.conf", "warnings.conf", "rounds.conf", "non-ascii.conf"):
            with self.subTest(conf=conf):
                _, _, text = run([conf])
                _, js, _ = run(["--format=json", conf])
                _, sarif, _ = run(["--format=sarif", conf])
                _, github, _ = run(["--format=github", conf])
                diagnostics = json.loads(js)["diagnostics"]
                log = json.loads(sarif)
                self.assertEqual(log["runs"][0]["columnKind"], "unicodeCodePoints")
                results = log["runs"][0]["results"]
                lines = text.decode().splitlines()
                annotations = github.decode().splitlines()
                self.assertEqual(len(lines), len(diagnostics))
                self.assertEqual(len(results), len(diagnostics))
                self.assertEqual(len(annotations), len(diagnostics))
                for line, d, r, a in zip(lines, diagnostics, results, annotations):
                    message = d["message"].rstrip("\n")
                    self.assertEqual(line, "%s:%d: %s: %s" % (d["file"], d["line"], d["level"],
                                                              message))
                    self.assertEqual(r["message"]["text"], message)
                    self.assertEqual(r["level"], d["level"])
                    region = r["locations"][0]["physicalLocation"]["region"]
                    self.assertEqual(region["startLine"], d["line"])
                    characters = None
                    if "column" in d:
                        with open(os.path.join(DATA, d["file"]), "rb") as f:
                            before = f.read().split(b"\n")[d["line"] - 1][:d["column"] - 1]
                        characters = len(before.decode()) + 1
                    self.assertEqual(region.get("startColumn"), characters)
                    self.assertTrue(a.startswith("::%s file=%s,line=%d%s,title=" % (
                        d["level"], d["file"], d["line"],
                        "" if characters is None else ",col=%d" % characters)), a)

    def test_untrusted_bytes_in_messages(self):
        """Bytes from the configuration are quoted in messages: the text output
        keeps one line per message and no control character reaches the
        terminal, the JSON and SARIF documents stay valid UTF-8."""
        conf = (b'zone "line\nbreak" { type master; };\n'
                b'zone "bell\x07\x1b[31m" { type master; };\n'
                b'zone "caf\xe9.example" { type master; };\n')
        code, _, err = run(["-"], stdin=conf)
        self.assertEqual(code, 1)
        lines = err.split(b"\n")[:-1]
        self.assertEqual(len(lines), 3)
        self.assertIn(b"zone 'line\\nbreak': missing 'file' entry", lines[0])
        self.assertIn(b"zone 'bell\\x07\\x1b[31m': missing 'file' entry", lines[1])
        self.assertNotIn(b"\x1b", err)
        self.assertIn(b"zone 'caf\xe9.example': missing 'file' entry", lines[2])
        for fmt in ("json", "sarif"):
            code, out, _ = run(["--format=" + fmt, "-"], stdin=conf)
            self.assertEqual(code, 1)
            out.decode("utf-8")  # strictly valid
            document = json.loads(out)
            if fmt == "json":
                texts = [d["message"] for d in document["diagnostics"]]
            else:
                texts = [r["message"]["text"] for r in document["runs"][0]["results"]]
            self.assertIn("zone 'line\nbreak': missing 'file' entry", texts)
            self.assertIn("zone 'bell\x07\x1b[31m': missing 'file' entry", texts)
            self.assertIn("zone 'caf\ufffd.example': missing 'file' entry", texts)

    def test_c1_controls_in_messages_and_source_lines(self):
        """C1 controls, U+0080..U+009F in UTF-8 (here U+0085 and U+009B, which
        a terminal may take for CSI) and bytes 0x80..0x9F outside UTF-8, are
        escaped as C0 controls are, in the messages and in the source lines;
        the caret still stands under its token."""
        conf = (b'zone "c1\xc2\x85\xc2\x9b2J\x9b2J\x85" { type master; };\n'
                b'options { directory "\xc2\x9b\x85"; recursion maybe; };\n')
        shown = b"c1\\xc2\\x85\\xc2\\x9b2J\\x9b2J\\x85"
        code, _, err = run(["-"], stdin=conf)
        self.assertEqual((code, err), (1, b"<stdin>:2: error: invalid value 'maybe' for "
                                          b"'recursion' (expected 'yes' or 'no')\n"
                                          b"<stdin>:1: error: zone '" + shown + b"': missing "
                                          b"'file' entry\n"))
        code, _, err = run(["--color=always", "--stdin-filename", "c1.conf", "-"], stdin=conf)
        self.assertEqual((code, strip_colour(err)), (1,
            b"c1.conf:2: error: invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')\n"
            b'    2 | options { directory "\\xc2\\x9b\\x85"; recursion maybe; };\n'
            b"      | " + b" " * len(b'options { directory "\\xc2\\x9b\\x85"; recursion ') +
            b"^\n"
            b"c1.conf:1: error: zone '" + shown + b"': missing 'file' entry\n"
            b'    1 | zone "' + shown + b'" { type master; };\n'
            b"      |      ^\n"))


class RecoveryTest(unittest.TestCase):
    """One mistake never hides another: each fixture holds one mistake the
    parser recovers from, and one run reports it with everything else the
    file has (the check of what parsed included). Each row is the whole list
    of messages, in order, with the exit status; the text and JSON outputs
    must both give exactly it."""

    # (fixture, [(line, column, level, code, message)], exit status)
    CASES = [
        ("recover-include.conf", [
            (3, 9, "error", "file-unreadable",
             "cannot open 'no-such-file.conf': No such file or directory"),
            (7, 2, "error", "parse-later-version-clause",
             "'prefetch' is not supported by this version (9.9)"),
            (10, 6, "error", "zone-missing-file", "zone 'example.com': missing 'file' entry"),
        ], 1),
        ("recover-semicolon.conf", [
            (2, 27, "error", "parse-unexpected-token", "expected ';' near 'allow-tranfser'"),
            (2, 28, "error", "parse-unknown-clause",
             "unknown option 'allow-tranfser' (did you mean 'allow-transfer'?)"),
            (4, 20, "error", "zone-missing-masters",
             "zone 'example.net': missing 'masters' entry"),
        ], 1),
        ("recover-policy.conf", [
            (4, 34, "error", "parse-later-version-clause",
             "'nsip-wait-recurse' is not supported by this version (9.9)"),
            (4, 70, "error", "parse-time-units-unsupported",
             "'60s': time values with units are not supported by this version"),
            (7, 6, "error", "zone-missing-file", "zone 'rpz': missing 'file' entry"),
        ], 1),
        ("recover-brace.conf", [
            (5, 1, "error", "parse-unmatched-close", "unexpected '}' (no block to close)"),
            (6, 6, "error", "zone-missing-file", "zone 'example.com': missing 'file' entry"),
        ], 1),
        ("recover-quote.conf", [
            (3, 12, "error", "parse-unterminated-string",
             "missing closing '\"' on this line (the string that starts here runs on to the "
             "'\"' at line 4)"),
            (7, 6, "error", "zone-missing-file", "zone 'example.org': missing 'file' entry"),
        ], 1),
    ]

    def test_every_mistake_in_one_run(self):
        for conf, messages, status in self.CASES:
            with self.subTest(conf=conf):
                code, out, err = run(["--format=json", conf])
                self.assertEqual(code, status)
                self.assertEqual(err, b"")
                document = json.loads(out)
                self.assertFalse(document["parsed"])
                self.assertEqual(document["result_text"], "failure")
                self.assertEqual(
                    [(d["line"], d["column"], d["level"], d["code"], d["message"])
                     for d in document["diagnostics"]], messages)
                self.assertTrue(all(d["file"] == conf for d in document["diagnostics"]))
                code, out, err = run([conf])
                self.assertEqual(code, status)
                self.assertEqual(out, b"")
                self.assertEqual(err.decode("utf-8"), "".join(
                    "%s:%u: %s: %s\n" % (conf, line, level, message)
                    for line, _, level, _, message in messages))


class ExitStatusTest(ExpectedOutputMixin, unittest.TestCase):
    """0 usable, 1 unreadable, unparsable or failing, 2 a wrong command line."""

    RUNS = [
        ([EXAMPLE], 0),
        (["warnings.conf"], 0),
        (["errors.conf"], 1),
        (["syntax.conf"], 1),
        (["missing.conf"], 1),
        (["."], 1),  # a directory
        (["-q", "errors.conf"], 1),
        (["-q", EXAMPLE], 0),
        ([EXAMPLE, "simple.conf"], 0),
        ([EXAMPLE, "errors.conf"], 1),  # the worst of them
        (["errors.conf", EXAMPLE], 1),
        (["--strict", EXAMPLE], 0),
        (["--strict", "warnings.conf"], 1),
        (["--strict", "-q", "warnings.conf"], 1),
        (["--strict", "--format=json", "warnings.conf"], 1),
        (["--strict", EXAMPLE, "warnings.conf"], 1),
        (["--list-codes"], 0),
        (["--list-codes", "errors.conf"], 0),
    ]

    USAGE_ERRORS = [
        ["--format=xml", "errors.conf"],
        ["--format"],
        ["--color=sometimes"],
        ["--colour=never"],
        ["-j"],
        ["-j", "0", EXAMPLE],
        ["-j0", EXAMPLE],
        ["-j", "-1", EXAMPLE],
        ["-j", "two", EXAMPLE],
        ["-j", "", EXAMPLE],
        ["--zones=yes", EXAMPLE],
        ["-z", "--diff", EXAMPLE, EXAMPLE],
        ["-t"],
        ["-x", EXAMPLE],
        ["-p", "-l", EXAMPLE],
        ["-pl", EXAMPLE],
        ["-p", "--format=sarif", EXAMPLE],
        ["-l", "--format=sarif", EXAMPLE],
        ["--version=1"],
        [""],
        ["--lsp", EXAMPLE],
        ["--lsp", "--stdio", "-q"],
        [EXAMPLE, ""],
        ["-", "-"],
        ["--stdin-filename", "x.conf", EXAMPLE],
        ["--stdin-filename"],
        ["--stdin-filename=", "-"],
        ["--strict=yes", EXAMPLE],
        ["--list-codes=all"],
        ["-p", "--format=github", EXAMPLE],
        ["-l", "--format=codeclimate", EXAMPLE],
    ]

    def test_statuses(self):
        for args, status in self.RUNS:
            with self.subTest(args=args):
                self.assertEqual(run(args)[0], status)

    def test_usage_errors(self):
        for args in self.USAGE_ERRORS:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual(code, 2)
                self.assertEqual(out, b"")
                first, rest = err.decode().split("\n", 1)
                self.assertTrue(first.startswith("tolm9-checkconf: "), first)
                self.assertEqual(rest, USAGE_LINE)

    # (the argument, the message's first line)
    MISSPELT = [
        ("--formta=json", "unknown option '--formta=json' (did you mean '--format'?)"),
        ("--fromat", "unknown option '--fromat' (did you mean '--format'?)"),
        ("--colour=never", "unknown option '--colour=never' (did you mean '--color'?)"),
        ("--list-file", "unknown option '--list-file' (did you mean '--list-files'?)"),
        ("--zone", "unknown option '--zone' (did you mean '--zones'?)"),
        ("-format=json", "unknown option '-format=json' (did you mean '--format'?)"),
        ("-strict", "unknown option '-strict' (did you mean '--strict'?)"),
        ("--frobnicate", "unknown option '--frobnicate'"),
        ("-qy", "unknown option '-y'"),
        ("--", None),  # not an option: the end of them
    ]

    def test_every_long_option_is_suggested(self):
        # Two letters swapped in each long option of the help.
        _, help_text, _ = run(["--help"])
        names = re.findall(r"^  (?:-\w, )?(--[a-z][a-z-]+)", help_text.decode(), flags=re.M)
        self.assertIn("--stdin-filename", names)
        for name in names:
            with self.subTest(name=name):
                typo = name[:2] + name[3] + name[2] + name[4:]
                code, _, err = run([typo, EXAMPLE])
                self.assertEqual(code, 2)
                self.assertIn("'%s'" % name, err.decode().splitlines()[0])

    def test_misspelt_options(self):
        for arg, message in self.MISSPELT:
            with self.subTest(arg=arg):
                code, out, err = run([arg, EXAMPLE])
                if message is None:
                    self.assertEqual((code, err), (0, b""))
                    continue
                self.assertEqual((code, out), (2, b""))
                self.assertEqual(err.decode(), "tolm9-checkconf: %s\n%s" % (message, USAGE_LINE))

    def test_unknown_format(self):
        """The formats the message and the usage name are those of the table."""
        for args in (["--format=xml", "errors.conf"], ["--format"]):
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual((code, out), (2, b""))
                self.assertOutput(err, "usage-format-%s.txt" % ("xml" if len(args) > 1 else "none"))

    def test_quiet_prints_nothing(self):
        for args in (["-q", "errors.conf"], ["-q", "syntax.conf"], ["-q", "missing.conf"],
                     ["-q", "--format=json", "errors.conf"], ["-q", "-p", EXAMPLE],
                     ["-q", "--color=always", "errors.conf"]):
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual((out, err), (b"", b""))

    def test_version_and_help(self):
        for args in (["-v"], ["--version"]):
            self.assertEqual(run(args), (0, (VERSION + "\n").encode(), b""))
        for args in (["-h"], ["--help"], ["-q", "-h"]):
            code, out, err = run(args)
            self.assertEqual((code, err), (0, b""))
            self.assertTrue(out.startswith(b"usage: tolm9-checkconf "))
            for fmt in (b"text", b"json", b"sarif", b"github", b"codeclimate"):
                self.assertIn(b"\n                    " + fmt + b" ", out)
            for option in (b"-q", b"--strict", b"-z, --zones", b"-j N", b"-t DIRECTORY",
                           b"--format", b"--color",
                           b"--stdin-filename NAME", b"-p", b"-x", b"-l", b"--list-codes",
                           b"--version", b"--help", b"FILE..."):
                self.assertIn(option, out)


class PrintingTest(ExpectedOutputMixin, unittest.TestCase):
    """-p prints a configuration that parses again to the same print; -x hides
    every secret; -l lists the zones."""

    def test_print_parses_again_to_the_same_print(self):
        for path in (EXAMPLE, "simple.conf", "views.conf", "warnings.conf"):
            with self.subTest(path=path):
                code, printed, err = run(["-p", path])
                self.assertEqual(code, 0)
                self.assertNotEqual(printed, b"")
                code, again, err2 = run(["-p", "-"], stdin=printed)
                self.assertEqual(code, 0)
                self.assertEqual(again.decode(), printed.decode())
                # The same warnings, from the print instead of the file.
                self.assertEqual(re.sub(rb"(?m)^[^:]*:\d+: ", b"", err2),
                                 re.sub(rb"(?m)^[^:]*:\d+: ", b"", err))

    def test_print_only_after_a_clean_check(self):
        for path in ("errors.conf", "syntax.conf", "missing.conf"):
            with self.subTest(path=path):
                code, out, err = run(["-p", path])
                self.assertEqual(code, 1)
                self.assertEqual(out, b"")
                self.assertNotEqual(err, b"")

    def secrets_of(self, path):
        with open(os.path.join(DATA, path), "rb") as f:
            return re.findall(rb'secret\s+"([^"]+)"', f.read())

    def test_hidden_secrets(self):
        for path in ("secrets.conf", EXAMPLE):
            with self.subTest(path=path):
                secrets = self.secrets_of(path)
                self.assertGreaterEqual(len(secrets), 2)
                _, shown, _ = run(["-p", path])
                for secret in secrets:
                    self.assertIn(secret, shown)  # the test sees them when shown
                code, hidden, err = run(["-p", "-x", path])
                self.assertEqual((code, err), (0, b""))
                for secret in secrets:
                    self.assertNotIn(secret, hidden)
                    for half in (secret[: len(secret) // 2], secret[len(secret) // 2:]):
                        self.assertNotIn(half, hidden)
                # Each secret and each trust anchor's key data is one "****".
                anchors = len(re.findall(rb'(?:trusted|managed)-keys\s*\{[^}]*"\s*;',
                                         open(os.path.join(DATA, path), "rb").read()))
                self.assertEqual(hidden.count(b'"****"'), len(secrets) + anchors)
                code, hidden2, _ = run(["-px", path])
                self.assertEqual(hidden2, hidden)

    def test_hidden_dlz_database(self):
        # A dlz statement's database string carries the database's password.
        text = (b'dlz "d" {\n\tdatabase "dlopen driver.so user=u password=DlzPassw0rd";\n'
                b'\tsearch yes;\n};\n'
                b'zone "example.com" { type master; file "x.db"; database "rbt"; };\n')
        for args in (["-p"], ["-p", "--format=json"], ["-o", "/dlz/d/database"],
                     ["-o", "/dlz"], ["-o", ""]):
            with self.subTest(args=args):
                code, shown, err = run(args + ["-"], stdin=text)
                self.assertEqual((code, err), (0, b""))
                self.assertIn(b"DlzPassw0rd", shown)
                code, hidden, err = run(args + ["-x", "-"], stdin=text)
                self.assertEqual((code, err), (0, b""))
                self.assertNotIn(b"DlzPassw0rd", hidden)
                self.assertIn(b"****", hidden)
                # A zone's database is no secret.
                if args[-1] != "/dlz/d/database" and args[-1] != "/dlz":
                    self.assertIn(b"rbt", hidden)

    # Records the largest block the process asks of malloc, realloc or
    # calloc, and writes it at exit to the file $LARGEST_BLOCK_FILE names.
    LARGEST_BLOCK_SHIM = r'''
#include <stdio.h>
#include <stdlib.h>
extern void *__libc_malloc(size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_calloc(size_t, size_t);
static size_t largest;
static void note(size_t n) { if (n > largest) largest = n; }
void *malloc(size_t n) { note(n); return __libc_malloc(n); }
void *realloc(void *p, size_t n) { note(n); return __libc_realloc(p, n); }
void *calloc(size_t a, size_t b) { note(a * b); return __libc_calloc(a, b); }
__attribute__((destructor)) static void report(void) {
    const char *path = getenv("LARGEST_BLOCK_FILE");
    FILE *f = path != NULL ? fopen(path, "w") : NULL;
    if (f != NULL) { fprintf(f, "%zu\n", largest); fclose(f); }
}
'''

    def largest_block_shim(self, tmp):
        """The shim above, built in 'tmp'; the test is skipped where it
        cannot stand in for malloc."""
        if SANITIZE:
            self.skipTest("the sanitizer's allocator stands in for malloc")
        shim_c = os.path.join(tmp, "largest_block.c")
        shim = os.path.join(tmp, "largest_block.so")
        with open(shim_c, "w") as f:
            f.write(self.LARGEST_BLOCK_SHIM)
        build = subprocess.run([CC, "-shared", "-fPIC", "-O2", "-o", shim, shim_c],
                               capture_output=True, text=True)
        if build.returncode != 0:
            self.skipTest("cannot build the malloc shim: " + build.stderr[-300:])
        return shim

    def test_print_is_not_held_whole(self):
        # -p writes the print as it is made: it asks for no block larger than
        # the check alone does (the file's text, read whole), although its
        # print of this compact configuration is larger than the text.
        with tempfile.TemporaryDirectory() as tmp:
            shim = self.largest_block_shim(tmp)
            config = os.path.join(tmp, "compact.conf")
            with open(config, "w") as f:
                for i in range(200000):
                    f.write('zone "z%d.example"{type master;file "z%d.db";};\n' % (i, i))
            largest = {}
            for args in ([], ["-p"]):
                report = os.path.join(tmp, "largest")
                env = plain_env(LD_PRELOAD=shim, LARGEST_BLOCK_FILE=report)
                code, out, err = run(args + [config], env=env)
                self.assertEqual((code, err), (0, b""))
                if args:
                    self.assertGreater(len(out), os.path.getsize(config))
                with open(report) as f:
                    largest[tuple(args)] = int(f.read())
            self.assertGreater(largest[()], 0)
            self.assertLessEqual(largest[("-p",)], largest[()])

    def test_documents_are_not_held_whole(self):
        # The writers hand their text over as it is made: with many messages
        # from many small files, writing them asks for no block larger than
        # the check of one file does (its text, its messages), while the
        # document of the whole run is many times that.
        with tempfile.TemporaryDirectory() as tmp:
            shim = self.largest_block_shim(tmp)
            configs = []
            for n in range(40):
                configs.append(os.path.join(tmp, "part%d.conf" % n))
                with open(configs[-1], "w") as f:
                    for i in range(1000):
                        f.write('zone "z%d.example" { type master; };\n' % i)
            report = os.path.join(tmp, "largest")
            env = plain_env(LD_PRELOAD=shim, LARGEST_BLOCK_FILE=report)

            def largest_block(args):
                code, out, err = run(args, env=env)
                self.assertEqual(code, 1)
                with open(report) as f:
                    return int(f.read()), out + err

            one_file, _ = largest_block(["--format=sarif", configs[0]])
            for fmt in ("text", "json", "sarif", "github", "codeclimate"):
                with self.subTest(format=fmt):
                    largest, document = largest_block(["--format=" + fmt] + configs)
                    self.assertEqual(document.count(b"z999.example"), 40)
                    self.assertGreater(len(document), 4 * one_file)
                    self.assertLessEqual(largest, one_file)

    def test_zone_list(self):
        for name, path in (("list-example.txt", EXAMPLE), ("list-simple.txt", "simple.conf"),
                           ("list-views.txt", "views.conf")):
            with self.subTest(path=path):
                code, out, err = run(["-l", path])
                self.assertEqual((code, err), (0, b""))
                self.assertOutput(out, name)
        self.assertEqual(run(["-l", "errors.conf"])[:2], (1, b""))


class InputTest(ExpectedOutputMixin, unittest.TestCase):
    """Standard input, -t and files that cannot be read."""

    def test_stdin_is_named_stdin(self):
        with open(os.path.join(DATA, "errors-zones.conf"), "rb") as f:
            text = f.read()
        code, out, err = run(["-"], stdin=text)
        self.assertEqual((code, out), (1, b""))
        for line in err.decode().splitlines():
            self.assertTrue(line.startswith("<stdin>:"), line)
        self.assertEqual(run(["-"], stdin=b"")[0], 0)
        with open(EXAMPLE, "rb") as f:
            self.assertEqual(run(["-"], stdin=f.read()), (0, b"", b""))

    def test_root_directory(self):
        # Without -t the absolute path is the host's own and is not there.
        code, _, err = run(["/etc/morva/zones.conf"])
        self.assertEqual(code, 1)
        code, _, err = run(["-t", "root", "/etc/morva.conf"])
        self.assertEqual(code, 1)
        self.assertEqual(err, b"/etc/morva/zones.conf:1: error: zone 'example.com': "
                              b"missing 'file' entry\n")
        # The same with the directory given absolutely and glued to the option.
        code, _, err2 = run(["-t" + os.path.join(DATA, "root"), "/etc/morva.conf"])
        self.assertEqual((code, err2), (1, err))
        # Relative paths are not moved under the directory.
        code, _, err3 = run(["-t", "root", "root/etc/morva.conf"])
        self.assertEqual((code, err3), (1, err))
        # '..' at the top of the directory stays there: the file is the
        # directory's, and so is the source line shown under its message.
        code, _, err4 = run(["--color=always", "-t", "root", "/../etc/morva/zones.conf"])
        self.assertEqual((code, strip_colour(err4).decode()),
                         (1, "/../etc/morva/zones.conf:1: error: zone 'example.com': "
                             "missing 'file' entry\n"
                             '    1 | zone "example.com" {\n'
                             "      |      ^\n"))
        # A symbolic link in the tree with an absolute target (as a staged
        # tree holds it) is the tree's file, for the parser and the lines.
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "etc", "morva"))
            with open(os.path.join(tmp, "etc", "morva.conf"), "w") as f:
                f.write('include "/etc/morva/zones.conf";\n')
            with open(os.path.join(tmp, "etc", "morva", "zones.real"), "w") as f:
                f.write('zone "example.net" {\n\ttype master;\n};\n')
            os.symlink("/etc/morva/zones.real", os.path.join(tmp, "etc", "morva", "zones.conf"))
            code, _, err5 = run(["--color=always", "-t", tmp, "/etc/morva.conf"])
            self.assertEqual((code, strip_colour(err5).decode()),
                             (1, "/etc/morva/zones.conf:1: error: zone 'example.net': "
                                 "missing 'file' entry\n"
                                 '    1 | zone "example.net" {\n'
                                 "      |      ^\n"))

    def test_unreadable_configuration(self):
        with tempfile.TemporaryDirectory() as tmp:
            locked = os.path.join(tmp, "locked.conf")
            with open(locked, "w") as f:
                f.write("options { };\n")
            os.chmod(locked, 0)
            cases = [(os.path.join(tmp, "none.conf"), "No such file or directory"),
                     (tmp, "Is a directory")]
            if os.geteuid() != 0:  # root reads whatever the mode says
                cases.append((locked, "Permission denied"))
            for path, reason in cases:
                with self.subTest(path=path):
                    code, out, err = run([path])
                    self.assertEqual((code, out), (1, b""))
                    lines = err.decode().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(path, lines[0])
                    self.assertIn(reason, lines[0])
                    self.assertTrue(lines[0].startswith(path + ": error: "), lines[0])
                    document = json.loads(run(["--format=json", path])[1])
                    self.assertFalse(document["parsed"])
                    self.assertNotEqual(document["result"], 0)
                    self.assertEqual(len(document["diagnostics"]), 1)
                    # The record names the file, though the parser gives none.
                    self.assertEqual((document["diagnostics"][0]["file"],
                                      document["diagnostics"][0]["line"]), (path, 0))
                    sarif = json.loads(run(["--format=sarif", path])[1])
                    location = sarif["runs"][0]["results"][0]["locations"][0]
                    self.assertEqual(location["physicalLocation"]["artifactLocation"]["uri"],
                                     "file://" + path)

    def test_unopened_file_is_named_as_given(self):
        """The file of a top file that cannot be opened is the one on the
        command line, under -t too; an include that cannot be opened keeps
        the include's own file and line."""
        for args, file in ((["missing.conf"], "missing.conf"),
                           (["-t", "root", "/etc/none.conf"], "/etc/none.conf")):
            with self.subTest(args=args):
                document = json.loads(run(["--format=json"] + args)[1])
                self.assertEqual([(d["file"], d["line"]) for d in document["diagnostics"]],
                                 [(file, 0)])
        with tempfile.TemporaryDirectory() as tmp:
            top = os.path.join(tmp, "top.conf")
            with open(top, "w") as f:
                f.write('options { };\ninclude "none.conf";\n')
            document = json.loads(run(["--format=json", top], cwd=tmp)[1])
            self.assertEqual([(d["file"], d["line"]) for d in document["diagnostics"]],
                             [(top, 2)])


def run_without_openat2(args, stdin=None, cwd=DATA):
    """run() where openat2 is refused (tests/support/without_openat2.c)."""
    p = subprocess.run([WITHOUT_OPENAT2, CHECKCONF] + args, cwd=cwd, input=stdin,
                       stdin=None if stdin is not None else subprocess.DEVNULL,
                       capture_output=True, env=plain_env(), timeout=60)
    return p.returncode, p.stdout, p.stderr


class SpecialFilesTest(unittest.TestCase):
    """Only regular files are read for what a configuration names: a named
    pipe without a writer, a device, a directory or the command's own
    standard input is refused at the include, and nothing waits. The FILE
    given may still be standard input or a pipe. Under -t the files are
    found inside the directory as a process whose root it is would find
    them, whether or not the kernel offers openat2."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolm9-special-")
        os.mkfifo(os.path.join(self.tmp, "fifo"))
        os.makedirs(os.path.join(self.tmp, "etc", "sub"))
        with open(os.path.join(self.tmp, "etc", "zones.conf"), "w") as f:
            f.write('zone "inside.example" { type hint; file "x"; };\n')
        self.outside = os.path.join(os.path.dirname(self.tmp), os.path.basename(self.tmp) +
                                    "-outside.conf")
        with open(self.outside, "w") as f:
            f.write('zone "outside.example" { type hint; file "x"; };\n')
        os.symlink(self.outside, os.path.join(self.tmp, "etc", "absolute-out.conf"))
        os.symlink("../../../../../../../../.." + self.outside,
                   os.path.join(self.tmp, "etc", "climbing-out.conf"))
        os.symlink("sub", os.path.join(self.tmp, "etc", "sub-link"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)
        os.unlink(self.outside)

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_with_open_input(self, args, cwd):
        """The command with a standard input that never ends: a read of it
        would wait for ever."""
        reading, writing = os.pipe()
        try:
            p = subprocess.run([CHECKCONF] + args, cwd=cwd, stdin=reading,
                               capture_output=True, env=plain_env(), timeout=60)
        finally:
            os.close(reading)
            os.close(writing)
        return p.returncode, p.stdout, p.stderr

    def test_includes_that_are_not_regular_files(self):
        fifo = os.path.join(self.tmp, "fifo")
        for name in (fifo, "fifo", "/dev/null", "/dev/stdin", "/proc/self/fd/0", self.tmp,
                     "etc/sub/"):
            with self.subTest(name=name):
                self.write("top.conf", 'include "%s";\noptions { recursion maybe; };\n' % name)
                self.assertEqual(
                    self.run_with_open_input(["top.conf"], self.tmp),
                    (1, b"", ("top.conf:1: error: '%s' is not a regular file\n"
                              "top.conf:2: error: invalid value 'maybe' for 'recursion' "
                              "(expected 'yes' or 'no')\n" % name).encode()))
        # Under -t, an absolute include inside the directory; under
        # --stdin-filename, a relative one read from NAME's directory.
        for args, include, stdin in (
                (["-t", self.tmp, "/top.conf"], "/fifo", None),
                (["-t", self.tmp, "/top.conf"], "/etc/sub-link", None),
                (["-t", self.tmp, "/top.conf"], "/etc/sub-link/", None),
                (["--stdin-filename", os.path.join(self.tmp, "top.conf"), "-"], "fifo", True),
                (["-t", self.tmp, "--stdin-filename", "/etc/top.conf", "-"], "../fifo", True)):
            with self.subTest(args=args, include=include):
                text = 'include "%s";\n' % include
                self.write("top.conf", text)
                top = args[-1] if stdin is None else args[-2]
                wanted = (1, b"", ("%s:1: error: '%s' is not a regular file\n" %
                                   (top, include)).encode())
                self.assertEqual(run(args, stdin=text.encode() if stdin else None, cwd=self.tmp),
                                 wanted)
                self.assertEqual(run_without_openat2(args, stdin=text.encode() if stdin
                                                     else None, cwd=self.tmp), wanted)

    def test_the_file_given_may_be_a_pipe(self):
        text = b'options { recursion maybe; };\n'
        message = b": error: invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')\n"
        self.assertEqual(run(["-"], stdin=text), (1, b"", b"<stdin>:1" + message))
        self.assertEqual(run(["/dev/stdin"], stdin=text), (1, b"", b"/dev/stdin:1" + message))
        # `<(command)`: a pipe named by /dev/fd.
        p = subprocess.run(["bash", "-c", '"$0" <(printf "%s" "$1")', CHECKCONF, text.decode()],
                           capture_output=True, env=plain_env(), timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertRegex(p.stderr, rb"^/dev/fd/[0-9]+:1" + re.escape(message) + rb"$")

    def test_root_directory_holds_without_openat2(self):
        """The same answers from openat2 and from the walk that stands in for
        it: '..' at the top stays there, symbolic links out of the directory
        lead to nothing, and a regular file followed by '/' is none."""
        zone = b"zone 'inside.example': missing 'file' entry"
        cases = [
            ("/../../etc/zones.conf", None),
            ("/etc/sub/../../../etc/zones.conf", None),
            ("/etc/sub-link/../zones.conf", None),
            ("/etc/absolute-out.conf", "No such file or directory"),
            ("/etc/climbing-out.conf", "No such file or directory"),
            ("/../" + os.path.basename(self.outside), "No such file or directory"),
            ("/etc/zones.conf/", "Not a directory"),
            ("/etc/zones.conf/.", "Not a directory"),
        ]
        for include, reason in cases:
            with self.subTest(include=include):
                self.write("top.conf", 'include "%s";\n' % include)
                if reason is None:
                    self.write("etc/zones.conf", 'zone "inside.example" { type hint; };\n')
                    wanted = (1, b"", include.encode() + b":1: error: " + zone + b"\n")
                else:
                    wanted = (1, b"", ("/top.conf:1: error: cannot open '%s': %s\n" %
                                       (include, reason)).encode())
                args = ["-t", self.tmp, "/top.conf"]
                self.assertEqual(run(args, cwd=self.tmp), wanted)
                self.assertEqual(run_without_openat2(args, cwd=self.tmp), wanted)
                # A relative include of standard input under an absolute
                # --stdin-filename is found the same way.
                if include.startswith("/etc/"):
                    relative = include[len("/etc/"):]
                    stdin = ('include "%s";\n' % relative).encode()
                    args = ["-t", self.tmp, "--stdin-filename", "/etc/top.conf", "-"]
                    if reason is None:
                        wanted = (1, b"", relative.encode() + b":1: error: " + zone + b"\n")
                    else:
                        wanted = (1, b"", ("/etc/top.conf:1: error: cannot open '%s': %s\n" %
                                           (relative, reason)).encode())
                    self.assertEqual(run(args, stdin=stdin, cwd=self.tmp), wanted)
                    self.assertEqual(run_without_openat2(args, stdin=stdin, cwd=self.tmp), wanted)


class TerminalTest(unittest.TestCase):
    """On a terminal each message is followed by its source line and a caret
    under the token; through a pipe the output stays one line per message."""

    def messages_with_columns(self, args, stdin=None):
        code, out, _ = run(["--format=json"] + args, stdin=stdin)
        return json.loads(out)["diagnostics"]

    def blocks(self, output):
        """Splits terminal output into (header, source row, caret row) blocks."""
        lines = output.decode("utf-8", "replace").split("\n")
        self.assertEqual(lines[-1], "")
        blocks = []
        for line in lines[:-1]:
            if re.match(r"^ {0,4}\d+ \| ", line):
                blocks[-1][1] = line
            elif line.startswith("      | "):
                blocks[-1][2] = line
            else:
                blocks.append([line, None, None])
        return blocks

    def assert_carets(self, output, args, stdin=None, colour=False):
        diagnostics = self.messages_with_columns(args, stdin)
        if colour:
            self.assertIn(ESC, output)
        else:
            self.assertNotIn(ESC, output)
        blocks = self.blocks(strip_colour(output))
        self.assertEqual(len(blocks), len(diagnostics))
        for (header, source, caret), d in zip(blocks, diagnostics):
            self.assertEqual(header, "%s:%d: %s: %s" % (d["file"], d["line"], d["level"],
                                                        d["message"].rstrip("\n")))
            self.assertIsNotNone(source, header)
            self.assertTrue(source.startswith("%5d | " % d["line"]), source)
            if "column" not in d:
                self.assertIsNone(caret)
                continue
            self.assertIsNotNone(caret, header)
            # Where the caret stands on the screen, tabs expanded as a terminal
            # does, is where the column's byte stands in the source row.
            shown = source.expandtabs()
            at = caret.expandtabs().index("^")
            prefix = source[: len("%5d | " % d["line"]) + d["column"] - 1]
            self.assertEqual(at, len(prefix.expandtabs()), (source, caret))
            if d["message"].startswith("expected ';'"):
                # A missing ';' is shown where it belongs: just after the
                # token it should follow.
                self.assertNotEqual(shown[at - 1:at].strip(), "",
                                    "the caret is just after a token")
            else:
                self.assertNotEqual(shown[at:at + 1].strip(), "", "the caret is under a token")

    def test_source_line_and_caret_on_a_terminal(self):
        for args in (["errors.conf"], ["syntax.conf"], ["warnings.conf"],
                     ["-t", "root", "/etc/morva.conf"], ["-z", "zones/broken.conf"],
                     ["-z", "-t", "zones/root", "/etc/morva.conf"]):
            with self.subTest(args=args):
                code, out, shown = run_on_terminal(args, plain_env(TERM="xterm"))
                self.assertEqual((code, out), (run(args)[0], b""))
                self.assert_carets(shown, args, colour=True)

    def test_standard_input_on_a_terminal(self):
        with open(os.path.join(DATA, "errors-zones.conf"), "rb") as f:
            text = f.read()
        code, _, shown = run_on_terminal(["-"], plain_env(TERM="xterm"), stdin=text)
        self.assertEqual(code, 1)
        self.assert_carets(shown, ["-"], stdin=text, colour=True)
        self.assertIn(b'zone "example.com" {', shown)

    def test_no_colour(self):
        for env, args in ((plain_env(TERM="xterm", NO_COLOR="1"), ["errors.conf"]),
                          (plain_env(TERM="dumb"), ["errors.conf"]),
                          (plain_env(), ["errors.conf"]),
                          (plain_env(TERM="xterm"), ["--color=never", "errors.conf"])):
            with self.subTest(args=args, term=env.get("TERM"), no_color=env.get("NO_COLOR")):
                code, _, shown = run_on_terminal(args, env)
                self.assertEqual(code, 1)
                self.assert_carets(shown, ["errors.conf"], colour=False)

    def test_colour_always_through_a_pipe(self):
        code, out, err = run(["--color=always", "errors.conf"],
                             env=plain_env(NO_COLOR="1", TERM="dumb"))
        self.assertEqual((code, out), (1, b""))
        self.assert_carets(err, ["errors.conf"], colour=True)

    def test_pipe_is_one_line_per_message(self):
        for args in (["errors.conf"], ["--color=auto", "errors.conf"],
                     ["--color=never", "errors.conf"]):
            with self.subTest(args=args):
                code, _, err = run(args, env=plain_env(TERM="xterm"))
                self.assertEqual(err, read_expected("errors.txt"))

    def test_terminal_json_is_unchanged(self):
        code, out, shown = run_on_terminal(["--format=json", "errors.conf"],
                                           plain_env(TERM="xterm"))
        self.assertEqual((code, shown), (1, b""))
        self.assertEqual(out, read_expected("errors.json"))

    # Configurations whose messages point at lines that hold key secrets or
    # trust-anchor key data, with those values (each line of one that spans
    # lines) and words near them that stay readable.
    SECRETS = [
        ("secret-bad.conf", [b"Tm90IGJhc2U2NCBhdCBhbGwh!!"], [b"secret \""]),
        ("secret-algorithm.conf", [b"T25lIGxpbmUgc2VjcmV0IHZhbHVl"],
         [b"algorithm hmac-md6; secret \""]),
        ("secret-syntax.conf", [b"U3RyYXlTZWNyZXRXb3Jk", b"RestOfTheSecret",
                                b"SyntaxSecondHalfOfTheKeyData"],
         [b"algorithm hmac-sha256; SECRET "]),
        ("secret-forms.conf", [b"R2x1ZWRTZWNyZXQ=", b"UXVvdGVkU2VjcmV0", b"VHlwb1NlY3JldA==",
                               b"U2tpcHBlZFNlY3JldA=="],
         [b'key "glued" { algorithm hmac-sha256; ', b'key "quoted" { algorithm hmac-sha256; ',
          b'key "typo" { algorithm hmac-sha256; ', b'key "skipped" { ']),
        ("secret-escaped.conf", [b"RXNjYXBlZFNlY3JldA=="],
         [b'key "escaped" { algorithm hmac-sha256; secret "']),
        ("trust-anchors.conf", [b"AwEAAbXYtrustedFirstHalf", b"SecondHalfOfTheKeyData!!",
                                b"AwEAAcUnquotedKeyData==", b"AwEAAdManagedKeyData"],
         [b" 257 300 8 ", b" initial-key 70000 3 8 "]),
    ]

    def assert_secrets_hidden(self, shown, path, secrets, readable):
        with open(os.path.join(DATA, path), "rb") as f:
            lines = f.read().split(b"\n")
        for secret in secrets:
            for piece in (secret, secret[: len(secret) // 2], secret[len(secret) // 2:]):
                self.assertNotIn(piece, shown)
            self.assertIn(b"*" * len(secret), shown)
        for text in readable:
            self.assertIn(text, shown)
        # Each row shown is its line with bytes replaced by '*' and nothing
        # else changed, so it keeps its width and the caret its place.
        rows = [b for b in self.blocks(strip_colour(shown)) if b[1] is not None]
        self.assertTrue(rows)
        for _, source, _ in rows:
            number, row = source.split(" | ", 1)
            line = lines[int(number) - 1].decode()
            self.assertEqual(len(row), len(line), row)
            for hidden, original in zip(row, line):
                self.assertIn(hidden, (original, "*"), row)

    def test_secrets_are_hidden_in_source_lines(self):
        for path, secrets, readable in self.SECRETS:
            with self.subTest(path=path):
                code, out, shown = run_on_terminal([path], plain_env(TERM="xterm"))
                self.assertEqual((code, out), (1, b""))
                self.assert_carets(shown, [path], colour=True)
                self.assert_secrets_hidden(shown, path, secrets, readable)
                code, _, err = run(["--color=always", path])
                self.assertEqual(code, 1)
                self.assert_carets(err, [path], colour=True)
                self.assert_secrets_hidden(err, path, secrets, readable)
                with open(os.path.join(DATA, path), "rb") as f:
                    text = f.read()
                code, _, err = run(["--color=never", "-"], stdin=text,
                                   env=plain_env(TERM="xterm"))
                for secret in secrets:
                    self.assertNotIn(secret, err)  # the messages never quote them
                code, _, err = run(["--color=always", "-"], stdin=text)
                self.assert_carets(err, ["-"], stdin=text, colour=True)
                self.assert_secrets_hidden(err, path, secrets, readable)

    # A message at the end of the file points just after the last token,
    # never past the last line, whatever white space and comments follow.
    # (text, the line shown, what stands before the caret when not all of
    # that line)
    END_OF_FILE = [
        (b'options {\n\tdirectory "/x";\n', 2, None),
        (b'options {\n\tdirectory "/x";', 2, None),  # no line end
        (b'options {\r\n\tdirectory "/x";\r\n', 2, None),
        (b'options {\n\tdirectory "/x";  \t\n\n   \n\n', 2, None),
        (b'zone "a" {\n\ttype master // no semicolon\n', 2, "\ttype master"),
        (b'zone "a" {\n\ttype master;\n/* a comment\n   of two lines */\n', 2, None),
        (b'options {\n', 1, None),
    ]

    def test_end_of_file(self):
        for text, shown_line, before_caret in self.END_OF_FILE:
            with self.subTest(text=text):
                _, _, pipe = run(["-"], stdin=text)
                d = self.messages_with_columns(["-"], stdin=text)[0]
                self.assertIn("near end of file", d["message"])
                self.assertEqual(d["line"], shown_line)
                header = "<stdin>:%d: error: %s\n" % (d["line"], d["message"])
                self.assertEqual(pipe.decode(), header)
                code, _, err = run(["--color=always", "-"], stdin=text)
                self.assertEqual(code, 1)
                line = text.split(b"\n")[shown_line - 1].rstrip(b"\r").decode()
                width = len(before_caret if before_caret else line.rstrip(" \t"))
                self.assertEqual(strip_colour(err).decode(),
                                 header + "%5d | %s\n      | %s^\n" %
                                 (shown_line, line, re.sub(r"[^\t]", " ", line[:width])))

    def test_a_pipe_is_not_opened_again(self):
        """A configuration read from a named pipe is checked once; its source
        lines are not shown, since opening the pipe again would wait for a
        writer that never comes."""
        with tempfile.TemporaryDirectory() as tmp:
            fifo = os.path.join(tmp, "morva.conf")
            os.mkfifo(fifo)
            writer = subprocess.Popen(["sh", "-c", 'printf "foo;\\n" > "$0"', fifo])
            try:
                code, _, err = run(["--color=always", fifo])
            finally:
                writer.kill()
                writer.wait()
            self.assertEqual((code, strip_colour(err).decode()),
                             (1, fifo + ":1: error: unknown option 'foo'\n"))


def load_schema():
    with open(os.path.join(SOURCE_DIR, "tools", "tolm9-checkconf", "checkconf.schema.json")) as f:
        return json.load(f)


class CiTest(ExpectedOutputMixin, unittest.TestCase):
    """What CI jobs use: the github and codeclimate formats, codes in every
    format, --strict, several FILEs, --stdin-filename, identical messages
    shown once, paths relative to -t DIRECTORY, and the JSON contract."""

    # (expected file, arguments, standard input, exit status, output stream)
    CASES = [
        ("errors.github", ["--format=github", "errors.conf"], None, 1, "stdout"),
        ("syntax.github", ["--format=github", "syntax.conf"], None, 1, "stdout"),
        ("missing.github", ["--format=github", "missing.conf"], None, 1, "stdout"),
        ("errors.codeclimate", ["--format=codeclimate", "errors.conf"], None, 1, "stdout"),
        ("missing.codeclimate", ["--format=codeclimate", "missing.conf"], None, 1, "stdout"),
        ("clean.codeclimate", ["--format=codeclimate", "simple.conf"], None, 0, "stdout"),
        ("rooted.json", ["--format=json", "-t", "root", "/etc/morva.conf"], None, 1, "stdout"),
        ("rooted.sarif", ["--format=sarif", "-t", "root", "/etc/morva.conf"], None, 1, "stdout"),
        ("rooted.github", ["--format=github", "-t", "root", "/etc/morva.conf"], None, 1,
         "stdout"),
        ("rooted.codeclimate", ["--format=codeclimate", "-t", "root", "/etc/morva.conf"], None,
         1, "stdout"),
        ("several.txt", ["errors.conf", "warnings.conf", "simple.conf", "missing.conf"], None, 1,
         "stderr"),
        ("several.json", ["--format=json", "errors.conf", "simple.conf", "missing.conf"], None,
         1, "stdout"),
        ("several.sarif", ["--format=sarif", "syntax.conf", "warnings.conf"], None, 1, "stdout"),
        ("several.codeclimate", ["--format=codeclimate", "syntax.conf", "warnings.conf"], None,
         1, "stdout"),
        ("repeated.txt", ["acl-repeated.conf"], None, 1, "stderr"),
        ("repeated.json", ["--format=json", "acl-repeated.conf"], None, 1, "stdout"),
        ("repeated.sarif", ["--format=sarif", "acl-repeated.conf"], None, 1, "stdout"),
        ("stdin-named.txt", ["--stdin-filename", "stdin-dir/main.conf", "-"],
         "stdin-dir/main.conf", 1, "stderr"),
        ("stdin-named.json", ["--format=json", "--stdin-filename=stdin-dir/main.conf", "-"],
         "stdin-dir/main.conf", 1, "stdout"),
        ("strict.json", ["--strict", "--format=json", "warnings.conf"], None, 1, "stdout"),
        ("list-codes.txt", ["--list-codes"], None, 0, "stdout"),
    ]

    def test_outputs(self):
        for name, args, stdin_file, status, stream in self.CASES:
            with self.subTest(name=name):
                shown = self.assertCase(name, args, stdin_file, status, stream)
                if name.endswith(".sarif"):
                    check_sarif(self, json.loads(shown))

    def test_a_message_at_the_first_column(self):
        # Column 1 is a column like any other: given, not taken for none.
        conf = b'options {\ndirectory "/tmp";\nrecursoin yes;\n};\n'
        self.assertEqual(run(["--format=github", "-"], stdin=conf),
                         (1, b"::error file=<stdin>,line=3,col=1,title=parse-unknown-clause::"
                             b"unknown option 'recursoin' (did you mean 'recursion'?)\n", b""))
        code, sarif, _ = run(["--format=sarif", "-"], stdin=conf)
        region = json.loads(sarif)["runs"][0]["results"][0]["locations"][0][
            "physicalLocation"]["region"]
        self.assertEqual((code, region), (1, {"startLine": 3, "startColumn": 1}))

    def test_clean_configuration_gives_empty_reports(self):
        self.assertEqual(run(["--format=github", "simple.conf"]), (0, b"", b""))
        self.assertEqual(run(["--format=codeclimate", EXAMPLE]), (0, b"[]\n", b""))

    def test_codes_in_every_format(self):
        """The code of a message is the same in JSON, SARIF, github and
        codeclimate, and every code is one that --list-codes gives."""
        listed = {}
        for line in run(["--list-codes"])[1].decode().splitlines():
            code, level, _ = line.split(" ", 2)
            listed.setdefault(code, set()).add(level)
        for conf in ("errors.conf", "syntax.conf", "warnings.conf", "rounds.conf", "missing.conf",
                     "acl-repeated.conf", EXAMPLE, os.path.join(SOURCE_DIR, "examples",
                                                                 "broken.conf")):
            with self.subTest(conf=conf):
                diagnostics = json.loads(run(["--format=json", conf])[1])["diagnostics"]
                codes = [d["code"] for d in diagnostics]
                for d in diagnostics:
                    self.assertIn(d["level"], listed.get(d["code"], ()), d)
                sarif = json.loads(run(["--format=sarif", conf])[1])["runs"][0]
                self.assertEqual([r["ruleId"] for r in sarif["results"]], codes)
                rules = {r["id"]: r for r in sarif["tool"]["driver"]["rules"]}
                self.assertEqual(set(rules), set(codes), "a rule per code that occurs")
                github = run(["--format=github", conf])[1].decode().splitlines()
                self.assertEqual([re.search(r",title=([^:,]*)::", l).group(1) for l in github],
                                 codes)
                climate = json.loads(run(["--format=codeclimate", conf])[1])
                self.assertEqual([i["check_name"] for i in climate], codes)

    def test_list_codes_is_the_table(self):
        """One line per code and wording, sorted; codes are lower-case words
        joined by hyphens; the format of a code is the shortDescription of
        its SARIF rule."""
        lines = run(["--list-codes"])[1].decode().splitlines()
        rows = [line.split(" ", 2) for line in lines]
        self.assertEqual([r[0] for r in rows], sorted(r[0] for r in rows))
        for code, level, fmt in rows:
            self.assertRegex(code, r"^[a-z][a-z0-9]*(-[a-z0-9]+)+$")
            self.assertIn(level, ("error", "warning"))
            self.assertTrue(fmt)
        first_format = {}
        for code, level, fmt in rows:
            first_format.setdefault(code, fmt)
        for name in ("zone-missing-file", "acl-undefined", "parse-unknown-clause"):
            self.assertIn(name, first_format)
        sarif = json.loads(run(["--format=sarif", "errors.conf"])[1])
        for rule in sarif["runs"][0]["tool"]["driver"]["rules"]:
            self.assertEqual(rule["shortDescription"]["text"], first_format[rule["id"]])

    # (message text in the configuration, file name, what github shows)
    GITHUB_ESCAPES = [
        (b"per%cent", "plain.conf", "per%25cent"),
        (b"line\nbreak", "plain.conf", "line%0Abreak"),
        (b"carriage\rreturn", "plain.conf", "carriage%0Dreturn"),
        (b"bell\x07\x1b[31m", "plain.conf", "bell\\x07\\x1b[31m"),
        (b"caf\xe9", "plain.conf", "caf\ufffd"),
        (b"x::warning file=y::z", "plain.conf", "x::warning file=y::z"),
        (b"a", "a,b:c%d.conf", "a"),
    ]

    def test_github_escapes(self):
        """Every message is one workflow command, whatever bytes the
        configuration quotes: '%', CR and LF are encoded (and ',' and ':' in
        the file property), other control bytes shown as escapes."""
        for zone, name, shown in self.GITHUB_ESCAPES:
            with self.subTest(zone=zone, name=name):
                conf = b'zone "' + zone + b'" { type master; };\n'
                code, out, err = run(["--format=github", "--stdin-filename", name, "-"],
                                     stdin=conf)
                self.assertEqual((code, err), (1, b""))
                prop = name.replace("%", "%25").replace(",", "%2C").replace(":", "%3A")
                self.assertEqual(out.decode("utf-8"),
                                 "::error file=%s,line=1,col=6,title=zone-missing-file::"
                                 "zone '%s': missing 'file' entry\n" % (prop, shown))

    def test_several_files_are_checked_each_on_its_own(self):
        """Several FILEs give what the runs one by one give, in order, and
        the worst status; JSON holds one document per file in results."""
        files = ["errors.conf", "simple.conf", "syntax.conf", "-", "missing.conf"]
        with open(os.path.join(DATA, "warnings.conf"), "rb") as f:
            stdin = f.read()
        alone = [run([f], stdin=stdin if f == "-" else None) for f in files]
        code, out, err = run(files, stdin=stdin)
        self.assertEqual(code, max(a[0] for a in alone))
        self.assertEqual((out, err), (b"", b"".join(a[2] for a in alone)))
        document = json.loads(run(["--format=json"] + files, stdin=stdin)[1])
        self.assertEqual(list(document), ["format_version", "version", "valid", "results"])
        self.assertFalse(document["valid"])
        self.assertEqual(document["results"],
                         [json.loads(run(["--format=json", f],
                                         stdin=stdin if f == "-" else None)[1])
                          for f in files])
        clean = json.loads(run(["--format=json", EXAMPLE, "simple.conf"])[1])
        self.assertTrue(clean["valid"])
        self.assertEqual([r["valid"] for r in clean["results"]], [True, True])
        # SARIF: one run with the results of every file.
        sarif = json.loads(run(["--format=sarif"] + files, stdin=stdin)[1])
        self.assertEqual(len(sarif["runs"]), 1)
        self.assertEqual(len(sarif["runs"][0]["results"]),
                         sum(len(r["diagnostics"]) for r in document["results"]))

    def test_strict(self):
        """--strict changes the status and the JSON 'valid', not the output."""
        for conf in ("warnings.conf", "errors.conf", EXAMPLE):
            with self.subTest(conf=conf):
                plain, strict = run([conf]), run(["--strict", conf])
                self.assertEqual(strict[1:], plain[1:])
                has_warning = b": warning: " in plain[2]
                self.assertEqual(strict[0], 1 if has_warning or plain[0] else 0)
                doc = json.loads(run(["--strict", "--format=json", conf])[1])
                self.assertEqual(doc["valid"], strict[0] == 0)
                self.assertEqual(doc["warning_count"] > 0, has_warning)

    def test_identical_messages_are_shown_once(self):
        """An undefined ACL in options is one message (the library reports it
        once per zone that inherits it, and once for options); JSON counts."""
        _, _, text = run(["acl-repeated.conf"])
        self.assertEqual(len(text.splitlines()), 1)
        diagnostics = json.loads(run(["--format=json", "acl-repeated.conf"])[1])["diagnostics"]
        self.assertEqual([(d["code"], d.get("count")) for d in diagnostics],
                         [("acl-undefined", 4)])
        for fmt in ("github", "codeclimate", "sarif"):
            out = run(["--format=" + fmt, "acl-repeated.conf"])[1]
            self.assertEqual(out.count(b"undefined ACL 'internl'"), 1, fmt)
        # A zone defined twice in a file that two views include: one line.
        code, out, err = run(["twice/views.conf"])
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, b"twice/zones.conf:2: error: zone 'example.com': already exists "
                              b"previous definition: twice/zones.conf:1\n")
        diagnostics = json.loads(run(["--format=json", "twice/views.conf"])[1])["diagnostics"]
        self.assertEqual([(d["code"], d["line"], d.get("count")) for d in diagnostics],
                         [("zone-duplicate", 2, 2)])
        # A message without repeats has no count; messages that differ only
        # in their line are not the same.
        conf = (b'view "a" { zone "x" { type master; }; };\n'
                b'view "b" { zone "x" { type master; }; };\n')
        diagnostics = json.loads(run(["--format=json", "-"], stdin=conf)[1])["diagnostics"]
        self.assertEqual([(d["line"], "count" in d) for d in diagnostics], [(1, False), (2, False)])

    def test_many_messages_repeated_in_several_files(self):
        """Hundreds of messages, each logged once for every view that includes
        its file: those of one file are counted however many came between,
        those of two files with the same text are each kept."""
        zones = "".join('zone "z%d.example" { type master; };\n' % i for i in range(300))
        for name, files, views, want in [
            ("one file in two views", {"zones.conf": zones},
             {"a": "zones.conf", "b": "zones.conf"},
             [("zones.conf", line, 2) for line in range(1, 301)]),
            ("two files alike, one in each view", {"one.conf": zones, "two.conf": zones},
             {"a": "one.conf", "b": "two.conf"},
             [(f, line, None) for f in ("one.conf", "two.conf") for line in range(1, 301)]),
        ]:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                for file, text in files.items():
                    with open(os.path.join(tmp, file), "w") as f:
                        f.write(text)
                top = "".join('view "%s" { include "%s"; };\n' % v for v in views.items())
                code, out, _ = run(["--format=json", "-"], stdin=top.encode(), cwd=tmp)
                self.assertEqual(code, 1)
                diagnostics = json.loads(out)["diagnostics"]
                self.assertEqual([(d["file"], d["line"], d.get("count")) for d in diagnostics],
                                 want)
                _, _, text = run(["-"], stdin=top.encode(), cwd=tmp)
                self.assertEqual(len(text.splitlines()), len(want))

    def test_fingerprints(self):
        """A codeclimate fingerprint stays when lines move, differs when the
        file, code or message differs, and is unique within a report."""
        conf = (b'view "a" { zone "x" { type master; }; };\n'
                b'view "b" { zone "x" { type master; }; };\n'
                b'zone "y" { type master; };\n')
        def issues(text, name="a.conf"):
            out = run(["--format=codeclimate", "--stdin-filename", name, "-"], stdin=text)[1]
            return json.loads(out)
        first = issues(conf)
        moved = issues(b"\n\n// moved\n" + conf)
        self.assertEqual([i["fingerprint"] for i in first], [i["fingerprint"] for i in moved])
        self.assertEqual([i["location"]["lines"]["begin"] + 3 for i in first],
                         [i["location"]["lines"]["begin"] for i in moved])
        prints = [i["fingerprint"] for i in first]
        self.assertEqual(len(prints), len(set(prints)))
        other_file = issues(conf, "b.conf")
        self.assertTrue(set(prints).isdisjoint(i["fingerprint"] for i in other_file))
        for issue in first:
            self.assertEqual(issue["severity"], "major")
            self.assertRegex(issue["fingerprint"], r"^[0-9a-f]{16}$")

    def test_stdin_filename(self):
        """Standard input under --stdin-filename NAME is checked as the file
        NAME would be from the disk: messages name it, relative includes come
        from NAME's directory, and its lines (not the disk's) are shown."""
        with open(os.path.join(DATA, "stdin-dir", "main.conf"), "rb") as f:
            text = f.read()
        from_disk = run(["main.conf"], cwd=os.path.join(DATA, "stdin-dir"))
        named = run(["--stdin-filename", "stdin-dir/main.conf", "-"], stdin=text)
        self.assertEqual(named, from_disk)
        # Under -t an absolute NAME and its absolute includes are taken under
        # the directory, as for the file on disk.
        with open(os.path.join(DATA, "root", "etc", "morva.conf"), "rb") as f:
            rooted = f.read()
        for root in ("root", os.path.join(DATA, "root")):
            with self.subTest(root=root):
                self.assertEqual(run(["-t", root, "--stdin-filename", "/etc/morva.conf", "-"],
                                     stdin=rooted),
                                 run(["-t", root, "/etc/morva.conf"]))
        # A relative include of an absolute NAME is under the directory too,
        # and no '..' climbs out of it: the file beside the directory
        # (DATA/errors-zones.conf) is not read.
        for include, message in (
                (b"morva/zones.conf", b"morva/zones.conf:1: error: zone 'example.com': "
                                      b"missing 'file' entry\n"),
                (b"../../etc/morva/zones.conf", b"../../etc/morva/zones.conf:1: error: zone "
                                                b"'example.com': missing 'file' entry\n"),
                (b"../../errors-zones.conf", b"/etc/morva.conf:1: error: cannot open "
                                             b"'../../errors-zones.conf': No such file or "
                                             b"directory\n")):
            with self.subTest(include=include):
                self.assertEqual(run(["-t", "root", "--stdin-filename", "/etc/morva.conf", "-"],
                                     stdin=b'include "' + include + b'";\n'),
                                 (1, b"", message))
        # The machine formats name a relative include by where it was read:
        # from NAME's directory, inside DIRECTORY under -t.
        for args, stdin, path in (
                (["--stdin-filename", "stdin-dir/main.conf", "-"], text, "stdin-dir/zones.conf"),
                (["-t", "root", "--stdin-filename", "/etc/morva.conf", "-"],
                 b'include "morva/zones.conf";\n', "etc/morva/zones.conf")):
            with self.subTest(args=args):
                github = run(["--format=github"] + args, stdin=stdin)[1].decode()
                self.assertTrue(github.startswith("::error file=%s,line=1," % path), github)
                sarif = json.loads(run(["--format=sarif"] + args, stdin=stdin)[1])
                self.assertEqual([r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
                                  for r in sarif["runs"][0]["results"]], [path])
                climate = json.loads(run(["--format=codeclimate"] + args, stdin=stdin)[1])
                self.assertEqual([i["location"]["path"] for i in climate], [path])
        # Without the name the include is looked for in the current directory.
        code, _, err = run(["-"], stdin=text)
        self.assertEqual(code, 1)
        self.assertIn(b"<stdin>:7: error: cannot open 'zones.conf'", err)
        # The unsaved buffer, not the file on disk, is what is shown.
        edited = text.replace(b'"/var/lib/morva"', b'"/var/lib/morva" bad')
        code, _, err = run(["--color=always", "--stdin-filename", "stdin-dir/main.conf", "-"],
                           stdin=edited)
        self.assertEqual(code, 1)
        self.assertIn(b'directory "/var/lib/morva" bad;', strip_colour(err))
        self.assertTrue(strip_colour(err).startswith(b"stdin-dir/main.conf:5: error: "), err)

    def test_paths_relative_to_the_root_directory(self):
        """Under -t DIRECTORY the machine formats give paths inside DIRECTORY;
        text and JSON keep the names the configuration uses."""
        cases = [(["-t", "root", "/etc/morva.conf"], DATA),
                 (["-t", ".", "/etc/morva.conf"], os.path.join(DATA, "root")),
                 (["-t", os.path.join(DATA, "root") + "/", "/etc/morva.conf"], DATA),
                 (["-t", "root", "root/etc/morva.conf"], DATA),
                 # '..' at the top of DIRECTORY stays there, for the file read
                 # as for the path given.
                 (["-t", "root", "/../etc/morva.conf"], DATA)]
        for args, cwd in cases:
            with self.subTest(args=args, cwd=cwd):
                sarif = json.loads(run(["--format=sarif"] + args, cwd=cwd)[1])
                uris = [r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
                        for r in sarif["runs"][0]["results"]]
                self.assertEqual(uris, ["etc/morva/zones.conf"])
                github = run(["--format=github"] + args, cwd=cwd)[1]
                self.assertTrue(github.startswith(b"::error file=etc/morva/zones.conf,line=1,"),
                                github)
                climate = json.loads(run(["--format=codeclimate"] + args, cwd=cwd)[1])
                self.assertEqual([i["location"]["path"] for i in climate],
                                 ["etc/morva/zones.conf"])
                doc = json.loads(run(["--format=json"] + args, cwd=cwd)[1])
                self.assertEqual([d["file"] for d in doc["diagnostics"]],
                                 ["/etc/morva/zones.conf"])
        # A top file outside DIRECTORY keeps its name.
        sarif = json.loads(run(["--format=sarif", "-t", "root", "errors.conf"])[1])
        uris = {r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
                for r in sarif["runs"][0]["results"]}
        self.assertEqual(uris, {"errors.conf", "errors-zones.conf"})

    def test_json_contract(self):
        """The members scripts rely on, in their order, for a check that ran,
        a parse failure and a file that cannot be read."""
        keys = ["format_version", "version", "file", "parsed", "valid", "result",
                "result_text", "error_count", "warning_count", "diagnostics"]
        for conf, parsed, valid in (("errors.conf", True, False), ("warnings.conf", True, True),
                                    ("syntax.conf", False, False),
                                    ("missing.conf", False, False), (EXAMPLE, True, True)):
            with self.subTest(conf=conf):
                code, out, _ = run(["--format=json", conf])
                doc = json.loads(out)
                self.assertEqual(list(doc), keys)
                self.assertEqual(doc["format_version"], "1.0")
                self.assertEqual((doc["parsed"], doc["valid"]), (parsed, valid))
                self.assertEqual(doc["valid"], code == 0)
                levels = [d["level"] for d in doc["diagnostics"]]
                self.assertEqual((doc["error_count"], doc["warning_count"]),
                                 (levels.count("error"), levels.count("warning")))
                for d in doc["diagnostics"]:
                    self.assertEqual(list(d), [k for k in ("file", "line", "column", "level",
                                                          "code", "message", "count")
                                               if k in d])

    def test_documents_validate_against_the_schema(self):
        """Every JSON document the command prints validates against the
        installed schema: the examples, several files, a parse failure, a
        file that cannot be read, standard input, -t, repeated messages."""
        try:
            import jsonschema
        except ImportError:
            self.fail("python3-jsonschema is needed (.ci/run installs it)")
        schema = load_schema()
        jsonschema.Draft202012Validator.check_schema(schema)
        validator = jsonschema.Draft202012Validator(schema)
        examples = [os.path.join(SOURCE_DIR, "examples", e)
                    for e in ("example.conf", "broken.conf", "broken-syntax.conf")]
        runs = [[e] for e in examples] + [
            examples,
            ["errors.conf", "missing.conf"],
            ["syntax.conf"], ["missing.conf"], ["."], ["acl-repeated.conf"],
            ["-t", "root", "/etc/morva.conf"], ["-t", "no-such-dir", "/etc/morva.conf"],
            ["--strict", "warnings.conf"],
            ["--stdin-filename", "stdin-dir/main.conf", "-"],
            ["-z", "zones/broken.conf"], ["-z", "zones/partial.conf"],
            ["-z", "zones/broken.conf", "zones/fixed.conf"],
        ]
        with open(os.path.join(DATA, "stdin-dir", "main.conf"), "rb") as f:
            stdin = f.read()
        for args in runs:
            with self.subTest(args=args):
                _, out, _ = run(["--format=json"] + args, stdin=stdin)
                errors = [e.message for e in validator.iter_errors(json.loads(out))]
                self.assertEqual(errors, [])
        # The schema does refuse what the contract rules out.
        bad = json.loads(run(["--format=json", "errors.conf"])[1])
        bad["diagnostics"][0]["code"] = "Not A Code"
        self.assertFalse(validator.is_valid(bad))
        del bad["valid"]
        self.assertFalse(validator.is_valid(bad))


class ZonesTest(ExpectedOutputMixin, unittest.TestCase):
    """-z: the zone files the server loads, checked after the configuration,
    their messages at their own lines in every format; -j N threads give the
    same output for every N."""

    # (expected file, arguments, standard input, exit status, output stream)
    CASES = [
        ("zones-broken.txt", ["-z", "zones/broken.conf"], None, 1, "stderr"),
        ("zones-broken.json", ["--zones", "--format=json", "zones/broken.conf"], None, 1,
         "stdout"),
        ("zones-broken.sarif", ["-z", "--format=sarif", "zones/broken.conf"], None, 1, "stdout"),
        ("zones-broken.github", ["-z", "--format=github", "zones/broken.conf"], None, 1,
         "stdout"),
        ("zones-broken.codeclimate", ["-z", "--format=codeclimate", "zones/broken.conf"], None,
         1, "stdout"),
        # The same file in two views is checked once; a view's or a zone's
        # masterfile-format overrides the options'.
        ("zones-views.txt", ["-z", "zones/views.conf"], None, 1, "stderr"),
        # Under -t the zone files are read under the root, as includes are.
        ("zones-rooted.txt", ["-z", "-t", "zones/root", "/etc/morva.conf"], None, 1, "stderr"),
        ("zones-rooted.sarif", ["-z", "--format=sarif", "-t", "zones/root", "/etc/morva.conf"],
         None, 1, "stdout"),
        ("zones-rooted.github", ["-z", "--format=github", "-t", "zones/root",
                                 "/etc/morva.conf"], None, 1, "stdout"),
        # What parsed despite a parse error is checked, its zones too.
        ("zones-partial.txt", ["-z", "zones/partial.conf"], None, 1, "stderr"),
        # Standard input under --stdin-filename NAME: zone files from the
        # directory of NAME.
        ("zones-stdin.txt", ["-z", "--stdin-filename", "zones/broken.conf", "-"],
         "zones/broken.conf", 1, "stderr"),
    ]

    def test_outputs(self):
        for name, args, stdin_file, status, stream in self.CASES:
            with self.subTest(name=name):
                shown = self.assertCase(name, args, stdin_file, status, stream)
                if name.endswith(".sarif"):
                    check_sarif(self, json.loads(shown))

    def test_corpus(self):
        """The zone files of tests/data/zone through the command, each named
        by a configuration of its own, all in one run: the legal ones give
        nothing, the mistakes what the zone tests expect of them (the
        configuration's name for the file, its includes read by the
        command)."""
        origins = {"deep-zone.db": "a.b.c.d.example.com", "reverse.db": "2.0.192.in-addr.arpa"}
        for kind, status in (("legal", 0), ("mistakes", 1)):
            with self.subTest(kind), tempfile.TemporaryDirectory() as tmp:
                folder = os.path.join(SOURCE_DIR, "tests", "data", "zone", kind)
                confs = []
                for name in sorted(os.listdir(folder)):
                    if not name.endswith(".db"):
                        continue
                    conf = os.path.join(tmp, name[:-3] + ".conf")
                    with open(conf, "w") as f:
                        f.write('options { directory "%s"; };\n'
                                'zone "%s" { type master; file "%s"; };\n'
                                % (folder, origins.get(name, "example.com"), name))
                    confs.append(conf)
                code, out, err = run(["-z"] + confs)
                self.assertEqual((code, out), (status, b""))
                if kind == "legal":
                    self.assertEqual(err, b"")
                else:
                    self.assertOutput(err, "zones-corpus-mistakes.txt")

    def test_fixed_zone_file_passes(self):
        """The same configuration with the zone file fixed passes, with a hint
        zone too; the slave zone whose copy is not there yet and the raw zone
        give nothing. The zone files are checked only with -z."""
        self.assertEqual(run(["-z", "zones/fixed.conf"]), (0, b"", b""))
        # The hint zone's file (no SOA, as the server takes it) and the
        # master's are read; the slave's missing copy and the raw file not.
        self.assertEqual(run(["-z", "--list-files", "zones/fixed.conf"]),
                         (0, b"zones/fixed.conf\nroot.hints\nfixed.zone\n", b""))
        self.assertEqual(run(["zones/broken.conf"]), (0, b"", b""))
        self.assertEqual(run(["-z", "-p", "zones/fixed.conf"])[0], 0)
        # An error in a zone file stops the prints that follow a clean check.
        self.assertEqual(run(["-z", "-l", "zones/views.conf"])[:2], (1, b""))

    def test_list_files(self):
        """--list-files -z: the configuration's files, then the zone files
        read and the files they include, in the order of the zones, each
        once (not the raw zones' files, nor those that cannot be read)."""
        code, out, _ = run(["-z", "--list-files", "zones/broken.conf", "zones/views.conf"])
        self.assertEqual(code, 1)
        self.assertOutput(out, "zones-list-files.txt")
        self.assertEqual(run(["--list-files", "zones/broken.conf"]),
                         (0, b"zones/broken.conf\n", b""))

    def test_unreadable_zone_file(self):
        """A file the process may not read is an error at the zone's 'file'
        clause with the system's reason; a slave zone's saved copy that
        cannot be read is one too (only a missing one is no fault)."""
        if os.geteuid() == 0:
            self.skipTest("root reads any file")
        with tempfile.TemporaryDirectory() as tmp:
            for name in ("master.zone", "slave.zone"):
                path = os.path.join(tmp, name)
                with open(path, "w") as f:
                    f.write("@ IN SOA ns. host. 1 1 1 1 1\n")
                os.chmod(path, 0)
            with open(os.path.join(tmp, "z.conf"), "w") as f:
                f.write('zone "example.com" { type master; file "master.zone"; };\n'
                        'zone "example.net" { type slave; masters { 192.0.2.1; };\n'
                        '\tfile "slave.zone"; };\n')
            code, out, err = run(["-z", "z.conf"], cwd=tmp)
            self.assertEqual((code, out), (1, b""))
            self.assertEqual(err.decode(),
                             "z.conf:1: error: zone 'example.com': cannot read zone file "
                             "'master.zone': Permission denied\n"
                             "z.conf:3: error: zone 'example.net': cannot read zone file "
                             "'slave.zone': Permission denied\n")

    def test_long_file_name_is_given_whole(self):
        name = "d" * 3000 + ".zone"
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "long.conf"), "w") as f:
                f.write('zone "example.com" { type master; file "%s"; };\n' % name)
            self.assertEqual(run(["-z", "long.conf"], cwd=tmp),
                             (1, b"", ("long.conf:1: error: zone 'example.com': cannot read "
                                       "zone file '%s': File name too long\n" % name).encode()))

    def test_threads_give_the_same_output(self):
        """Many zone files, broken and not, one missing: -j 1, -j 8, a -j
        beyond the limit and the default print the same messages in the same
        order (zone by zone, as the configuration names them) with the same
        status, in text and JSON."""
        with tempfile.TemporaryDirectory() as tmp:
            zones = 60
            with open(os.path.join(tmp, "many.conf"), "w") as conf:
                conf.write('options { directory "z"; };\n')
                os.mkdir(os.path.join(tmp, "z"))
                for i in range(zones):
                    conf.write('zone "z%d.example" { type master; file "z%d.zone"; };\n'
                               % (i, i))
                    if i == zones // 2:
                        continue  # missing
                    with open(os.path.join(tmp, "z", "z%d.zone" % i), "w") as f:
                        f.write("$TTL 60\n@ IN SOA ns1 host 1 1 1 1 1\n@ IN NS ns1\n"
                                "ns1 IN A 192.0.2.1\n")
                        # A different number of lines before the mistake in
                        # each file, so that checks take different times.
                        f.write("".join("h%d IN A 192.0.2.%d\n" % (k, k % 250)
                                        for k in range(i * 7)))
                        if i % 2 == 0:
                            f.write("bad IN A 192.0.2.300\n")
            outputs = {}
            for jobs in (["-j", "1"], ["-j", "8"], ["-j8"], ["-j", "100000"], []):
                for fmt in ("text", "json"):
                    outputs[(tuple(jobs), fmt)] = run(["-z", "--format=" + fmt] + jobs +
                                                      ["many.conf"], cwd=tmp)
            for fmt in ("text", "json"):
                first = outputs[(("-j", "1"), fmt)]
                self.assertEqual(first[0], 1)
                for (jobs, f), got in outputs.items():
                    if f == fmt:
                        self.assertEqual(got, first, jobs)
            self.assertOutput(outputs[(("-j", "1"), "text")][2], "zones-many.txt")


class JobsTest(unittest.TestCase):
    """-j 1 and -j 8 give the same outputs and exit status: on every fixture,
    cut into pieces after every statement (TOLM9_CHECKCONF_PIECE_BYTES=1), and
    on generated configurations of more than a megabyte, parsed in pieces as
    they come, with errors in many pieces; in every format and with -p, -o, -l
    and --list-files."""

    FIXTURE_MODES = ([], ["--format=json"], ["--format=sarif"], ["-p"], ["-p", "--format=json"],
                     ["-o", ""], ["-l"], ["--list-files"])
    GENERATED_MODES = FIXTURE_MODES + (["--format=github"], ["--format=codeclimate"], ["-z"],
                                       ["--strict"])
    # Larger than any configuration: parsed whole, as -j 1 does.
    WHOLE = str(1 << 40)

    def compare(self, cases):
        def both(case):
            args, cwd, pieces = case
            one = run(["-j", "1"] + args, cwd=cwd,
                      env=plain_env(TOLM9_CHECKCONF_PIECE_BYTES=self.WHOLE))
            eight = run(["-j", "8"] + args, cwd=cwd,
                        env=plain_env(TOLM9_CHECKCONF_PIECE_BYTES=pieces))
            return case, one, eight
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            for (args, cwd, _), one, eight in pool.map(both, cases):
                self.assertEqual(one, eight, "%s in %s" % (args, cwd))

    def test_every_fixture(self):
        fixtures = tests_data_files(".conf")
        self.assertGreater(len(fixtures), 50)
        self.compare([(mode + [os.path.basename(path)], os.path.dirname(path), "1")
                      for path in fixtures for mode in self.FIXTURE_MODES])

    def test_generated_configurations_with_errors(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "included.conf"), "w") as f:
                f.write('acl inc { 10.0.0.0/8; };\noptions { port 53; };\n')
            with open(os.path.join(tmp, "zone.db"), "w") as f:
                f.write("$TTL 300\n@ IN SOA ns1 h 1 2 3 4 5\n IN NS ns1\nns1 IN A 192.0.2.1\n")
            names = []
            for n, every in ((20000, 400), (24000, 6000)):
                lines = ['options { directory "%s"; };' % tmp]
                for i in range(n):
                    lines.append('zone "z%d.example" { type master; file "zone.db"; };' % i)
                    if i % every == 7:
                        lines.append('zone "e%d.example" { type master; file "zone.db" };' % i)
                    if i % every == 99:
                        lines.append('frobnicate %d;\ninclude "included.conf";' % i)
                    if i % every == 201:
                        lines.append('zone "z%d.example" { type slave; masters { 10.0.0.300; }; };'
                                     % (i - 1))
                lines.append('options { port 54; };')
                name = "generated-%d.conf" % n
                with open(os.path.join(tmp, name), "w") as f:
                    f.write("\n".join(lines) + "\n")
                self.assertGreater(os.path.getsize(os.path.join(tmp, name)), 1 << 20)
                names.append(name)
            self.compare([(mode + [name], tmp, "") for name in names
                          for mode in self.GENERATED_MODES])
            # Both sides of --diff are parsed on the processors.
            whole = run(["--diff"] + names, cwd=tmp,
                        env=plain_env(TOLM9_CHECKCONF_PIECE_BYTES=self.WHOLE))
            pieces = run(["--diff"] + names, cwd=tmp, env=plain_env())
            self.assertEqual(whole, pieces)
            self.assertNotEqual(whole[2], b"")


class HooksRepository:
    """A scratch directory with a git and pre-commit environment of its own,
    and the hooks of .pre-commit-hooks.yaml as a repository, committed, as
    users see it."""

    BROKEN = b'zone "example.com" {\n\ttype master;\n};\n'
    CLEAN = b'zone "example.com" {\n\ttype master;\n\tfile "example.com.db";\n};\n'

    @classmethod
    def setUpClass(cls):
        cls.pre_commit = shutil.which("pre-commit")
        cls.tmp = tempfile.mkdtemp(prefix="tolm9-pre-commit-")
        cls.env = plain_env(HOME=cls.tmp, PRE_COMMIT_HOME=os.path.join(cls.tmp, "cache"),
                            GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="t",
                            GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t",
                            GIT_COMMITTER_EMAIL="t@example.org",
                            PATH=os.path.dirname(CHECKCONF) + os.pathsep +
                            os.environ.get("PATH", ""))
        # The hooks as a repository of their own, committed, as users see it.
        cls.hooks = os.path.join(cls.tmp, "hooks")
        os.makedirs(cls.hooks)
        shutil.copy(os.path.join(SOURCE_DIR, ".pre-commit-hooks.yaml"), cls.hooks)
        cls.git(cls.hooks, "init", "-q")
        cls.git(cls.hooks, "add", ".pre-commit-hooks.yaml")
        cls.git(cls.hooks, "commit", "-q", "-m", "hooks")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def git(cls, cwd, *args):
        subprocess.run(["git"] + list(args), cwd=cwd, env=cls.env, check=True,
                       capture_output=True)


class PreCommitTest(HooksRepository, unittest.TestCase):
    """The hooks of .pre-commit-hooks.yaml, driven by the real pre-commit
    (try-repo) in a throwaway repository: a broken configuration fails with
    its messages shown, a clean one passes."""

    def repository(self, files):
        """A throwaway repository with 'files' (path -> bytes) staged."""
        repo = tempfile.mkdtemp(dir=self.tmp)
        self.git(repo, "init", "-q")
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(repo, path)), exist_ok=True)
            with open(os.path.join(repo, path), "wb") as f:
                f.write(text)
        self.git(repo, "add", "-A")
        return repo

    def try_repo(self, repo, hook, files=None):
        if self.pre_commit is None:
            self.fail("pre-commit is needed (.ci/run installs it)")
        args = [self.pre_commit, "try-repo", self.hooks, hook]
        args += ["--files"] + files if files else ["--all-files"]
        p = subprocess.run(args, cwd=repo, env=self.env, capture_output=True, timeout=300)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def test_changed_files(self):
        repo = self.repository({"morva.conf": self.BROKEN, "conf/morva.conf": self.CLEAN,
                                "notes.conf": b"not a configuration\n"})
        code, out = self.try_repo(repo, "tolm9-checkconf")
        self.assertEqual(code, 1, out)
        self.assertIn("morva.conf:1: error: zone 'example.com': missing 'file' entry\n", out)
        self.assertNotIn("notes.conf", out)  # not a file the hook takes
        self.assertNotIn("conf/morva.conf", out)  # clean: nothing to say
        code, out = self.try_repo(repo, "tolm9-checkconf", ["conf/morva.conf"])
        self.assertEqual(code, 0, out)
        self.assertRegex(out, r"tolm9-checkconf\.+Passed")

    def test_tree(self):
        files = {"etc/morva.conf": b'include "/etc/morva/zones.conf";\n',
                 "etc/morva/zones.conf": self.BROKEN}
        code, out = self.try_repo(self.repository(files), "tolm9-checkconf-tree")
        self.assertEqual(code, 1, out)
        self.assertIn("/etc/morva/zones.conf:1: error: zone 'example.com': missing 'file' "
                      "entry\n", out)
        files["etc/morva/zones.conf"] = self.CLEAN
        code, out = self.try_repo(self.repository(files), "tolm9-checkconf-tree")
        self.assertEqual(code, 0, out)
        self.assertRegex(out, r"tolm9-checkconf \(tree\)\.+Passed")


class PreCommitRecipeTest(HooksRepository, unittest.TestCase):
    """Each .pre-commit-config.yaml of the README and docs/ci.md, copied
    into a throwaway repository with `pre-commit install`: a commit of a
    clean configuration goes in, a commit that breaks it is refused with its
    message. A remote form is given the hooks' repository and its commit."""

    @staticmethod
    def recipes():
        found = []
        for document in ("README.md", os.path.join("docs", "ci.md")):
            with open(os.path.join(SOURCE_DIR, document)) as f:
                for block in re.findall(r"```yaml\n(.*?)```", f.read(), flags=re.S):
                    if block.startswith("repos:"):
                        found.append((document, block))
        return found

    def commit(self, repo, files):
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(repo, path)), exist_ok=True)
            with open(os.path.join(repo, path), "wb") as f:
                f.write(text)
        self.git(repo, "add", "-A")
        p = subprocess.run(["git", "commit", "-q", "-m", "change"], cwd=repo, env=self.env,
                           capture_output=True, timeout=300)
        return p.returncode, (p.stdout + p.stderr).decode("utf-8", "replace")

    def test_recipes(self):
        if shutil.which("pre-commit") is None:
            self.fail("pre-commit is needed (tools/deps test installs it)")
        recipes = self.recipes()
        self.assertGreaterEqual(len(recipes), 3)
        self.assertIn("README.md", [document for document, _ in recipes])
        head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=self.hooks, env=self.env,
                              check=True, capture_output=True, text=True).stdout.strip()
        for n, (document, config) in enumerate(recipes):
            with self.subTest(document=document, recipe=n):
                if "repo: local" not in config:
                    config = re.sub(r"(?m)^(\s*- repo:).*$", r"\1 " + self.hooks, config)
                    config = re.sub(r"(?m)^(\s*rev:).*$", r"\1 " + head, config)
                repo = tempfile.mkdtemp(dir=self.tmp)
                self.git(repo, "init", "-q")
                p = subprocess.run(["pre-commit", "install"], cwd=repo, env=self.env,
                                   capture_output=True, text=True, timeout=300)
                self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
                tree = "-t ." in config or "tolm9-checkconf-tree" in config
                if tree:
                    zones = "etc/morva/zones.conf"
                    files = {"etc/morva.conf": b'include "/etc/morva/zones.conf";\n'}
                else:
                    zones = "conf/morva.conf"
                    files = {}
                files[".pre-commit-config.yaml"] = config.encode()
                files[zones] = self.CLEAN
                code, out = self.commit(repo, files)
                self.assertEqual(code, 0, out)
                code, out = self.commit(repo, {zones: self.BROKEN})
                self.assertEqual(code, 1, out)
                shown = "/" + zones if tree else zones
                self.assertIn(shown + ":1: error: zone 'example.com': missing 'file' entry\n",
                              out)
                # Refused: the broken text is not in the history.
                log = subprocess.run(["git", "log", "--oneline"], cwd=repo, env=self.env,
                                     capture_output=True, text=True).stdout
                self.assertEqual(len(log.splitlines()), 1)


def exported_names_of_headers(directories):
    """Every name the public headers mark ORU_EXPORT."""
    names = set()
    for directory in directories:
        for header in glob.glob(os.path.join(directory, "**", "*.h"), recursive=True):
            with open(header) as f:
                text = re.sub(r"/\*.*?\*/|//[^\n]*", "", f.read(), flags=re.S)
            for declaration in re.findall(r"\bORU_EXPORT\b([^;]*);", text):
                if declaration.strip().startswith("__attribute__"):
                    continue  # the macro's own definition
                function = re.search(r"(\w+)\s*\(", declaration)
                if function:
                    names.add(function.group(1))
                else:
                    names.add(re.findall(r"\w+", declaration.split("[")[0])[-1])
    return names


def defined_dynamic_symbols(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    names = {line.split()[-1] for line in out.splitlines() if line.strip()}
    # AddressSanitizer gives every exported variable an ODR indicator of its
    # own; that is instrumentation, not interface.
    return {name for name in names if not name.startswith("__odr_asan.")}


class ExportsTest(unittest.TestCase):
    """The shared library exports exactly the names its headers mark."""

    def test_only_public_names_are_exported(self):
        headers = [os.path.join(SOURCE_DIR, "include")] + glob.glob(
            os.path.join(SOURCE_DIR, "platform", "*", "include"))
        wanted = exported_names_of_headers(headers)
        self.assertIn("tolm9_check_morvaconf", wanted)
        self.assertIn("cfg_parse_file", wanted)
        exported = defined_dynamic_symbols(LIBRARY)
        self.assertEqual(sorted(exported - wanted), [], "exported but not public")
        self.assertEqual(sorted(wanted - exported), [], "public but not exported")

    def test_soname(self):
        out = subprocess.run(["readelf", "-d", LIBRARY], check=True, capture_output=True,
                             text=True).stdout
        self.assertIn("Library soname: [libtolm9.so.90]", out)
        self.assertTrue(os.path.realpath(LIBRARY).endswith("libtolm9.so.90.0.2"))


def doc_block(document, language):
    """The first ```LANGUAGE block of a document of the tree (README.md,
    docs/NAME.md)."""
    with open(os.path.join(SOURCE_DIR, document)) as f:
        match = re.search(r"```%s\n(.*?)```" % re.escape(language), f.read(), flags=re.S)
    if match is None:
        raise AssertionError("no ```%s block in %s" % (language, document))
    return match.group(1)


class InstallTest(unittest.TestCase):
    """cmake --install into a temporary prefix; the C program of
    docs/library.md built against it with pkg-config and with its
    CMakeLists.txt, then run: it prints what the command prints."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolm9-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix], check=True,
                       capture_output=True)
        cls.pcfile = glob.glob(os.path.join(cls.prefix, "**", "pkgconfig", "tolm9.pc"),
                               recursive=True)[0]
        cls.libdir = os.path.dirname(os.path.dirname(cls.pcfile))
        cls.source = os.path.join(cls.tmp, "check.c")
        with open(cls.source, "w") as f:
            f.write(doc_block("docs/library.md", "c"))
        cls.flags = ["-fsanitize=address,undefined"] if SANITIZE else []

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def env(self):
        env = plain_env(LD_LIBRARY_PATH=self.libdir)
        env["PKG_CONFIG_PATH"] = os.path.dirname(self.pcfile)
        return env

    def run_program(self, program, conf):
        p = subprocess.run([program, conf], cwd=DATA, capture_output=True, env=self.env(),
                           timeout=60)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def assert_program_works(self, program):
        code, out, err = self.run_program(program, EXAMPLE)
        self.assertEqual((code, err), (0, ""), out)
        # The messages the command prints (each once), then the result; for
        # files whose parse errors were recovered, the check's messages too.
        for conf in ("errors.conf", "syntax.conf", "warnings.conf", "rounds.conf",
                     os.path.join(SOURCE_DIR, "examples", "broken.conf"),
                     os.path.join(SOURCE_DIR, "examples", "broken-syntax.conf")):
            with self.subTest(conf=conf):
                status, _, shown = run([conf])
                code, out, err = self.run_program(program, conf)
                self.assertEqual((code, err), (status, ""))
                lines = out.splitlines()
                self.assertRegex(lines[-1], "^" + re.escape(conf) + r": \w+.* \(libtolm9 ")
                self.assertEqual(list(dict.fromkeys(lines[:-1])),
                                 shown.decode().splitlines())

    def test_layout(self):
        for path in ("bin/tolm9-checkconf", "include/tolm9/tolm9/tolm9.h",
                     "include/tolm9/tolm9/check.h", "include/tolm9/orucfg/cfg.h",
                     "include/tolm9/oru/log.h", "share/man/man1/tolm9-checkconf.1",
                     "share/tolm9/checkconf.schema.json",
                     "share/doc/tolm9-checkconf/README.md",
                     "share/doc/tolm9-checkconf/docs/library.md"):
            self.assertTrue(os.path.exists(os.path.join(self.prefix, path)), path)
        real = os.path.join(self.libdir, "libtolm9.so.90.0.2")
        self.assertTrue(os.path.isfile(real) and not os.path.islink(real))
        self.assertEqual(os.readlink(os.path.join(self.libdir, "libtolm9.so.90")),
                         "libtolm9.so.90.0.2")
        self.assertEqual(os.readlink(os.path.join(self.libdir, "libtolm9.so")), "libtolm9.so.90")
        self.assertTrue(glob.glob(os.path.join(self.libdir, "cmake", "tolm9", "tolm9Config*.cmake")))
        with open(self.pcfile) as f:
            pc = f.read()
        self.assertIn("prefix=" + self.prefix + "\n", pc)
        # Every header of ours that an installed header includes is installed.
        include = os.path.join(self.prefix, "include", "tolm9")
        for header in glob.glob(os.path.join(include, "**", "*.h"), recursive=True):
            with open(header) as f:
                for name in re.findall(r"#\s*include\s*<((?:tolm9|oru|dns|orucfg)/[^>]+)>", f.read()):
                    self.assertTrue(os.path.exists(os.path.join(include, name)), name)

    def test_installed_command_runs_without_help(self):
        env = plain_env()  # no LD_LIBRARY_PATH: the command finds its library
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            configured = re.search(r"^CMAKE_INSTALL_PREFIX:\w+=(.*)$", f.read(), flags=re.M)
        if configured and configured.group(1) == "/usr":
            # Configured for /usr (a distribution's package build): the library
            # goes to a directory the system searches, so the command has no
            # run path, and only an install elsewhere, as here, needs help.
            env["LD_LIBRARY_PATH"] = self.libdir
        command = os.path.join(self.prefix, "bin", "tolm9-checkconf")
        p = subprocess.run([command, EXAMPLE], capture_output=True, env=env)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        p = subprocess.run([command, "-v"], capture_output=True, env=env)
        self.assertEqual(p.stdout, (VERSION + "\n").encode())

    def test_headers_compile_as_strict_c(self):
        p = subprocess.run([CC, "-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                            "-fsyntax-only", "-I" + os.path.join(self.prefix, "include", "tolm9"),
                            "-x", "c", "-"], input=b"#include <tolm9/tolm9.h>\n",
                           capture_output=True)
        self.assertEqual(p.returncode, 0, p.stderr.decode())

    def test_pkg_config_build(self):
        pkg = subprocess.run(["pkg-config", "--cflags", "--libs", "tolm9"], env=self.env(),
                             check=True, capture_output=True, text=True).stdout.split()
        program = os.path.join(self.tmp, "check-pkg-config")
        p = subprocess.run([CC, "-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror"] +
                           self.flags + [self.source, "-o", program] + pkg,
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assert_program_works(program)

    def test_find_package_build(self):
        project = os.path.join(self.tmp, "consumer")
        os.makedirs(project)
        shutil.copy(self.source, project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write(doc_block("docs/library.md", "cmake"))
        build = os.path.join(project, "build")
        flags = " ".join(["-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror"] + self.flags)
        for command in ([CMAKE, "-S", project, "-B", build, "-DCMAKE_PREFIX_PATH=" + self.prefix,
                         "-DCMAKE_C_COMPILER=" + CC, "-DCMAKE_C_FLAGS=" + flags,
                         "-DCMAKE_EXE_LINKER_FLAGS=" + " ".join(self.flags)],
                        [CMAKE, "--build", build]):
            p = subprocess.run(command, capture_output=True, text=True, env=plain_env())
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assert_program_works(os.path.join(build, "check"))


if __name__ == "__main__":
    if UPDATE and os.environ.get("CI"):
        sys.exit(UPDATE_REFUSED)
    if not os.path.exists(CHECKCONF):
        sys.exit("TOLM9_CHECKCONF does not name the built command")
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
