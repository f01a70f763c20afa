#!/usr/bin/env python3
"""Tests of what tolm9-checkconf gives scripts: -p --format=json, -o, -l,
--list-files and --diff.

The command runs on the fixtures of tests/data/cli/ from that directory, as
in cli_test.py, whose helpers it shares; outputs are compared whole with the
files in tests/data/cli/expected/, and the JSON documents are validated
against the JSON Schemas the command installs (python3-jsonschema).
"""

import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import CHECKCONF, DATA, EXAMPLE, SOURCE_DIR, VERSION, ExpectedOutputMixin, run  # noqa: E402

try:
    import jsonschema
except ImportError:  # Debian's python3-jsonschema; .ci/run installs it
    jsonschema = None

SCHEMAS = os.path.join(SOURCE_DIR, "tools", "tolm9-checkconf")

# A view name and a value that would make two lines, drive the terminal (ESC
# and the C1 control U+0085 in UTF-8) or forge another file name; and what
# the line outputs write for them.
FORGING = b"a\nb\x1b[2J\xc2\x85"
FORGING_SHOWN = b"a\\x0ab\\x1b[2J\\xc2\\x85"


def forging_tree(test):
    """A configuration in a temporary directory whose included files have a
    line feed and C1 controls (U+0085, and a byte 0x85 outside UTF-8) in
    their names; returns the directory."""
    d = tempfile.mkdtemp(prefix="tolm9-lines-")
    test.addCleanup(shutil.rmtree, d)
    d = os.fsencode(d)
    os.makedirs(os.path.join(d, b"x\n", b"etc"))
    with open(os.path.join(d, b"x\n", b"etc", b"shadow"), "wb") as f:
        f.write(b'zone "z" { type hint; file "x"; };\n')
    with open(os.path.join(d, b"c1\xc2\x85\x85"), "wb") as f:
        f.write(b'zone "y" { type hint; file "x"; };\n')
    with open(os.path.join(d, b"unread.conf"), "wb") as f:
        f.write(b"options { };\n")
    with open(os.path.join(d, b"top.conf"), "wb") as f:
        f.write(b'view "' + FORGING + b'" {\n\tinclude "x\n/etc/shadow";\n'
                b'\tinclude "c1\xc2\x85\x85";\n};\n'
                b'options { directory "/' + FORGING + b'\t"; };\n')
    return os.fsdecode(d)


def schema(name):
    with open(os.path.join(SCHEMAS, name)) as f:
        return json.load(f)


class SchemaMixin:
    def assertValid(self, document, schema_name):
        if jsonschema is None:
            self.fail("python3-jsonschema is needed (.ci/run installs it)")
        loaded = schema(schema_name)
        validator = jsonschema.validators.validator_for(loaded)
        validator.check_schema(loaded)
        validator(loaded).validate(document)


class JsonPrintTest(ExpectedOutputMixin, SchemaMixin, unittest.TestCase):
    """-p --format=json: the configuration as one JSON document."""

    def test_documents(self):
        for name, path in (("print-simple.json", "simple.conf"),
                           ("print-views.json", "views.conf"),
                           ("print-names.json", "scripts/names.conf")):
            with self.subTest(path=path):
                code, out, err = run(["-p", "--format=json", path])
                self.assertEqual((code, err), (0, b""))
                self.assertOutput(out, name)
                document = json.loads(out)
                self.assertValid(document, "config.schema.json")
                self.assertEqual((document["version"], document["file"]), (VERSION, path))

    def test_every_fixture_that_checks_is_valid(self):
        paths = [EXAMPLE, "secrets.conf", "trust-anchors.conf", "warnings.conf",
                 "scripts/old.conf", "scripts/same.conf"]
        for path in paths:
            with self.subTest(path=path):
                code, out, err = run(["-p", "--format=json", path])
                if code != 0:
                    self.assertEqual(out, b"")
                    continue
                self.assertValid(json.loads(out), "config.schema.json")
                # The messages go to standard error as text, as with -p.
                self.assertEqual(err, run([path])[2])

    def test_hidden_secrets(self):
        secret = b"c2NyaXB0cy10ZXN0LXNlY3JldA=="
        code, shown, _ = run(["-p", "--format=json", "scripts/old.conf"])
        self.assertIn(secret, shown)
        code, hidden, err = run(["-p", "-x", "--format=json", "scripts/old.conf"])
        self.assertEqual((code, err), (0, b""))
        self.assertNotIn(secret, hidden)
        self.assertEqual(json.loads(hidden)["config"]["key"]["ctl-key"]["secret"], "****")

    def test_only_after_a_clean_check(self):
        code, out, err = run(["-p", "--format=json", "errors.conf"])
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, run(["errors.conf"])[2])

    def test_formats_without_a_print(self):
        code, out, err = run(["-p", "--format=sarif", "simple.conf"])
        self.assertEqual((code, out), (2, b""))
        self.assertTrue(err.startswith(b"tolm9-checkconf: option '-p' prints on standard "
                                       b"output, where --format=sarif prints its output\n"))


