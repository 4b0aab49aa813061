#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The capture of a session: `dervo --record FILE` (and DERVO_USB_RECORD) read
back with tshark as a capture of the bus, redacted with --redact, and printed
by `dervo capture show`.

Usage: capture_test.py PATH/TO/dervo
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DERVO = None  # set from the command line
TITLE = "Summer Drive Mix"


def tshark(path, *fields):
    """One list of field values per packet."""
    args = ["tshark", "-r", path]
    if fields:
        args += ["-T", "fields", "-E", "separator=|"]
        for field in fields:
            args += ["-e", field]
    result = subprocess.run(args, capture_output=True, text=True, check=True)
    return [line.split("|") for line in result.stdout.splitlines()]


class CaptureTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dervo-capture-test-")
        self.disc = os.path.join(self.folder, "disc.json")
        self.capture = os.path.join(self.folder, "session.pcap")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def dervo(self, *args, env=None):
        return subprocess.run([DERVO, *args], capture_output=True, env={**os.environ, **(env or {})}, check=False)

    def record_info(self, *options):
        result = self.dervo("--record", self.capture, *options, "--sim=" + self.disc, "info")
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_tshark_reads_every_transfer_as_usb(self):
        self.record_info()
        self.assertEqual(os.stat(self.capture).st_mode & 0o777, 0o600)
        packets = tshark(self.capture, "usb.urb_type", "usb.transfer_type", "usb.setup.bRequest", "usb.urb_id")
        self.assertGreater(len(packets), 10)
        self.assertEqual(len(packets) % 2, 0)
        # A submit and its completion, pair by pair, with one URB id each.
        for submit, complete in zip(packets[0::2], packets[1::2]):
            self.assertEqual((submit[0], complete[0]), ("'S'", "'C'"))
            self.assertEqual(submit[1], "0x02")
            self.assertEqual(submit[3], complete[3])
            self.assertIn(submit[2], ("1", "128", "129", "255"))
        self.assertEqual(len({p[3] for p in packets}), len(packets) // 2)

    def test_the_frames_are_in_the_data(self):
        self.record_info()
        sent = [p[0] for p in tshark(self.capture, "usb.data_fragment") if p[0]]
        answers = [p[0] for p in tshark(self.capture, "usb.control.Response") if p[0]]
        # Every command goes to the disc subunit (18) or the unit (FF).
        self.assertTrue(sent)
        self.assertTrue(all(frame[2:4] in ("18", "ff") for frame in sent), sent)
        # The answer to READ INFO BLOCK of the disc title holds its text.
        self.assertTrue(any(TITLE.encode().hex() in frame for frame in answers))

    def test_the_environment_records_without_the_option(self):
        result = self.dervo("--sim=" + self.disc, "info", env={"DERVO_USB_RECORD": self.capture})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertGreater(len(tshark(self.capture)), 10)

    def test_redact_hides_every_title(self):
        plain = self.record_info()
        with open(self.capture, "rb") as f:
            self.assertIn(TITLE.encode(), f.read())
        self.record_info("--redact")
        with open(self.capture, "rb") as f:
            redacted = f.read()
        # Neither the disc's titles nor a track's, half or full width.
        for line in plain.stdout.decode().splitlines()[:2]:
            title = line.split(None, 1)[1]
            for encoded in (title.encode(), title.encode("shift_jis", errors="ignore")):
                self.assertNotIn(encoded, redacted)
        self.assertNotIn(b"Drive", redacted)
        self.assertIn(b"*" * len(TITLE), redacted)
        # The same transfers, only the text replaced.
        self.assertEqual(os.path.getsize(self.capture), len(redacted))

    def test_a_link_is_not_followed(self):
        target = os.path.join(self.folder, "target")
        with open(target, "w") as f:
            f.write("keep")
        os.symlink(target, self.capture)
        result = self.dervo("--record", self.capture, "--sim=" + self.disc, "info")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"capture is off", result.stderr)
        with open(target) as f:
            self.assertEqual(f.read(), "keep")

    def test_show_prints_each_command_with_its_answer(self):
        self.record_info()
        result = self.dervo("capture", "show", self.capture)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        commands = [line for line in lines if " send 80: " in line]
        self.assertTrue(commands)
        for line in commands:
            self.assertRegex(line, r"^#\d+ send 80:( [0-9A-F]{2})+ -> recv 81:( [0-9A-F]{2})+ \(.+\).*, \d+\.\d{3} ms$")
        self.assertTrue(any(TITLE.encode().hex(" ").upper() in line for line in commands))

    def test_show_refuses_what_is_not_a_capture(self):
        other = os.path.join(self.folder, "other")
        with open(other, "w") as f:
            f.write("not a capture")
        result = self.dervo("capture", "show", other)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot read the capture", result.stderr)


if __name__ == "__main__":
    DERVO = sys.argv.pop(1)
    unittest.main()
