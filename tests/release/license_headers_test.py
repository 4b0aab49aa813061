#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""scripts/license-headers.py in scratch repositories: the licence line it
adds to each kind of source file, in that kind's comment syntax and below a
line that must stay first, and what --check refuses.

Usage: license_headers_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
SCRIPT = os.path.join(SOURCE, "scripts", "license-headers.py")
SPDX = "SPDX-License-Identifier: MIT"

# (path, contents before, contents after the script added the line)
ADDED = [
    ("src/x.c", "int x;\n", f"/* {SPDX} */\nint x;\n"),
    ("include/X.h", "/* X */\n#pragma once\n", f"/* {SPDX} */\n/* X */\n#pragma once\n"),
    ("app/x.cpp", "// X\nint y;\n", f"// {SPDX}\n// X\nint y;\n"),
    ("src/X.map", "X_0.1 { global: X*; };\n", f"/* {SPDX} */\nX_0.1 {{ global: X*; }};\n"),
    ("web/assets/page.js", "\"use strict\";\n", f"// {SPDX}\n\"use strict\";\n"),
    ("web/assets/page.css", "body {}\n", f"/* {SPDX} */\nbody {{}}\n"),
    ("web/assets/index.html", "<!doctype html>\n<html></html>\n", f"<!doctype html>\n<!-- {SPDX} -->\n<html></html>\n"),
    ("cli/x.1.in", "'\\\" t\n.TH X 1\n", f"'\\\" t\n.\\\" {SPDX}\n.TH X 1\n"),
    ("cli/y.1.in", ".TH Y 1\n", f".\\\" {SPDX}\n.TH Y 1\n"),
    ("scripts/x.sh", "#!/bin/sh\necho x\n", f"#!/bin/sh\n# {SPDX}\necho x\n"),
    ("scripts/only-a-shebang.sh", "#!/bin/sh", f"#!/bin/sh\n# {SPDX}\n"),
    ("tests/x_test.py", "#!/usr/bin/python3\n\"\"\"X.\"\"\"\n", f"#!/usr/bin/python3\n# {SPDX}\n\"\"\"X.\"\"\"\n"),
    ("CMakeLists.txt", "project(X)\n", f"# {SPDX}\nproject(X)\n"),
    ("cmake/x.cmake", "set(X 1)\n", f"# {SPDX}\nset(X 1)\n"),
    ("cmake/X.pc.in", "prefix=@P@\n", f"# {SPDX}\nprefix=@P@\n"),
    ("Makefile", "all:\n", f"# {SPDX}\nall:\n"),
    ("packaging/debian/rules", "#!/usr/bin/make -f\n%:\n", f"#!/usr/bin/make -f\n# {SPDX}\n%:\n"),
    ("empty.sh", "", f"# {SPDX}\n"),
    ("crlf.c", "int z;\r\n", f"/* {SPDX} */\nint z;\r\n"),
]
# Files that are not source, left as they are.
UNTOUCHED = [
    ("README.md", "# X\n"),
    ("tests/disc.json", "{}\n"),
    ("packaging/debian/control", "Source: x\n"),
    ("tests/fuzz/seeds/x/seed", "GET /\n"),
    (".gitignore", "/build/\n"),
    ("LICENSE", "MIT License\n"),
]


def run(root, *args):
    result = subprocess.run([SCRIPT, *args, root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class LicenseHeadersTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        subprocess.run(["git", "init", "-q", self.root], check=True)

    def write(self, path, text):
        os.makedirs(os.path.dirname(os.path.join(self.root, path)) or self.root, exist_ok=True)
        with open(os.path.join(self.root, path), "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def read(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8", newline="") as f:
            return f.read()

    def test_adds_the_line_in_each_syntax_once(self):
        for path, before, _ in ADDED:
            self.write(path, before)
        for path, text in UNTOUCHED:
            self.write(path, text)
        status, out = run(self.root)
        self.assertEqual(status, 0, out)
        for path, _, after in ADDED:
            with self.subTest(path):
                self.assertEqual(self.read(path), after)
                self.assertIn(f"added: {path}\n", out)
        for path, text in UNTOUCHED:
            with self.subTest(path):
                self.assertEqual(self.read(path), text)

        status, out = run(self.root)
        self.assertEqual((status, out), (0, f"ok: 0 files given {SPDX}, {len(ADDED)} source files in all\n"))
        status, out = run(self.root, "--check")
        self.assertEqual((status, out), (0, f"ok: {len(ADDED)} source files carry {SPDX}\n"))

    def test_check_refuses_and_changes_nothing(self):
        cases = [
            ("a source file without the line", "src/x.c", "int x;\n",
             f'FAIL: src/x.c: no "{SPDX}" in its first 5 lines'),
            ("the line too far down", "src/y.c", "/*\n *\n *\n *\n *\n */\n/* " + SPDX + " */\n",
             f'FAIL: src/y.c: no "{SPDX}" in its first 5 lines'),
            ("the line named in a string only", "scripts/x.py", f'#!/usr/bin/python3\n"""Adds {SPDX}."""\n',
             f'FAIL: scripts/x.py: no "{SPDX}" in its first 5 lines'),
            ("another licence", "scripts/x.sh", "#!/bin/sh\n# SPDX-License-Identifier: GPL-2.0-only\n",
             "FAIL: scripts/x.sh: names another licence (# SPDX-License-Identifier: GPL-2.0-only), not MIT"),
            ("a kind no rule knows", "tools/x.xyz", "x\n",
             "FAIL: tools/x.xyz: no rule says whether this kind of file is source"),
        ]
        for what, path, text, failure in cases:
            with self.subTest(what):
                self.setUp()
                self.write(path, text)
                self.write("ok.c", f"/* {SPDX} */\n")
                status, out = run(self.root, "--check")
                self.assertEqual(status, 1, out)
                self.assertIn(failure, out)
                self.assertNotIn("ok.c", out)
                self.assertEqual(self.read(path), text)

    def test_outside_git_every_file_but_the_build_folders_counts(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for path, text in (("src/x.c", "int x;\n"), ("build-debug/generated.c", "int g;\n"), (".git-like/x.c", "")):
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "w", encoding="utf-8") as f:
                f.write(text)
        status, out = run(folder, "--check")
        self.assertEqual((status, out), (1, f'FAIL: src/x.c: no "{SPDX}" in its first 5 lines '
                                            "(scripts/license-headers.py adds it)\n"))

    def test_a_file_git_ignores_is_not_looked_at(self):
        self.write(".gitignore", "/build/\n")
        self.write("build/generated.c", "int g;\n")
        status, out = run(self.root, "--check")
        self.assertEqual((status, out), (0, f"ok: 0 source files carry {SPDX}\n"))


if __name__ == "__main__":
    unittest.main()
