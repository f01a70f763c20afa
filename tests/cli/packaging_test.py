#!/usr/bin/env python3
"""Tests of how tolm9 is built, installed and packaged: configuring without
the test frameworks, the functions of the installed headers, the bash
completion and the Debian packages.

ctest runs one group (a TestCase class) per entry, with the environment that
tests/cli/CMakeLists.txt sets (the same as for cli_test.py).
"""

import fnmatch
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from cli_test import (BUILD_DIR, CC, CHECKCONF, CMAKE, DATA, EXAMPLE, LIBRARY, SANITIZE,
                      SOURCE_DIR, ExpectedOutputMixin, plain_env)

HERE = os.path.dirname(os.path.abspath(__file__))
# Set to test an installation made elsewhere (the Debian packages: /usr)
# instead of installing the build tree into a temporary prefix.
INSTALLED_PREFIX = os.environ.get("TOLM9_INSTALLED_PREFIX", "")


def declared_names(include_dir):
    """Every function and variable the headers under include_dir declare, with
    the header that declares it. Types, macros and definitions in braces are
    left out."""
    names = {}
    for header in sorted(glob.glob(os.path.join(include_dir, "**", "*.h"), recursive=True)):
        with open(header) as f:
            text = f.read()
        text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)
        text = re.sub(r"\\\n", " ", text)
        text = re.sub(r"^[ \t]*#.*$", " ", text, flags=re.M)
        text = re.sub(r"\bORU_(BEGIN|END)_DECLS\b", " ", text)
        outside, depth = [], 0
        for c in text:
            if c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
            elif depth == 0:
                outside.append(c)
        for statement in "".join(outside).split(";"):
            statement = re.sub(r"\bORU_PRINTF\s*\([^)]*\)", " ", " ".join(statement.split()))
            if not statement or statement.startswith(("typedef ", "static ")):
                continue
            function = re.match(r"[^(]*?(\w+)\s*\(", statement)
            name = function.group(1) if function else re.findall(
                r"\w+", statement.split("[")[0].split("=")[0])[-1]
            names[name] = os.path.relpath(header, include_dir)
    return names