class ValueAtTest(unittest.TestCase):
    """-o POINTER: one value of the JSON form, printed for shells."""

    # (arguments, standard output, exit status, standard error)
    CASES = [
        (["-o", "/options/directory", EXAMPLE], b"/var/cache/morva\n", 0, b""),
        (["-o/view/internal/zone/example.com/type", EXAMPLE], b"master\n", 0, b""),
        (["-o", "/options/listen-on/0/port", EXAMPLE], b"53\n", 0, b""),
        (["-o", "/options/notify", EXAMPLE], b"true\n", 0, b""),
        (["-o", "/acl/office/value", EXAMPLE],
         b"192.0.2.0/24\n2001:db8:100::/48\nlocalhost\n", 0, b""),
        (["-o", "/zone/example.net/masters", "simple.conf"],
         b'{\n  "addresses": [\n    {\n      "masterselement": "192.0.2.1"\n    }\n  ]\n}\n',
         0, b""),
        (["-o", "/view/server-info/zone/id.server~1CH/file", "views.conf"],
         b"id.server.zone\n", 0, b""),
        (["-o", "/view/outside/zone/0~126.2.0.192.in-addr.arpa/file", "scripts/names.conf"],
         b"classless.zone\n", 0, b""),
        (["-o", "/key/ctl-key/secret", "-x", "scripts/old.conf"], b"****\n", 0, b""),
        (["-o", "/key/ctl-key/secret", "scripts/old.conf"], b"c2NyaXB0cy10ZXN0LXNlY3JldA==\n",
         0, b""),
        (["-o", "/options/dump-file", EXAMPLE], b"", 1,
         b"tolm9-checkconf: no value at '/options/dump-file'\n"),
        (["-o", "options/directory", EXAMPLE], b"", 1,
         b"tolm9-checkconf: no value at 'options/directory'\n"),
        (["-o", "/zone/a\nb", "simple.conf"], b"", 1,
         b"tolm9-checkconf: no value at '/zone/a\\x0ab'\n"),
        (["-q", "-o", "/options/dump-file", EXAMPLE], b"", 1, b""),
        (["-q", "-o", "/options/directory", EXAMPLE], b"", 0, b""),
        # Escapes undone, UTF-8 kept (a byte that is not UTF-8 is U+FFFD in
        # the JSON form), and a string shaped like JSON still a scalar.
        (["-o", "/options/directory", "scripts/quoting.conf"],
         '/var/"q"/b\\s/café \U0001F600 \uFFFD\n'.encode(), 0, b""),
        (["-o", "/options/allow-query", "scripts/quoting.conf"],
         b"we, [ird] {x}\n10.0.0.1\n", 0, b""),
        (["-o", "/acl/we, [ird] {x}/value/0", "scripts/quoting.conf"], b"192.0.2.1\n", 0, b""),
        (["-o", "/acl", "scripts/quoting.conf"],
         b'{\n  "we, [ird] {x}": {\n    "@file": "scripts/quoting.conf",\n    "@line": 2,\n'
         b'    "value": [\n      "192.0.2.1"\n    ]\n  }\n}\n', 0, b""),
        (["-o", "/options/allow-query/5", "scripts/quoting.conf"], b"", 1,
         b"tolm9-checkconf: no value at '/options/allow-query/5'\n"),
    ]

    def test_values(self):
        for args, out, status, err in self.CASES:
            with self.subTest(args=args):
                self.assertEqual(run(args), (status, out, err))

    def test_a_value_is_one_line(self):
        """A line feed, a terminal escape or a C1 control in a value is written
        as \\xNN (a tab too): the value is one line."""
        d = forging_tree(self)
        self.assertEqual(run(["-o", "/options/directory", "top.conf"], cwd=d),
                         (0, b"/" + FORGING_SHOWN + b"\\x09\n", b""))
        self.assertEqual(run(["-o", "/view/" + FORGING.decode() + "/zone/z/type", "top.conf"],
                             cwd=d), (0, b"hint\n", b""))

    def test_whole_document(self):
        code, out, _ = run(["-o", "", "simple.conf"])
        self.assertEqual(code, 0)
        printed = json.loads(run(["-p", "--format=json", "simple.conf"])[1])
        self.assertEqual(json.loads(out), printed["config"])

    def test_only_after_a_clean_check(self):
        code, out, err = run(["-o", "/options", "errors.conf"])
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, run(["errors.conf"])[2])


