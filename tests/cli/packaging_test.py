#!/usr/bin/env python3
"""Tests of how tolm9 is built, installed and packaged: configuring without
the test frameworks, the functions of the installed headers, the bash
completion and the Debian packages.

ctest runs one group (a TestCase class) per entry, with the environment that
tests/cli/CMakeLists.txt sets (the same as for cli_test.py).
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from cli_test import (BUILD_DIR, CC, CHECKCONF, CMAKE, DATA, EXAMPLE, SANITIZE, SOURCE_DIR,
                      ExpectedOutputMixin, plain_env)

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
        pkg = subprocess.run(["pkg-config", "--cflags", "--libs", "tolm9"], env=cls.env,
                             check=True, capture_output=True, text=True).stdout.split()
        cls.object = os.path.join(cls.tmp, "installed_api.o")
        cls.program = os.path.join(cls.tmp, "installed_api")
        strict = ["-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror"] + cls.flags
        cls.compiled = subprocess.run([CC] + strict + ["-c", cls.source, "-o", cls.object] + pkg,
                                      capture_output=True, text=True)
        cls.linked = subprocess.run([CC] + cls.flags + [cls.object, "-o", cls.program] + pkg,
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

    def test_program_links_and_runs(self):
        self.assertEqual(self.compiled.returncode, 0, self.compiled.stderr)
        # An unexported name shows here as an undefined reference.
        self.assertEqual(self.linked.returncode, 0, self.linked.stderr)
        p = subprocess.run([self.program, EXAMPLE], cwd=DATA, capture_output=True,
                           env=self.env, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertOutput(p.stdout, "installed_api.out")


if __name__ == "__main__":
    if not os.path.exists(CHECKCONF):
        sys.exit("TOLM9_CHECKCONF does not name the built command")
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