class BuildTest(unittest.TestCase):
    """Without GoogleTest (or Google Benchmark) the tree still configures, with
    one notice each, and `make test` stops before building, naming the Debian
    package to install."""

    def test_configure_without_test_frameworks(self):
        build = tempfile.mkdtemp(prefix="tolm9-no-gtest-")
        self.addCleanup(shutil.rmtree, build, ignore_errors=True)
        p = subprocess.run([CMAKE, "-S", SOURCE_DIR, "-B", build, "-DTOLM9_BENCH=ON",
                            "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                            "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
                           capture_output=True, text=True, env=plain_env())
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        notices = [line for line in (p.stdout + p.stderr).splitlines() if "not found" in line]
        self.assertEqual(notices, [
            "-- GoogleTest not found: the tests are not built (Debian package: libgtest-dev)",
            "-- Google Benchmark not found: the benchmark programs are not built"
            " (Debian package: libbenchmark-dev)"])

        p = subprocess.run(["make", "-s", "-C", SOURCE_DIR, "test", "BUILD=" + build],
                           capture_output=True, text=True, env=plain_env())
        self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
        self.assertIn("make: the tests need GoogleTest, which is not installed; install the"
                      " Debian package: libgtest-dev\n  sudo apt-get install libgtest-dev\n",
                      p.stderr)
        # It stopped before building anything.
        self.assertFalse(os.path.exists(os.path.join(build, "lib", "libtolm9.so")))


DEPS = os.path.join(SOURCE_DIR, "tools", "deps")

# Stand-ins for the package tools, on PATH before the real ones: dpkg-query
# says the packages of $FAKE_MISSING are not installed; apt-get records its
# arguments (and DEBIAN_FRONTEND) in $FAKE_LOG and exits $FAKE_APT_STATUS;
# sudo works when $FAKE_SUDO is "ok"; id -u prints $FAKE_UID.
FAKE_TOOLS = {
    "dpkg-query": """#!/bin/sh
for p; do :; done
case " $FAKE_MISSING " in
*" $p "*) echo "dpkg-query: no packages found matching $p" >&2; exit 1 ;;
esac
printf 'install ok installed'
""",
    "apt-get": """#!/bin/sh
echo "DEBIAN_FRONTEND=$DEBIAN_FRONTEND apt-get $*" >>"$FAKE_LOG"
exit "${FAKE_APT_STATUS:-0}"
""",
    "apt-cache": """#!/bin/sh
echo "  Candidate: 1.0"
""",
    "sudo": """#!/bin/sh
[ "$FAKE_SUDO" = ok ] || { echo "sudo: a password is required" >&2; exit 1; }
[ "$1" = -n ] || exit 1
shift
echo "sudo $*" >>"$FAKE_LOG"
exec "$@"
""",
    "id": """#!/bin/sh
echo "$FAKE_UID"
""",
}


class DepsTest(unittest.TestCase):
    """tools/deps, with stand-ins for dpkg-query, apt-get, sudo and id: it
    installs what is missing as root or through sudo -n, and otherwise stops
    with the apt-get line and status 2, before make runs CMake."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolm9-deps-")
        cls.bin = os.path.join(cls.tmp, "bin")
        os.makedirs(cls.bin)
        for name, text in FAKE_TOOLS.items():
            path = os.path.join(cls.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_deps(self, args, missing, uid="1000", sudo="no", apt_status="0", command=None):
        log = os.path.join(self.tmp, "log")
        if os.path.exists(log):
            os.remove(log)
        env = plain_env(PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                        FAKE_MISSING=" ".join(missing), FAKE_UID=uid, FAKE_SUDO=sudo,
                        FAKE_APT_STATUS=apt_status, FAKE_LOG=log)
        env.pop("MAKEFLAGS", None)
        env.pop("DEBIAN_FRONTEND", None)
        p = subprocess.run(command or [DEPS] + args, cwd=SOURCE_DIR, capture_output=True,
                           text=True, env=env, timeout=600)
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = f.read().splitlines()
        return p.returncode, p.stdout, p.stderr, calls

    def listed(self, target):
        return subprocess.run([DEPS, "--list", target], check=True, capture_output=True,
                              text=True).stdout.split()

    def test_lists(self):
        run, test, deb, ci = (self.listed(t) for t in ("run", "test", "deb", "ci"))
        for package in ("build-essential", "cmake", "nlohmann-json3-dev", "libknot-dev"):
            self.assertIn(package, run)
        for package in ("libgtest-dev", "python3-jsonschema", "pre-commit", "neovim",
                        "bash-completion"):
            self.assertIn(package, test)
        self.assertLessEqual(set(run), set(test))
        self.assertLessEqual(set(test) | {"debhelper", "lintian"}, set(deb))
        self.assertLessEqual(set(deb) | set(self.listed("fuzz")) | set(self.listed("bench")),
                             set(ci))
        # What the package build and its installed test need is in the list
        # of make deb.
        with open(os.path.join(SOURCE_DIR, "debian", "control")) as f:
            control = f.read()
        build_depends = re.search(r"^Build-Depends:(.*?)^\S", control, flags=re.M | re.S)
        named = re.findall(r"(?:^|,)\s*([a-z0-9][a-z0-9.+-]*)", build_depends.group(1))
        with open(os.path.join(SOURCE_DIR, "debian", "tests", "control")) as f:
            tests_depends = re.search(r"^Depends:(.*)$", f.read(), flags=re.M).group(1)
        named += re.findall(r"([a-z0-9][a-z0-9.+-]*)", tests_depends)
        ours = {"libtolm9-dev", "tolm9-checkconf", "debhelper-compat"}
        self.assertEqual(sorted(set(named) - ours - set(deb)), [])
        # docs/building.md names every package.
        with open(os.path.join(SOURCE_DIR, "docs", "building.md")) as f:
            documented = re.findall(r"[a-z0-9][a-z0-9.+-]+", f.read())
        self.assertEqual([p for p in ci if p not in documented], [])
        p = subprocess.run([DEPS, "nosuch"], capture_output=True, text=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn("unknown target 'nosuch'", p.stderr)

    def test_nothing_missing(self):
        self.assertEqual(self.run_deps(["test"], []), (0, "", "", []))

    def test_installs_or_stops(self):
        missing = ["nlohmann-json3-dev", "python3-jsonschema"]
        install = ("DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
                   "--no-install-recommends " + " ".join(missing))
        line = "  apt-get install --no-install-recommends " + " ".join(missing) + "\n"
        # (uid, sudo, apt-get's status, status, the calls made besides updates)
        cases = [
            ("0", "no", "0", 0, [install]),
            ("1000", "ok", "0", 0, ["sudo true", "sudo env DEBIAN_FRONTEND=noninteractive apt-get install "
                                     "-y -q --no-install-recommends " + " ".join(missing),
                                     install]),
            ("1000", "no", "0", 2, []),
            ("0", "no", "100", 2, [install]),
        ]
        for uid, sudo, apt_status, status, calls in cases:
            with self.subTest(uid=uid, sudo=sudo, apt_status=apt_status):
                code, out, err, made = self.run_deps(["test"], missing, uid=uid, sudo=sudo,
                                                     apt_status=apt_status)
                self.assertEqual(code, status, err)
                self.assertEqual(out, "")
                # An update, when one is made, comes before the install.
                installs = [c for c in made if " update " not in c + " "]
                self.assertEqual(installs[:len(calls)], calls, made)
                if status == 2:
                    self.assertIn(line, err)
                    self.assertIn(" ".join(missing), err.splitlines()[0])

    def test_make_stops_before_cmake(self):
        # No cmake trace, no build directory: only the packages to install.
        for target, missing in (("run", "nlohmann-json3-dev"), ("test", "python3-jsonschema"),
                                ("deb", "lintian")):
            with self.subTest(target=target):
                out_dir = os.path.join(self.tmp, "make-" + target)
                code, out, err, calls = self.run_deps(
                    [], [missing], command=["make", "-s", "-C", SOURCE_DIR, target,
                                            "BUILD=" + out_dir, "DEB_DIR=" + out_dir])
                self.assertEqual((code, calls), (2, []), out + err)
                self.assertIn("  apt-get install --no-install-recommends %s\n" % missing, err)
                self.assertNotIn("CMake", out + err)
                self.assertFalse(os.path.exists(out_dir))

    def test_make_run_installs_then_checks_the_examples(self):
        code, out, err, calls = self.run_deps(
            [], ["nlohmann-json3-dev"], uid="0",
            command=["make", "-s", "-C", SOURCE_DIR, "run", "BUILD=" + BUILD_DIR])
        self.assertEqual(code, 0, out + err)
        self.assertIn("DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
                      "--no-install-recommends nlohmann-json3-dev", calls)
        self.assertIn("examples/example.conf: exit 0\n", out)
        # Where the command is, how to put it on PATH, how to install it.
        self.assertIn("tolm9-checkconf is built: %s\n" % CHECKCONF, out)
        self.assertIn('export PATH="%s:$PATH"\n' % os.path.dirname(CHECKCONF), out)
        self.assertIn("sudo cmake --install %s\n" % BUILD_DIR, out)
        self.assertIn("make deb && sudo dpkg -i build-deb/*.deb\n", out)


COMPLETION = os.path.join(SOURCE_DIR, "tools", "tolm9-checkconf", "completion.bash")


BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
DEFAULT_WORDBREAKS = " \t\n\"'><=;|&(:"


def complete(command, line, cwd, completion=COMPLETION, wordbreaks=DEFAULT_WORDBREAKS):
    """What the completion offers, sorted, for 'command' followed by 'line'
    with the cursor at its end, as bash calls it on a TAB with bash-completion
    loaded: COMP_LINE and COMP_POINT, and COMP_WORDS split where bash splits
    them (at blanks, and at '=' when COMP_WORDBREAKS holds it)."""
    if not os.path.exists(BASH_COMPLETION):
        raise AssertionError("bash-completion is needed (tools/deps test installs it)")
    text = command + " " + line
    words = []
    for blank_separated in re.split(r"[ \t]+", text):
        if "=" in wordbreaks:
            words += [w for w in re.split(r"(=)", blank_separated) if w]
        elif blank_separated:
            words.append(blank_separated)
    if not text or text[-1] in " \t" or not words:
        words.append("")
    script = ('source "$1"\n'
              'source "$2"\n'
              'COMP_WORDBREAKS=$3\n'
              'COMP_LINE=$4\n'
              'COMP_POINT=${#COMP_LINE}\n'
              'shift 4\n'
              'COMP_WORDS=("$@")\n'
              'COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
              '_tolm9_checkconf "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" '
              '"${COMP_WORDS[COMP_CWORD-1]}"\n'
              'printf "%s\\n" "${COMPREPLY[@]}"\n')
    p = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", BASH_COMPLETION,
                        completion, wordbreaks, text] + words,
                       cwd=cwd, capture_output=True, text=True, env=plain_env(), timeout=60)
    if p.returncode != 0 or p.stderr:
        raise AssertionError("completion failed: %r" % p.stderr)
    return sorted(line for line in p.stdout.splitlines() if line)


class CompletionTest(unittest.TestCase):
    """The bash completion, driven through bash as on a TAB: COMP_WORDS,
    COMP_CWORD and the function that `complete -p` names."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolm9-completion-")
        for d in ("zones", "keys.d"):
            os.makedirs(os.path.join(cls.tmp, d))
        for f in ("morva.conf", "views.conf", "notes.txt", "zones/a.conf"):
            open(os.path.join(cls.tmp, f), "w").close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_registered_for_the_command(self):
        p = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                            'source "$0" && source "$1" && complete -p tolm9-checkconf',
                            BASH_COMPLETION, COMPLETION], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (0, "complete -F _tolm9_checkconf tolm9-checkconf\n", ""))

    def test_options_are_those_of_the_help(self):
        help_text = subprocess.run([CHECKCONF, "--help"], capture_output=True, text=True).stdout
        listed = set()
        for names in re.findall(r"^  (-[^ ,]+(?:, -[^ ,]+)?)", help_text, flags=re.M):
            for name in names.split(", "):
                listed.add(name.split("=")[0] + "=" if "=" in name else name)
        offered = complete(CHECKCONF, "-", self.tmp)
        self.assertEqual(offered, sorted(listed))
        for option in ("-t", "-q", "--format=", "--color=", "-p", "-x", "-l", "-0",
                       "--list-files", "-v", "--version", "-h", "--help"):
            self.assertIn(option, offered)

    def test_offered_values_are_accepted(self):
        for option, at_least in (("--format", {"text", "json", "sarif"}),
                                 ("--color", {"auto", "always", "never"})):
            with self.subTest(option=option):
                offered = complete(CHECKCONF, option + "=", self.tmp)
                self.assertLessEqual(at_least, set(offered))
                for value in offered:
                    p = subprocess.run([CHECKCONF, "%s=%s" % (option, value), EXAMPLE],
                                       capture_output=True, env=plain_env(), timeout=60)
                    self.assertEqual(p.returncode, 0, (value, p.stderr))

    ALL = ["keys.d", "morva.conf", "notes.txt", "views.conf", "zones"]
    CONF = ["keys.d", "morva.conf", "views.conf", "zones"]
    # (the line after the command, what is offered)
    CASES = [
        ("--f", ["--format="]),
        ("--col", ["--color="]),
        ("--format=j", ["json"]),
        ("--format=x", []),
        ("--color=a", ["always", "auto"]),
        ("-q --format=s", ["sarif"]),
        ("--format j", ["json"]),
        ("--color ", ["always", "auto", "never"]),
        ("-t ", ["keys.d", "zones"]),
        ("-t z", ["zones"]),
        ("-t zones -p ", CONF),
        ("", CONF),
        ("v", ["views.conf"]),
        ("zones/", ["zones/a.conf"]),
        ("-q m", ["morva.conf"]),
        ("--nosuch", []),
        # Both files of --diff, whatever their names; then configurations.
        ("--diff ", ALL),
        ("--diff n", ["notes.txt"]),
        ("--diff morva.conf ", ALL),
        ("--diff morva.conf n", ["notes.txt"]),
        ("--diff morva.conf notes.txt ", CONF),
        ("-q --diff morva.conf ", ALL),
        ("--stdin-filename ", ALL),
        ("--stdin-filename n", ["notes.txt"]),
        ("--stdin-filename=n", ["notes.txt"]),
        ("--stdin-filename zones/a.conf ", CONF),
        ("-o ", []),
        # -j takes a number, not a file; -z takes nothing.
        ("-j ", []),
        ("-j 4 ", CONF),
        ("-z ", CONF),
        ("--zo", ["--zones"]),
    ]

    def test_cases(self):
        for line, offered in self.CASES:
            with self.subTest(line=line):
                self.assertEqual(complete(CHECKCONF, line, self.tmp), offered)

    def test_word_breaks_without_equals(self):
        # With '=' out of COMP_WORDBREAKS the word is completed whole.
        for line, offered in (("--format=j", ["--format=json"]),
                              ("--color=", ["--color=always", "--color=auto", "--color=never"])):
            with self.subTest(line=line):
                self.assertEqual(complete(CHECKCONF, line, self.tmp,
                                          wordbreaks=" \t\n\"'><;|&(:"), offered)

    # A help of the forms other options take: a value table under
    # --NAME=VALUE instead of a list in the synopsis, FILE and NAME arguments.
    FAKE_HELP = """usage: tolm9-checkconf [-q] [--format=FORMAT] [-o FILE] [FILE...]
       tolm9-checkconf --list-codes

  FILE            the configuration
  -q              print nothing
  --format=FORMAT how to report:
                    text          lines on standard error
                    github        workflow commands
                    code-climate  a code quality report
  -o FILE         write the report to FILE
  --stdin-filename NAME
                  the name standard input's messages carry
  -d, --dir DIR   a directory
  --list-codes    print every message code
"""
    FAKE_CASES = [
        ("-", ["--dir", "--format=", "--list-codes", "--stdin-filename", "-d", "-o", "-q"]),
        ("--format=", ["code-climate", "github", "text"]),
        ("-o ", ["keys.d", "morva.conf", "notes.txt", "views.conf", "zones"]),
        ("--stdin-filename ", ["keys.d", "morva.conf", "notes.txt", "views.conf", "zones"]),
        ("-d ", ["keys.d", "zones"]),
        ("--dir ", ["keys.d", "zones"]),
    ]

    def test_forms_of_other_options(self):
        bin_dir = tempfile.mkdtemp(prefix="tolm9-fake-bin-")
        self.addCleanup(shutil.rmtree, bin_dir, ignore_errors=True)
        fake = os.path.join(bin_dir, "tolm9-checkconf")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\ncat <<'EOF'\n%sEOF\n" % self.FAKE_HELP)
        os.chmod(fake, 0o755)
        for line, offered in self.FAKE_CASES:
            with self.subTest(line=line):
                self.assertEqual(complete(fake, line, self.tmp), offered)