class ZoneListTest(ExpectedOutputMixin, unittest.TestCase):
    """-l gives names as the name printer does and classes in capitals."""

    def test_names_and_classes(self):
        code, out, err = run(["-l", "scripts/names.conf"])
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, b"Example.COM IN outside master\n"
                              b". IN outside hint\n"
                              b"0/26.2.0.192.in-addr.arpa IN outside master\n"
                              b"ID.Server CH info master\n"
                              b"version.server CH info master\n")


    def test_a_zone_is_one_line(self):
        d = forging_tree(self)
        self.assertEqual(run(["-l", "top.conf"], cwd=d),
                         (0, b"z IN " + FORGING_SHOWN + b" hint\n"
                             b"y IN " + FORGING_SHOWN + b" hint\n", b""))


class ListFilesTest(unittest.TestCase):
    """--list-files: the files read, in order, as the messages name them."""

    def test_a_name_is_one_line_or_ends_with_nul(self):
        """A line feed in a name cannot make it two files: written as \\x0a
        (as the text messages write it), as are C1 controls; with -0 each
        name is as it is, ended by a NUL, and tar archives exactly the files
        read."""
        d = forging_tree(self)
        self.assertEqual(run(["--list-files", "top.conf"], cwd=d),
                         (0, b"top.conf\nx\\x0a/etc/shadow\nc1\\xc2\\x85\\x85\n", b""))
        read = [b"top.conf", b"x\n/etc/shadow", b"c1\xc2\x85\x85"]
        self.assertEqual(run(["--list-files", "-0", "top.conf"], cwd=d),
                         (0, b"".join(name + b"\0" for name in read), b""))
        self.assertEqual(run(["-0", "--list-files", "-"], stdin=b"options { };\n"),
                         (0, b"<stdin>\0", b""))
        archive = os.path.join(d, "read.tar")
        p = subprocess.run(["bash", "-c", '"$0" --list-files -0 top.conf | '
                            'tar --null -T - -cf "$1"', CHECKCONF, archive],
                           cwd=d, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with tarfile.open(archive) as tar:
            names = [os.fsencode(m.name) for m in tar.getmembers() if m.isfile()]
        self.assertEqual(names, read)

    def test_nul_ended_only_with_list_files(self):
        for args in (["-0", "simple.conf"], ["-0", "-l", "simple.conf"]):
            with self.subTest(args=args):
                self.assertEqual(run(args), (2, b"", b"tolm9-checkconf: option '-0' is only "
                                         b"meaningful with '--list-files'\n"
                                         b"usage: tolm9-checkconf [OPTION...] [FILE...]; "
                                         b"'tolm9-checkconf --help' lists the options\n"))

    def test_files(self):
        self.assertEqual(run(["--list-files", "scripts/same.conf"]),
                         (0, b"scripts/same.conf\nscripts/same-zones.conf\n", b""))
        self.assertEqual(run(["--list-files", "-"], stdin=b"options { };\n"),
                         (0, b"<stdin>\n", b""))

    def test_after_a_parse_even_when_the_check_fails(self):
        code, out, err = run(["--list-files", "-t", "root", "/etc/morva.conf"])
        self.assertEqual((code, out), (1, b"/etc/morva.conf\n/etc/morva/zones.conf\n"))
        self.assertEqual(err, run(["-t", "root", "/etc/morva.conf"])[2])

    def test_nothing_when_the_parse_fails(self):
        code, out, err = run(["--list-files", "syntax.conf"])
        self.assertEqual((code, out), (1, b""))
        self.assertNotEqual(err, b"")


class DiffTest(ExpectedOutputMixin, SchemaMixin, unittest.TestCase):
    """--diff OLD NEW: what changes as the server sees it."""

    def test_no_difference(self):
        for new in ("scripts/old.conf", "scripts/same.conf"):
            for fmt in ([], ["--format=json"]):
                with self.subTest(new=new, format=fmt):
                    code, out, err = run(["--diff", "scripts/old.conf", new] + fmt)
                    self.assertEqual((code, err), (0, b""))
                    if fmt:
                        document = json.loads(out)
                        self.assertValid(document, "diff.schema.json")
                        self.assertEqual((document["equal"], document["changes"]), (True, []))
                    else:
                        self.assertEqual(out, b"")

    def test_differences(self):
        for name, new in (("diff-changed", "scripts/changed.conf"),
                          ("diff-lists", "scripts/reordered-lists.conf")):
            with self.subTest(new=new):
                code, out, err = run(["--diff", "scripts/old.conf", new])
                self.assertEqual((code, err), (1, b""))
                self.assertOutput(out, name + ".txt")
                code, js, err = run(["--diff", "--format=json", "scripts/old.conf", new])
                self.assertEqual((code, err), (1, b""))
                self.assertOutput(js, name + ".json")
                document = json.loads(js)
                self.assertValid(document, "diff.schema.json")
                self.assertEqual(document["equal"], False)
                self.assertEqual(len(document["changes"]), len(out.splitlines()))
        # Each difference once, whichever way round.
        code, out, _ = run(["--diff", "scripts/changed.conf", "scripts/old.conf"])
        self.assertEqual(out, b"+ zone old.example (view _default, master)\n"
                              b"- zone example.org (view _default)\n"
                              b"~ options: recursion yes -> no\n"
                              b'~ zone example.com (view _default): file '
                              b'"db.example.com.signed" -> "db.example.com"\n')

    def test_docs_show_what_the_command_prints(self):
        with open(os.path.join(SOURCE_DIR, "docs", "deployment.md"), "rb") as f:
            doc = f.read()
        _, out, _ = run(["--diff", "scripts/old.conf", "scripts/changed.conf"])
        self.assertIn(out, doc)

    def test_views(self):
        code, out, err = run(["--diff", "views.conf", "scripts/names.conf"])
        self.assertEqual((code, err), (1, b""))
        self.assertOutput(out, "diff-views.txt")

    def test_standard_input(self):
        with open(os.path.join(DATA, "scripts", "changed.conf"), "rb") as f:
            text = f.read()
        code, out, err = run(["--diff", "scripts/old.conf", "-"], stdin=text)
        self.assertEqual((code, err), (1, b""))
        self.assertEqual(out, run(["--diff", "scripts/old.conf", "scripts/changed.conf"])[1])

    def test_under_a_root(self):
        # -t takes both files, and their absolute includes, under the tree.
        tree = ["-t", "scripts/tree"]
        code, out, err = run(["--diff"] + tree + ["/etc/old.conf", "/etc/new.conf"])
        self.assertEqual((code, err), (1, b""))
        self.assertEqual(out, b"+ zone new.example (view _default, master)\n"
                              b"~ options: + recursion no\n")
        code, js, err = run(["--diff", "--format=json"] + tree + ["/etc/old.conf", "/etc/new.conf"])
        self.assertEqual((code, err), (1, b""))
        document = json.loads(js)
        self.assertValid(document, "diff.schema.json")
        self.assertEqual((document["old"], document["new"]), ("/etc/old.conf", "/etc/new.conf"))
        self.assertEqual([(c["change"], c["new_file"], c["new_line"]) for c in document["changes"]],
                         [("added", "/etc/new.conf", 4), ("added", "/etc/new.conf", 2)])
        self.assertEqual(run(["--diff"] + tree + ["/etc/old.conf", "/etc/old.conf"]),
                         (0, b"", b""))
        # A side that does not check under the tree: its messages, as the
        # check under the tree gives them, and status 2.
        for new in ("/etc/broken.conf", "/etc/none.conf"):
            with self.subTest(new=new):
                code, out, err = run(["--diff"] + tree + ["/etc/old.conf", new])
                self.assertEqual((code, out), (2, b""))
                self.assertEqual(err, run(tree + [new])[2])
                self.assertNotEqual(err, b"")

    def test_a_file_that_does_not_check(self):
        for old, new in (("errors.conf", "scripts/old.conf"), ("scripts/old.conf", "syntax.conf"),
                         ("scripts/old.conf", "missing.conf")):
            with self.subTest(old=old, new=new):
                bad = old if old != "scripts/old.conf" else new
                code, out, err = run(["--diff", old, new])
                self.assertEqual((code, out), (2, b""))
                self.assertEqual(err, run([bad])[2])
                code, out, _ = run(["--diff", "--format=json", old, new])
                self.assertEqual((code, out), (2, b""))

    def test_quiet(self):
        self.assertEqual(run(["-q", "--diff", "scripts/old.conf", "scripts/changed.conf"]),
                         (1, b"", b""))
        self.assertEqual(run(["-q", "--diff", "scripts/old.conf", "scripts/same.conf"]),
                         (0, b"", b""))

    USAGE_ERRORS = [
        (["--diff", "scripts/old.conf"], b"option '--diff' needs two files: OLD NEW"),
        (["--diff", "a", "b", "c"], b"option '--diff' needs two files: OLD NEW"),
        (["--diff", "-p", "a", "b"], b"option '-p' cannot be combined with '--diff'"),
        (["--diff", "--format=sarif", "a", "b"], b"--diff prints no sarif (text or json)"),
        (["--diff", "-", "-"], b"standard input ('-') may be given only once"),
        (["-p", "-o", "/x", EXAMPLE], b"options '-p' and '-o' cannot be combined"),
        (["-l", "--list-files", EXAMPLE], b"options '-l' and '--list-files' cannot be combined"),
        (["-o"], b"option '-o' needs a JSON pointer"),
        (["-x", "-l", EXAMPLE], b"option '-x' is only meaningful with '-p' or '-o'"),
        (["--list-files", "--format=json", EXAMPLE],
         b"option '--list-files' prints on standard output, where --format=json prints its "
         b"output"),
    ]

    def test_usage_errors(self):
        for args, message in self.USAGE_ERRORS:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual((code, out), (2, b""))
                self.assertTrue(err.startswith(b"tolm9-checkconf: " + message + b"\n"), err)


if __name__ == "__main__":
    if not os.path.exists(CHECKCONF):
        sys.exit("TOLM9_CHECKCONF does not name the built command")
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
