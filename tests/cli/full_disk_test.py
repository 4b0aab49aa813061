#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A change to a simulated recorder whose disc file cannot be saved: `dervo`
says that the disc file could not be saved and why, and the disc is as it was.

Usage: full_disk_test.py PATH/TO/dervo

Two ways to a disc that takes no more: a small tmpfs filled up (needs root to
mount; skipped with the reason otherwise), and a file size limit
(RLIMIT_FSIZE), which any user may set.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import dervo_test
from dervo_test import DervoTest

# Each change is refused whole: the recorder's answer, then why.
CHANGES = [
    (["delete", "1"], "delete track 1: the recorder rejected it"),
    (["rename", "1", "Foo"], "set the half-width title of track 1: "),
    (["title", "New Disc"], "set the half-width disc title: "),
]


class FullDiskTest(DervoTest):
    def read_disc(self):
        with open(self.disc, "rb") as f:
            return f.read()

    def check_refused(self, reason, env=None, preexec=None):
        before = self.read_disc()
        for args, failure in CHANGES:
            with self.subTest(args=args):
                environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
                environment["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
                result = subprocess.run([dervo_test.DERVO, "--sim=" + self.disc, *args], capture_output=True,
                                        text=True, env=environment, timeout=60, preexec_fn=preexec)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(failure, result.stderr)
                self.assertIn("; the disc file " + self.disc + " could not be saved: cannot write " + self.disc +
                              ".saving-", result.stderr)
                self.assertTrue(result.stderr.rstrip("\n").endswith(": " + reason), result.stderr)
                self.assertEqual(self.read_disc(), before, "the disc file is as it was")
                folder = os.path.dirname(self.disc)
                self.assertEqual([n for n in os.listdir(folder) if ".saving-" in n], [])

    def test_a_full_file_system(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        mount = tempfile.mkdtemp(prefix="dervo-full-")
        self.addCleanup(os.rmdir, mount)
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount], capture_output=True,
                              text=True)
        if made.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + made.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", mount], check=True)
        disc = os.path.join(mount, "disc.json")
        shutil.copyfile(self.disc, disc)
        self.disc = disc
        # What the disc file leaves free, taken.
        filler = os.open(os.path.join(mount, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(filler, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(filler)
        self.check_refused("No space left on device")

    def test_a_file_size_limit(self):
        # Smaller than the disc file; past it a write fails (SIGXFSZ ignored).
        limit = os.path.getsize(self.disc) // 2

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        self.check_refused("File too large", preexec=limited)

    def test_a_large_disc_file_says_so_by_the_close_at_the_latest(self):
        # Its save waits; whether the change itself or the close finds that it
        # cannot be made, dervo fails saying why, and the file stays as it was.
        self.make_large()
        before = self.read_disc()
        limit = len(before) // 2

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        result = subprocess.run([dervo_test.DERVO, "--sim=" + self.disc, "rename", "1", "Foo"], capture_output=True,
                                text=True, timeout=60, preexec_fn=limited,
                                env={k: v for k, v in os.environ.items() if not k.startswith("DERVO_")})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("; the disc file " + self.disc + " could not be saved: cannot write " + self.disc + ".saving-",
                      result.stderr)
        self.assertTrue(result.stderr.rstrip("\n").endswith(": File too large"), result.stderr)
        self.assertEqual(self.read_disc(), before, "the disc file is as it was")
        self.assertEqual([n for n in os.listdir(os.path.dirname(self.disc)) if ".saving-" in n], [])


if __name__ == "__main__":
    dervo_test.DERVO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