class InstalledApiTest(ExpectedOutputMixin, unittest.TestCase):
    """A C program that calls every function and reads every variable the
    installed headers declare links against the installed library, and each
    call gives what its header says."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolm9-api-")
        cls.env = plain_env()
        if INSTALLED_PREFIX:
            cls.prefix = INSTALLED_PREFIX
        else:
            cls.prefix = os.path.join(cls.tmp, "prefix")
            subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix], check=True,
                           capture_output=True)
            pcfile = glob.glob(os.path.join(cls.prefix, "**", "pkgconfig", "tolm9.pc"),
                               recursive=True)[0]
            cls.env["PKG_CONFIG_PATH"] = os.path.dirname(pcfile)
            cls.env["LD_LIBRARY_PATH"] = os.path.dirname(os.path.dirname(pcfile))
        cls.include = os.path.join(cls.prefix, "include", "tolm9")
        cls.source = os.path.join(HERE, "installed_api.c")
        cls.flags = ["-fsanitize=address,undefined"] if SANITIZE else []
        def pkg_config(what):
            return subprocess.run(["pkg-config", what, "tolm9"], env=cls.env, check=True,
                                  capture_output=True, text=True).stdout.split()
        # Compile with the flags alone and link with the libraries alone:
        # clang refuses linker inputs on a compile-only step under -Werror.
        cflags, libs = pkg_config("--cflags"), pkg_config("--libs")
        cls.object = os.path.join(cls.tmp, "installed_api.o")
        cls.program = os.path.join(cls.tmp, "installed_api")
        strict = ["-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror"] + cls.flags
        cls.compiled = subprocess.run([CC] + strict + ["-c", cls.source, "-o", cls.object] + cflags,
                                      capture_output=True, text=True)
        cls.linked = subprocess.run([CC] + cls.flags + [cls.object, "-o", cls.program] + libs,
                                    capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_program_uses_every_declared_name(self):
        self.assertEqual(self.compiled.returncode, 0, self.compiled.stderr)
        declared = declared_names(self.include)
        self.assertIn("oru_log_write", declared)
        self.assertIn("tolm9_version", declared)
        out = subprocess.run(["nm", "--undefined-only", self.object], check=True,
                             capture_output=True, text=True).stdout
        used = {line.split()[-1] for line in out.splitlines() if line.strip()}
        unused = sorted("%s (%s)" % (name, header) for name, header in declared.items()
                        if name not in used)
        self.assertEqual(unused, [], "declared by the installed headers, not used by "
                         "installed_api.c: call each one there")

    def test_completion_is_installed(self):
        installed = os.path.join(self.prefix, "share", "bash-completion", "completions",
                                 "tolm9-checkconf")
        with open(installed) as f, open(COMPLETION) as g:
            self.assertEqual(f.read(), g.read())

    def test_program_links_and_runs(self):
        self.assertEqual(self.compiled.returncode, 0, self.compiled.stderr)
        # An unexported name shows here as an undefined reference.
        self.assertEqual(self.linked.returncode, 0, self.linked.stderr)
        p = subprocess.run([self.program, EXAMPLE], cwd=DATA, capture_output=True,
                           env=self.env, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertOutput(p.stdout, "installed_api.out")


class ManPageTest(unittest.TestCase):
    """The man page as groff renders it: JSON keeps its quotes, without a
    warning, and it names the documents that are installed beside it."""

    def render(self):
        groff = shutil.which("groff")
        if groff is None:
            self.fail("groff is needed to render the man page (Debian package groff-base)")
        p = subprocess.run([groff, "-man", "-Tutf8", "-P-cbou", "-ww", "-rLL=200n",
                            os.path.join(SOURCE_DIR, "docs", "tolm9-checkconf.1")],
                           capture_output=True, text=True, env=plain_env(LC_ALL="C.UTF-8"))
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        # As words, without the line breaks and hyphenation of the layout.
        return " ".join(re.sub("\u2010\n\\s*", "", p.stdout).split())

    def test_json_keeps_its_quotes(self):
        text = self.render()
        for shown in ('{"format_version", "version", "valid", "results": [...]}',
                      '"format_version": "1.0",', '{"port": 53, "acl": ["any"]}',
                      '{"key": NAME}', '"****"'):
            self.assertTrue(shown in text, shown)

    def test_see_also_names_installed_documents(self):
        text = self.render()
        see_also = text[text.index("SEE ALSO"):]
        self.assertTrue("/usr/share/doc/tolm9-checkconf/README.md" in see_also, see_also)
        for name in re.findall(r"\b([a-z-]+\.md)\b", see_also):
            path = "README.md" if name == "README.md" else os.path.join("docs", name)
            self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, path)), name)


class DebianTest(unittest.TestCase):
    """What the Debian package build checks, checked in the tree's own build so
    that a change shows at once: the symbols file lists exactly the library's
    exports, and each installed file goes to exactly one package."""

    DEBIAN = os.path.join(SOURCE_DIR, "debian")

    def test_symbols_file_lists_the_exports(self):
        p = subprocess.run([os.path.join(self.DEBIAN, "update-symbols"), "--check", LIBRARY],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_every_installed_file_goes_to_one_package(self):
        tmp = tempfile.mkdtemp(prefix="tolm9-deb-install-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        prefix = os.path.join(tmp, "usr")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix], check=True,
                       capture_output=True)
        libdir = os.path.relpath(os.path.dirname(os.path.realpath(glob.glob(
            os.path.join(prefix, "**", "libtolm9.so"), recursive=True)[0])), tmp)
        installed = sorted(os.path.relpath(os.path.join(d, f), tmp)
                           for d, _, files in os.walk(prefix) for f in files)
        claims = {}
        for install in sorted(glob.glob(os.path.join(self.DEBIAN, "*.install"))):
            package = os.path.basename(install)[:-len(".install")]
            with open(install) as f:
                patterns = [line.split()[0].replace("usr/lib/${DEB_HOST_MULTIARCH}", libdir)
                            for line in f if line.strip() and not line.startswith("#")]
            for path in installed:
                if any(fnmatch.fnmatch(path, pattern) or path.startswith(pattern + "/")
                       for pattern in patterns):
                    claims.setdefault(path, []).append(package)
        self.assertEqual([(path, claims.get(path, [])) for path in installed
                          if len(claims.get(path, [])) != 1], [],
                         "installed files in no package or in several: list each in one "
                         "debian/PACKAGE.install")


if __name__ == "__main__":
    if not os.path.exists(CHECKCONF):
        sys.exit("TOLM9_CHECKCONF does not name the built command")
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
