#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""scripts/symbol-versions.py: the project's own tree holds the rules, and
scratch trees that break one are refused with the breach named.

Usage: symbol_versions_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
SCRIPT = os.path.join(SOURCE, "scripts", "symbol-versions.py")

MAP = """/* exports */
LIBX_0.1 {
  global:
    X*;
  local:
    *;
};

LIBX_0.2 {
  global:
    XNew;
} LIBX_0.1;
"""
SYMBOLS = """libX.so.0 libx0 #MINVER#
* Build-Depends-Package: libx-dev
 (symver)LIBX_0.1 0.1.0
 (symver)LIBX_0.2 0.2.0
"""
CHANGELOG = """# Changelog

## Unreleased

## 0.2.0 (2027-01-02)

- XNew.

## 0.1.0 (2026-12-30)

- X.
"""


def run(*args):
    result = subprocess.run([SCRIPT, *args], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class Tree:
    """A scratch tree of the files the rules read, each replaceable."""

    def __init__(self, folder, **files):
        self.folder = folder
        contents = {
            "CMakeLists.txt": "project(Dervo VERSION 0.2.0 LANGUAGES C)\n",
            "CHANGELOG.md": CHANGELOG,
            "lib/X.map": MAP,
            "packaging/libx0.symbols": SYMBOLS,
        }
        contents.update(files)
        for path, text in contents.items():
            if text is None:
                continue
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "w", encoding="utf-8") as f:
                f.write(text)


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def check_cases(self, cases, expected_status, prefix):
        """Each (what, files replaced, message) case in a scratch tree of its own: its output starts with the
        prefix and holds the message."""
        for what, files, message in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp(dir=self.folder)
                Tree(folder, **files)
                status, out = run("check", folder)
                self.assertEqual(status, expected_status, out)
                self.assertTrue(out.startswith(prefix), out)
                self.assertIn(message, out)

    def test_the_project_holds_the_rules(self):
        status, out = run("check", SOURCE)
        self.assertEqual(status, 0, out)

    def test_a_consistent_tree_passes(self):
        Tree(self.folder)
        status, out = run("check", self.folder)
        self.assertEqual((status, out), (0, "ok: version 0.2.0, 2 version nodes, 2 in symbols files\n"))

    def test_each_breach_is_named(self):
        cases = [
            ("a node newer than the version",
             {"CMakeLists.txt": "project(Dervo VERSION 0.1.5)\n",
              "CHANGELOG.md": "## 0.1.0 (2026-12-30)\n"},
             "lib/X.map: node LIBX_0.2 is newer than the project version 0.1.5"),
            ("a minimum version older than the node's release",
             {"packaging/libx0.symbols": SYMBOLS.replace("LIBX_0.2 0.2.0", "LIBX_0.2 0.1.0")},
             "packaging/libx0.symbols: node LIBX_0.2 has minimum version 0.1.0, older than 0.2.0"),
            ("a pre-release minimum sorts before the release",
             {"packaging/libx0.symbols": SYMBOLS.replace("LIBX_0.2 0.2.0", "LIBX_0.2 0.2.0~")},
             "packaging/libx0.symbols: node LIBX_0.2 has minimum version 0.2.0~, older than 0.2.0"),
            ("a node the symbols file leaves out",
             {"packaging/libx0.symbols": SYMBOLS.replace(" (symver)LIBX_0.2 0.2.0\n", "")},
             "packaging/libx0.symbols: node LIBX_0.2 of lib/X.map is missing"),
            ("a symbols node no map has",
             {"packaging/libx0.symbols": SYMBOLS + " (symver)LIBX_0.3 0.3.0\n"},
             "packaging/libx0.symbols: node LIBX_0.3 is in no linker map"),
            ("a node without a version",
             {"lib/X.map": MAP.replace("LIBX_0.2 {", "LIBX_NEXT {")},
             "lib/X.map: node LIBX_NEXT does not end in the version"),
            ("a node defined twice",
             {"lib/Y.map": "LIBX_0.1 { global: Y*; };\n"},
             "lib/Y.map: node LIBX_0.1 is defined in lib/X.map too"),
            ("new entries under a version already released",
             {"CHANGELOG.md": CHANGELOG.replace("## Unreleased\n", "## Unreleased\n\n- XOther.\n")},
             "CHANGELOG.md: 1 entries under Unreleased, but the project version 0.2.0 is already released"),
            ("a release newer than the version",
             {"CHANGELOG.md": "## 0.3.0 (2027-02-01)\n\n" + CHANGELOG.replace("# Changelog\n", "")},
             "CHANGELOG.md: release 0.3.0 (2027-02-01) is newer than the project version 0.2.0"),
        ]
        self.check_cases(cases, 1, "FAIL: ")

    def test_unreadable_input_is_an_error(self):
        cases = [
            ("no project version", {"CMakeLists.txt": "project(Other)\n"}, "CMakeLists.txt: no project(Dervo"),
            ("a heading that is no release", {"CHANGELOG.md": "## Next\n"}, "heading '## Next' is neither"),
            ("a symbols line without a minimum", {"packaging/libx0.symbols": SYMBOLS + " (symver)LIBX_0.2\n"},
             "libx0.symbols:5: '(symver)LIBX_0.2' has no minimum version"),
        ]
        self.check_cases(cases, 2, "error: ")

    def test_a_map_without_symbols_file_is_noted(self):
        Tree(self.folder, **{"packaging/libx0.symbols": None})
        status, out = run("check", self.folder)
        self.assertEqual(status, 0, out)
        self.assertIn("note: lib/X.map has no symbols file", out)


