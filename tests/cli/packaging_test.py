#!/usr/bin/env python3
"""Tests of how tolm9 is built, installed and packaged: configuring without
the test frameworks, the functions of the installed headers, the bash
completion and the Debian packages.

ctest runs one group (a TestCase class) per entry, with the environment that
tests/cli/CMakeLists.txt sets (the same as for cli_test.py).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from cli_test import BUILD_DIR, CC, CHECKCONF, CMAKE, DATA, EXAMPLE, SANITIZE, SOURCE_DIR, plain_env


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


if __name__ == "__main__":
    if not os.path.exists(CHECKCONF):
        sys.exit("TOLM9_CHECKCONF does not name the built command")
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
