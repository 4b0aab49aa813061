#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The host programs of examples/, built and run as a host developer runs
them, against the simulated recorder; what they changed is read back from the
disc file.

Usage: examples_test.py --print-disc EXE [--rename-in-kana EXE]
                        [--raw-exchange EXE] [--emulator PROGRAM]

With --emulator (wine), only the programs given run, through it.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAMS = {}  # from the command line
EMULATOR = []

DEMO_DISC = """\
sim: holds 12 tracks
disc  Summer Drive Mix / ｻﾏー・ﾄﾞﾗｲﾌﾞ・ﾐｯｸｽ
 1  4:12  VX1 292 kbit/s  Morning Light / ﾓーﾆﾝｸﾞ・ﾗｲﾄ
 2  3:47  VX1 292 kbit/s  Coastal Road / ｺーｽﾀﾙ・ﾛーﾄﾞ
 3  2:58  VX1 146 kbit/s  Radio Days (mono) / ﾗｼﾞｵ・ﾃﾞｲｽﾞ（ﾓﾉ）
 4  5:21  VX3 132 kbit/s  Night Highway / ﾅｲﾄ・ﾊｲｳｪｲ
 5  6:05  VX3  66 kbit/s  Sleepy Town / ｽﾘーﾋﾟー・ﾀｳﾝ
 6  3:33  VX1 292 kbit/s  ｻｸﾗ ｻｸﾗ / ｻｸﾗ　ｻｸﾗ
 7  4:44  VX3 132 kbit/s  Blue Signal / ﾌﾞﾙー・ｼｸﾞﾅﾙ★
 8  3:05  VX1 146 kbit/s  Interview #2 / ｲﾝﾀﾋﾞｭー Ⅱ
 9  7:30  VX3  66 kbit/s  Rain Walk / ﾚｲﾝ・ｳｫーｸ♪
10  4:01  VX1 292 kbit/s  Track 10 (Live) / ﾗｲﾌﾞ⑩
11  3:58  VX3 132 kbit/s  Harbor Lights / ﾊーﾊﾞー・ﾗｲﾂ㊤
12  5:15  VX3  66 kbit/s  Good Night / ｸﾞｯﾄﾞ・ﾅｲﾄ
"""


def run(program, sim, *arguments):
    """`program` with DERVO_SIM=`sim` (and no real recorder listed): its exit
    status, standard output and standard error, line ends as on Linux."""
    env = dict(os.environ, DERVO_SIM=sim)
    env.pop("DERVO_USB_IDS", None)
    result = subprocess.run(EMULATOR + [PROGRAMS[program]] + list(arguments), env=env, capture_output=True,
                            timeout=60)
    text = [result.stdout.decode("utf-8").replace("\r\n", "\n"), result.stderr.decode("utf-8").replace("\r\n", "\n")]
    return result.returncode, text[0], text[1]


def needs(program):
    """Skips the test when `program` was not given: checked when it runs, once
    the command line is read."""
    def wrap(test):
        def checked(self):
            if program not in PROGRAMS:
                self.skipTest(program + " is not built here")
            test(self)
        return checked
    return wrap


class Examples(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dervo-examples-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def disc_file(self, change=None):
        """A disc file holding the demo disc, changed by `change(document)`."""
        path = os.path.join(self.folder, "disc.json")
        if not os.path.exists(path):
            status, _, error = run("print_disc", "sim:" + path)
            self.assertEqual(status, 0, error)
        if change:
            with open(path, encoding="utf-8") as f:
                document = json.load(f)
            change(document)
            with open(path, "w", encoding="utf-8") as f:
                json.dump(document, f)
        return path

    def full_title(self, path, track):
        with open(path, encoding="utf-8") as f:
            return json.load(f)["disc"]["tracks"][track - 1]["title"]["full"]["text"]

    @needs("print_disc")
    def test_print_disc_prints_every_title_in_utf8(self):
        self.assertEqual(run("print_disc", "sim:"), (0, DEMO_DISC, ""))

    @needs("rename_in_kana")
    def test_rename_in_kana_writes_the_title_and_reads_it_back(self):
        path = self.disc_file()
        status, out, error = run("rename_in_kana", "sim:" + path, "2", "コースト・ロード")
        self.assertEqual((status, error), (0, ""))
        self.assertEqual(out, 'track 2 is now "コースト・ロード"\n')
        self.assertEqual(self.full_title(path, 2), "コースト・ロード")

    @needs("rename_in_kana")
    def test_rename_in_kana_tries_a_rejected_call_again(self):
        def reject_once(document):
            document["knobs"]["faults"]["rejectNext"] = True

        path = self.disc_file(reject_once)
        status, out, error = run("rename_in_kana", "sim:" + path, "1", "アサ")
        self.assertEqual(status, 0, error)
        self.assertEqual(error, "counting the tracks failed (error 0x20000001); trying again in 1 s\n")
        self.assertEqual(out, 'track 1 is now "アサ"\n')
        self.assertEqual(self.full_title(path, 1), "アサ")

    @needs("rename_in_kana")
    def test_rename_in_kana_does_not_retry_what_no_retry_mends(self):
        def protect(document):
            document["disc"]["writeProtected"] = True

        def unplug(document):
            document["disc"]["writeProtected"] = False
            document["knobs"]["unplugged"] = True

        cases = [
            ("a track the disc lacks", None, "20", "there is no track 20 (the disc has 12)\n"),
            ("a write-protected disc", protect, "1", "the disc is write-protected\n"),
            ("a recorder gone", unplug, "1",
             "counting the tracks failed (error 0x20000004): the recorder is gone; enumerate and open it again\n"),
        ]
        for what, change, track, expected in cases:
            with self.subTest(what):
                path = self.disc_file(change)
                status, out, error = run("rename_in_kana", "sim:" + path, track, "アサ")
                self.assertEqual((status, out, error), (1, "", expected))
                self.assertEqual(self.full_title(path, 1), "モーニング・ライト")

    @needs("raw_exchange")
    def test_raw_exchange_beside_a_polling_thread(self):
        status, out, error = run("raw_exchange", "sim:")
        self.assertEqual((status, error), (0, ""))
        self.assertEqual(out, "power: on (answer 0C FF B2 70)\npoller: every poll answered, last at track 3\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--print-disc", required=True)
    parser.add_argument("--rename-in-kana")
    parser.add_argument("--raw-exchange")
    parser.add_argument("--emulator")
    options, rest = parser.parse_known_args()
    for name in ("print_disc", "rename_in_kana", "raw_exchange"):
        if getattr(options, name):
            PROGRAMS[name] = getattr(options, name)
    if options.emulator:
        EMULATOR = [options.emulator]
    unittest.main(argv=[sys.argv[0]] + rest)