def dump(functions):
    """An abidw dump's ELF symbols: {name: node}."""
    symbols = "".join(f"    <elf-symbol name='{name}' version='{node}' is-default-version='yes' type='func-type'"
                      f" binding='global-binding' visibility='default-visibility' is-defined='yes'/>\n"
                      for name, node in functions.items())
    return (f"<abi-corpus version='2.1' soname='libX.so.0'>\n  <elf-function-symbols>\n{symbols}"
            "  </elf-function-symbols>\n</abi-corpus>\n")


class FrozenTest(unittest.TestCase):
    BASELINE = {"XOpen": "LIBX_0.1", "XNew": "LIBX_0.2"}

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def frozen(self, built, changelog=CHANGELOG, baseline=None):
        Tree(self.folder, **{"CHANGELOG.md": changelog, "baseline.abi": dump(baseline or self.BASELINE),
                             "built.abi": dump(built)})
        return run("frozen", os.path.join(self.folder, "baseline.abi"), os.path.join(self.folder, "built.abi"),
                   self.folder)

    def test_a_function_added_to_a_released_node_fails(self):
        status, out = self.frozen({**self.BASELINE, "XLater": "LIBX_0.2"})
        self.assertEqual(status, 1, out)
        self.assertIn("FAIL: XLater is new since", out)
        self.assertIn("sits in LIBX_0.2, which the baseline already has and release 0.2.0 shipped", out)

    def test_additions_that_keep_released_nodes_closed_pass(self):
        cases = [
            ("in a node of its own", {**self.BASELINE, "XLater": "LIBX_0.3"}, CHANGELOG),
            ("in the node of the release still being made", {**self.BASELINE, "XLater": "LIBX_0.2"},
             "## Unreleased\n\n## 0.1.0 (2026-12-30)\n"),
            ("nothing added", self.BASELINE, CHANGELOG),
        ]
        for what, built, changelog in cases:
            with self.subTest(what):
                status, out = self.frozen(built, changelog)
                self.assertEqual(status, 0, out)

    def test_the_transport_baseline_with_a_function_slipped_into_its_released_node(self):
        with open(os.path.join(SOURCE, "abi", "libDervoUSB.so.abi"), encoding="utf-8") as f:
            baseline = f.read()
        slipped = baseline.replace(
            "    <elf-symbol name='HaluUsbGetOpenError'",
            "    <elf-symbol name='HaluUsbGetLater' version='DERVOUSB_0.2' is-default-version='yes' type='func-type'"
            " binding='global-binding' visibility='default-visibility' is-defined='yes'/>\n"
            "    <elf-symbol name='HaluUsbGetOpenError'", 1)
        self.assertNotEqual(slipped, baseline)
        for name, text in (("baseline.abi", baseline), ("built.abi", slipped)):
            with open(os.path.join(self.folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        status, out = run("frozen", os.path.join(self.folder, "baseline.abi"), os.path.join(self.folder, "built.abi"),
                          SOURCE)
        self.assertEqual(status, 1, out)
        self.assertIn("FAIL: HaluUsbGetLater is new since", out)


if __name__ == "__main__":
    unittest.main()
