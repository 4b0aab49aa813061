#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""scripts/release.sh in scratch repositories: what it refuses, each with the
reason and without a tag or a release folder; its dry run, which writes the
release folder with SHA256SUMS from the packages made and only says which tag
it would make; and the release itself with a stand-in for make, tagged only
once every step passed with the tree still clean.

Usage: release_test.py SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))

CHANGELOG = """# Changelog

## Unreleased

## 0.2.0 (2027-01-02)

- A new function.

## 0.1.0 (2026-12-30)

- The first release.
"""
ARTEFACTS = [
    "dervo_0.2.0-1_amd64.deb", "libdervoapi0_0.2.0-1_amd64.deb", "dervo_0.2.0-1.dsc",
    "dervo_0.2.0.orig.tar.xz", "dervo_0.2.0-1.debian.tar.xz", "dervo-0.2.0-win32.zip",
]
GIT_ENV = {"GIT_AUTHOR_NAME": "Test", "GIT_AUTHOR_EMAIL": "test@example.org", "GIT_COMMITTER_NAME": "Test",
           "GIT_COMMITTER_EMAIL": "test@example.org", "GIT_CONFIG_NOSYSTEM": "1"}


class ReleaseTest(unittest.TestCase):
    def setUp(self):
        self.repo = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.repo)
        self.write("CMakeLists.txt", "project(Dervo VERSION 0.2.0 LANGUAGES C CXX)\n")
        self.write("CHANGELOG.md", CHANGELOG)
        self.write("src/X.map", "DERVOX_0.1 { global: X*; local: *; };\n")
        self.write(".gitignore", "/build*/\n/release/\n")
        os.makedirs(os.path.join(self.repo, "scripts"))
        for script in ("release.sh", "symbol-versions.py"):
            shutil.copy2(os.path.join(SOURCE, "scripts", script), os.path.join(self.repo, "scripts"))
        self.git("init", "-q", "-b", "main")
        self.commit()
        # What make package leaves, with a stale file of another version and a debug package beside.
        for name in ARTEFACTS + ["dervo_0.1.0-1_amd64.deb", "dervo-dbgsym_0.2.0-1_amd64.deb"]:
            self.write(os.path.join("build-package", name), f"contents of {name}\n")

    def write(self, path, text):
        os.makedirs(os.path.dirname(os.path.join(self.repo, path)) or self.repo, exist_ok=True)
        with open(os.path.join(self.repo, path), "w", encoding="utf-8") as f:
            f.write(text)

    def git(self, *args):
        return subprocess.run(["git", "-C", self.repo, *args], check=True, capture_output=True, text=True,
                              env={**os.environ, **GIT_ENV}).stdout

    def commit(self):
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "state")

    def release(self, *args, env=None):
        result = subprocess.run([os.path.join(self.repo, "scripts", "release.sh"), *args], capture_output=True,
                                text=True, env={**os.environ, **GIT_ENV, "JOBS": "1", **(env or {})})
        return result.returncode, result.stdout + result.stderr

    def assert_refused(self, reason, *args):
        status, out = self.release(*args)
        self.assertEqual(status, 1, out)
        self.assertIn(f"FAIL: {reason}", out)
        self.assertIn("No release was made.", out)
        self.assertFalse(os.path.exists(os.path.join(self.repo, "release")), out)
        return out

    def test_refusals(self):
        cases = [
            ("a file changed", lambda: self.write("CHANGELOG.md", CHANGELOG + "\nmore\n"),
             "the tree has changes not committed before the release"),
            ("a file not committed", lambda: self.write("notes.txt", "draft\n"),
             "the tree has changes not committed before the release"),
            ("the version released already", lambda: self.git("tag", "-a", "v0.2.0", "-m", "earlier"),
             "tag v0.2.0 exists already"),
            ("an undated version", lambda: (self.write("CHANGELOG.md", CHANGELOG.replace(" (2027-01-02)", "")),
                                            self.commit()),
             "CHANGELOG.md has no dated section for 0.2.0"),
            ("entries left under Unreleased",
             lambda: (self.write("CHANGELOG.md", CHANGELOG.replace("## Unreleased\n", "## Unreleased\n\n- Later.\n")),
                      self.commit()),
             'CHANGELOG.md holds 1 entries under "Unreleased"'),
            ("a node newer than the version",
             lambda: (self.write("src/X.map", "DERVOX_0.1 { global: X*; };\nDERVOX_0.3 { global: Y; } DERVOX_0.1;\n"),
                      self.commit()),
             "the versions disagree"),
            ("a package missing", lambda: os.remove(os.path.join(self.repo, "build-package", "dervo-0.2.0-win32.zip")),
             "no dervo-0.2.0-win32.zip in build-package/"),
            ("no Debian package", lambda: [os.remove(os.path.join(self.repo, "build-package", name))
                                           for name in ARTEFACTS if name.endswith("_amd64.deb")],
             "no Debian packages of 0.2.0 in build-package/"),
            ("a Python package without its wheel", lambda: (self.write("python/pyproject.toml", "[project]\n"),
                                                             self.commit()),
             "the tree holds a Python package (python/pyproject.toml) but build-package/ has no wheel of 0.2.0"),
        ]
        for what, breach, reason in cases:
            with self.subTest(what):
                self.setUp()
                breach()
                out = self.assert_refused(reason, "--dry-run")
                # What the tree and the changelog lack is found before anything is built.
                if "build-package/" not in reason:
                    self.assertNotIn("dry run: would run", out)
                if "not committed" in reason:
                    self.assertRegex(out, r"\n( M CHANGELOG\.md|\?\? notes\.txt)")
                self.assertEqual(self.git("tag", "--list", "v0.2.0*").strip(), "v0.2.0" if "exists" in reason else "")

    def test_usage(self):
        status, out = self.release("--tag")
        self.assertEqual(status, 2, out)
        self.assertIn("usage:", out)

    def test_the_dry_run_writes_the_release_folder_and_makes_no_tag(self):
        for wheel in (False, True):
            with self.subTest(wheel=wheel):
                self.setUp()
                expected = sorted(ARTEFACTS)
                if wheel:
                    self.write("python/pyproject.toml", "[project]\n")
                    self.commit()
                    self.write("build-package/dervo-0.2.0-py3-none-any.whl", "wheel\n")
                    expected = sorted(expected + ["dervo-0.2.0-py3-none-any.whl"])
                status, out = self.release("--dry-run")
                self.assertEqual(status, 0, out)
                self.assertIn("dry run: would run make abi-check JOBS=1", out)
                self.assertIn("dry run: would run make package JOBS=1", out)
                head = self.git("rev-parse", "HEAD").strip()
                self.assertIn(f"dry run: would tag {head[:12]} as v0.2.0", out)
                self.assertIn("git push origin v0.2.0", out)
                self.assertEqual(self.git("tag", "--list").strip(), "")

                folder = os.path.join(self.repo, "release", "0.2.0")
                self.assertEqual(sorted(os.listdir(folder)), sorted(expected + ["SHA256SUMS"]))
                with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8") as f:
                    sums = f.read().splitlines()
                self.assertEqual([line.split("  ", 1)[1] for line in sums], sorted(expected))
                check = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=folder,
                                       capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                # The release folder is ignored, so the tree stays clean for the tag.
                self.assertEqual(self.git("status", "--porcelain"), "")


    def stub_make(self, body):
        """A make that logs its arguments to make.log, then runs the shell body."""
        path = os.path.join(self.repo, "..", os.path.basename(self.repo) + "-make")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\necho \"$*\" >>\"{self.repo}/../{os.path.basename(self.repo)}-make.log\"\n{body}\n")
        os.chmod(path, 0o755)
        self.addCleanup(os.remove, path)
        self.addCleanup(lambda: os.path.exists(path + ".log") and os.remove(path + ".log"))
        return path

    def test_the_release_builds_then_tags(self):
        make = self.stub_make("exit 0")
        status, out = self.release(env={"MAKE": make})
        self.assertEqual(status, 0, out)
        with open(make + ".log", encoding="utf-8") as f:
            self.assertEqual(f.read(), "abi-check JOBS=1\npackage JOBS=1\n")
        head = self.git("rev-parse", "HEAD").strip()
        self.assertEqual(self.git("rev-list", "-n", "1", "v0.2.0").strip(), head)
        self.assertEqual(self.git("cat-file", "-t", "v0.2.0").strip(), "tag")
        self.assertIn("Push it with:\n  git push origin v0.2.0\n", out)
        self.assertTrue(os.path.isfile(os.path.join(self.repo, "release", "0.2.0", "SHA256SUMS")))

    def test_no_tag_after_a_failed_step_or_a_tree_changed_by_the_build(self):
        cases = [
            ("the ABI gate fails", 'case "$1" in abi-check) exit 2;; esac', "-make abi-check JOBS=1 failed"),
            ("the build writes into the tree", 'echo x >"{repo}/written-by-the-build"',
             "the tree has changes not committed after the build"),
        ]
        for what, body, reason in cases:
            with self.subTest(what):
                self.setUp()
                status, out = self.release(env={"MAKE": self.stub_make(body.format(repo=self.repo))})
                self.assertEqual(status, 1, out)
                self.assertRegex(out, f"FAIL: .*{re.escape(reason)}")
                self.assertEqual(self.git("tag", "--list").strip(), "")


if __name__ == "__main__":
    unittest.main()
