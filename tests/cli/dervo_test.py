#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The built `dervo`, run as a user runs it, against simulated disc files.

Usage: dervo_test.py PATH/TO/dervo

Every test gets a fresh disc file (the demo disc) in a temporary folder and
checks what dervo prints, its exit status, and what its changes did to the
disc, read back with `dervo info --json` and from the disc file itself.
"""
import fcntl
import json
import os
import pty
import queue
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unicodedata
import unittest

DERVO = None  # set from the command line
DEMO_FULL_DISC_TITLE = "サマー・ドライブ・ミックス"
SCHEMA_VERSION = 2  # of every --json document
DEMO_FULL_TRACK_1 = "モーニング・ライト"


def read_terminal(main, on_chunk=None):
    """Everything a program wrote to the terminal whose main side is `main`, until
    it closed; `on_chunk(shown)` after each piece. Closes `main`."""
    shown = b""
    while True:
        try:
            chunk = os.read(main, 65536)
        except OSError:  # the terminal closed with the program
            break
        if not chunk:
            break
        shown += chunk
        if on_chunk:
            on_chunk(shown)
    os.close(main)
    return shown


class DervoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="dervo-cli-test-")
        # The demo disc, written once by the simulator, copied for each test.
        cls.demo = os.path.join(cls.folder, "demo.json")
        result = cls.run_dervo(None, "--sim=" + cls.demo, "title")
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.disc = os.path.join(self.folder, self.id().split(".")[-1] + ".json")
        shutil.copyfile(self.demo, self.disc)

    @classmethod
    def run_dervo(cls, _, *args, env=None):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        # No configuration of the user running the tests: an empty one.
        environment["XDG_CONFIG_HOME"] = os.path.join(cls.folder, "config")
        environment.update(env or {})
        return subprocess.run([DERVO, *args], capture_output=True, text=True, env=environment, timeout=60)

    def dervo(self, *args, env=None):
        """dervo on this test's disc file."""
        return self.run_dervo(None, "--sim=" + self.disc, *args, env=env)

    def ok(self, *args, env=None):
        result = self.dervo(*args, env=env)
        self.assertEqual(result.returncode, 0, f"dervo {' '.join(args)}: {result.stderr}")
        self.assertEqual(result.stderr, "")
        return result.stdout

    def json_of(self, *args):
        return self.document(self.ok("--json", *args), args)

    def document(self, text, what=""):
        """A --json document, which carries its schemaVersion, without it."""
        document = json.loads(text)
        self.assertEqual(document.pop("schemaVersion", None), SCHEMA_VERSION, what)
        return document

    def fails(self, status, message, *args, env=None):
        """dervo fails with `status` and one line on standard error holding `message`."""
        result = self.dervo(*args, env=env)
        self.assertEqual(result.returncode, status, f"dervo {' '.join(args)}: {result.stderr}")
        self.assertEqual(result.stdout, "")
        self.assertIn(message, result.stderr)
        self.assertTrue(result.stderr.startswith("dervo: "), result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        return result.stderr

    def info(self):
        return self.json_of("info")

    def make_large(self, copies=20):
        """The demo disc's tracks `copies` times over: a disc file larger
        than those saved after every change, whose saves wait a moment."""
        state = self.disc_file()
        state["disc"]["tracks"] = state["disc"]["tracks"] * copies
        state["disc"]["capacityFrames"] = 24 * 3600 * 44100 // 512
        with open(self.disc, "w", encoding="utf-8") as f:
            json.dump(state, f, ensure_ascii=False, indent=2)
        assert os.path.getsize(self.disc) > 64 * 1024
        return len(state["disc"]["tracks"])

    def disc_file(self):
        with open(self.disc, encoding="utf-8") as f:
            return json.load(f)

    def disc_bytes(self):
        with open(self.disc, "rb") as f:
            return f.read()

    def titles(self):
        return [t["title"] for t in self.info()["tracks"]]

    def protect(self):
        state = self.disc_file()
        state["disc"]["writeProtected"] = True
        with open(self.disc, "w", encoding="utf-8") as f:
            json.dump(state, f)


class InfoTest(DervoTest):
    def test_listing_for_people(self):
        out = self.ok("info")
        lines = out.splitlines()
        self.assertEqual(lines[0], "Title      Summer Drive Mix")
        self.assertEqual(lines[2], "Format     VX1, stereo, 292 kbit/s")
        self.assertRegex(lines[3], r"^Free       \d+:\d\d\.\d{3}, [\d.]+ MiB \(\d+ bytes\)$")
        self.assertEqual(lines[5], "Protected  no")
        self.assertEqual(lines[6], "Device     DERVO SIM-1 Portable Disc Recorder")
        header = lines.index(next(l for l in lines if l.lstrip().startswith("#  Title")))
        rows = lines[header + 1:header + 13]
        self.assertTrue(rows[0].startswith(" 1  Morning Light"), rows[0])
        self.assertRegex(rows[3], r"^ 4  Night Highway .* VX3 +132 +5:21\.464 +5869856 +0$")
        self.assertEqual(lines[header + 13], "12 tracks, 54:32.884")
        self.assertNotIn("[", "".join(lines[header + 14:]), "no bar when the output is no terminal")

    def test_json_document(self):
        info = self.info()
        self.assertEqual(info["device"], "sim:" + self.disc)
        self.assertEqual(info["title"], "Summer Drive Mix")
        self.assertEqual(info["recordingFormat"], {"codec": "VX1", "channels": 2, "kbps": 292})
        self.assertFalse(info["writeProtected"])
        self.assertEqual(len(info["tracks"]), 12)
        first = info["tracks"][0]
        self.assertEqual(first["number"], 1)
        self.assertEqual(first["title"], "Morning Light")
        self.assertEqual((first["codec"], first["kbps"], first["halfRate"]), ("VX1", 292, False))
        self.assertEqual((first["durationMs"], first["duration"]), (252116, "4:12.116"))
        self.assertEqual(info["tracks"][4]["title"], "Sleepy Town")  # "LP:" hidden as the library hides it
        self.assertEqual((info["tracks"][4]["codec"], info["tracks"][4]["kbps"]), ("VX3", 66))
        # The free space and the tracks fill the disc.
        used = sum(t["bytes"] for t in info["tracks"])
        self.assertGreater(info["freeSpace"]["bytes"], 0)
        self.assertLessEqual(used + info["freeSpace"]["bytes"], info["discSpace"]["bytes"])
        free = info["freeSpace"]
        self.assertEqual(free["durationMs"], free["bytes"] // 424 * 512 * 1000 // 44100)
        self.assertRegex(free["duration"], r"^\d+:\d\d\.\d{3}$")

    def test_reading_changes_nothing(self):
        before = self.disc_bytes()
        for args in (["info"], ["title"], ["title", "--full"], ["charcode"], ["--json", "info"]):
            self.ok(*args)
        self.assertEqual(self.disc_bytes(), before)

    def test_no_disc(self):
        self.ok("eject")
        self.fails(1, "no disc is loaded", "info")


class TitleTest(DervoTest):
    def test_disc_title_both_widths(self):
        self.assertEqual(self.ok("title"), "Summer Drive Mix\n")
        self.assertEqual(self.json_of("title"), {"width": "half", "title": "Summer Drive Mix"})
        self.assertEqual(self.ok("title", "Road Trip 2"), 'Disc title set to "Road Trip 2" (half-width title); '
                         f'the full-width title still reads "{DEMO_FULL_DISC_TITLE}" (--both sets both).\n')
        self.assertEqual(self.ok("-q", "title", "Road Trip 3"), "")
        self.assertEqual(self.ok("title"), "Road Trip 3\n")
        self.assertEqual(self.disc_file()["disc"]["title"]["half"]["hex"], "52 6F 61 64 20 54 72 69 70 20 33")
        self.ok("title", "--full", "ロードトリップ")
        info = self.info()
        self.assertEqual((info["title"], info["fullWidthTitle"]), ("Road Trip 3", "ロードトリップ"))
        self.assertEqual(self.json_of("title", "--full", "夏の思い出"),
                         {"width": "full", "title": "夏の思い出",
                          "other": {"width": "half", "title": "Road Trip 3", "canSet": False, "kana": False}})
        self.assertEqual(self.ok("title", "--full"), "夏の思い出\n")
        self.ok("title", "")
        self.assertEqual(self.ok("title"), "\n")

    def test_kana_round_trips(self):
        cases = [
            (["--full"], "カセット・テープ"),
            (["--full"], "ヴァイオリン協奏曲①"),
            (["--kana"], "ｶｾｯﾄ ﾃﾞｯｷ"),
        ]
        for flags, title in cases:
            self.ok("title", *flags, title)
            read = ["--full"] if "--full" in flags else []
            self.assertEqual(self.ok("title", *read), title + "\n", flags)
            self.ok("rename", "3", *flags, title)
            info = self.info()["tracks"][2]
            self.assertEqual(info["fullWidthTitle" if "--full" in flags else "title"], title)

    def test_rename_keeps_the_recorders_prefix(self):
        self.assertEqual(self.ok("rename", "4", "--both", "Night Drive"),
                         'Track 4 renamed to "Night Drive" (half-width title) and "Ｎｉｇｈｔ　Ｄｒｉｖｅ" '
                         '(full-width title).\n')
        self.assertEqual(self.titles()[3], "Night Drive")
        # The recorder's "LP:" before a long-play track's title survives the rename.
        self.assertEqual(self.disc_file()["disc"]["tracks"][3]["title"]["half"]["hex"],
                         "4C 50 3A 4E 69 67 68 74 20 44 72 69 76 65")
        self.ok("rename", "1", "Dawn")
        self.assertEqual(self.disc_file()["disc"]["tracks"][0]["title"]["half"]["hex"], "44 61 77 6E")
        self.assertEqual(self.json_of("rename", "2", "--full", "海岸通り"),
                         {"track": 2, "width": "full", "title": "海岸通り",
                          "other": {"width": "half", "title": "Coastal Road", "canSet": False, "kana": False}})
        self.assertEqual(self.info()["tracks"][1]["fullWidthTitle"], "海岸通り")

    def test_titles_that_cannot_be_stored(self):
        before = self.disc_bytes()
        cases = [
            (["title", "Caf\u00e9"], '"\u00e9" (U+00E9) has no code page 932 form'),
            (["title", "--full", "\U0001F600"], "(U+1F600) has no code page 932 form"),
            (["title", "--half", "カセット"], '"カ" is a full-width character'),
            (["title", "--half", "ｶｾｯﾄ"], "add --kana"),
            (["title", "--half", "a[b]"], 'cannot hold "["'),
            (["rename", "2", "カ㈱"], 'cannot set the title of track 2: the full-width title cannot hold "㈱"'),
            (["rename", "2", "--full", "㈱"], 'the full-width title cannot hold "㈱"'),
            (["rename", "2", "x" * 1783], "at most 1782 characters"),
            (["title", "--full", "x" * 897], "at most 896 characters"),
        ]
        for args, message in cases:
            line = self.fails(2, message, *args)
            self.assertIn("cannot set the", line)
        self.assertEqual(self.disc_bytes(), before)

    def test_titles_go_where_the_recorder_holds_them(self):
        # No width named: the title goes to the half-width title when it holds
        # it as typed, else to the full-width one; the confirmation shows what
        # the recorder gives back, and that is what a later read shows.
        full_note = "full-width title, which keeps ASCII in full-width forms"
        cases = [
            (["rename", "1", "テスト Song"], "full", "テスト　Ｓｏｎｇ", full_note),
            (["rename", "2", "Night Drive"], "half", "Night Drive", "half-width title"),
            (["rename", "3", "ｶｾｯﾄ ﾃﾞｯｷ"], "half", "ｶｾｯﾄ ﾃﾞｯｷ", "half-width title"),
            (["rename", "4", "ｶｾｯﾄ ﾃｰﾌﾟ"], "full", "カセット　テープ",
             "full-width title, which keeps ASCII and half-width katakana in full-width forms"),
            (["rename", "5", "--full", "Best of 2024"], "full", "Ｂｅｓｔ　ｏｆ　２０２４", full_note),
            (["rename", "6", "--kana", "ｰ"], "half", "-", "half-width title, as the recorder keeps it"),
            (["rename", "7", "--full", "夏の思い出"], "full", "夏の思い出", "full-width title"),
        ]
        for args, width, stored, words in cases:
            track = int(args[1])
            before = self.info()["tracks"][track - 1]
            out = self.ok(*args)
            self.assertTrue(out.startswith(f'Track {track} renamed to "{stored}" ({words})'), (args, out))
            after = self.info()["tracks"][track - 1]
            kept, changed = ("fullWidthTitle", "title") if width == "half" else ("title", "fullWidthTitle")
            self.assertEqual(after[changed], stored, args)
            self.assertEqual(after[kept], before[kept], args)
        self.assertEqual(self.json_of("title", "Best of 2024")["title"], "Best of 2024")
        self.assertEqual(self.json_of("title", "Mix テープ")["title"], "Ｍｉｘ　テープ")
        self.assertEqual(self.ok("title", "--full"), "Ｍｉｘ　テープ\n")
        self.assertEqual(self.ok("title"), "Best of 2024\n")
        self.fails(2, "--half excludes --full", "title", "--half", "--full", "x")

    def test_a_write_of_one_title_names_the_other_when_they_now_disagree(self):
        # The other title is compared as text, whatever its width: "ｻｸﾗ ｻｸﾗ" and
        # "サクラ　サクラ" agree, so nothing is said of it.
        cases = [
            (["rename", "1", "Dawn"], 'Track 1 renamed to "Dawn" (half-width title); the full-width title still '
             f'reads "{DEMO_FULL_TRACK_1}" (--both sets both).',
             {"width": "full", "title": DEMO_FULL_TRACK_1, "canSet": True, "kana": False}),
            (["rename", "2", "--full", "海岸通り"], 'Track 2 renamed to "海岸通り" (full-width title); the '
             'half-width title still reads "Coastal Road", and it cannot hold the new one.',
             {"width": "half", "title": "Coastal Road", "canSet": False, "kana": False}),
            (["rename", "3", "--full", "Radio Days (mono)"], 'Track 3 renamed to "Ｒａｄｉｏ　Ｄａｙｓ　（ｍｏｎｏ）" '
             '(full-width title, which keeps ASCII in full-width forms).', None),
            (["rename", "6", "--full", "サクラ サクラ"], 'Track 6 renamed to "サクラ　サクラ" (full-width title, '
             'which keeps ASCII in full-width forms).', None),
            (["rename", "4", "--full", "ﾅｲﾄ"], 'Track 4 renamed to "ナイト" (full-width title, which keeps '
             'half-width katakana in full-width forms); the half-width title still reads "Night Highway" '
             '(--both sets both).', {"width": "half", "title": "Night Highway", "canSet": True, "kana": True}),
        ]
        for args, note, other in cases:
            self.assertEqual(self.ok(*args), note + "\n", args)
            self.assertEqual(self.json_of(*args)["other"], other, args)  # the same write again, as a document
        self.ok("title", "--full", "")
        self.assertEqual(self.ok("title", "Road Trip"),
                         'Disc title set to "Road Trip" (half-width title); the full-width title is empty '
                         '(--both sets both).\n')

    def test_both_titles_in_one_step(self):
        self.assertEqual(self.ok("rename", "2", "--both", "ﾓｰﾆﾝｸﾞ"),
                         'Track 2 renamed to "ﾓ-ﾆﾝｸﾞ" (half-width title) and "モーニング" (full-width title).\n')
        title = self.disc_file()["disc"]["tracks"][1]["title"]
        self.assertEqual((title["half"]["hex"], title["full"]["hex"]),
                         ("D3 2D C6 DD B8 DE", "83 82 81 5B 83 6A 83 93 83 4F"))
        self.assertEqual(self.json_of("title", "--both", "Mix 2"),
                         {"width": "both", "title": "Mix 2", "fullWidthTitle": "Ｍｉｘ　２", "other": None})
        self.assertEqual(self.json_of("rename", "3", "--both", "--kana", "ｶｾｯﾄ"),
                         {"track": 3, "width": "both", "title": "ｶｾｯﾄ", "fullWidthTitle": "カセット", "other": None})
        info = self.info()
        self.assertEqual((info["title"], info["fullWidthTitle"]), ("Mix 2", "Ｍｉｘ　２"))
        # Refused whole, before anything is sent, when either title cannot hold it.
        before = self.disc_bytes()
        self.fails(2, 'cannot set the half-width title of track 2: "夏" is a full-width character',
                   "rename", "2", "--both", "夏")
        self.fails(2, "cannot set the half-width disc title", "title", "--both", "a[b]")
        self.fails(2, "--both sets both titles: give the new title", "title", "--both")
        self.fails(2, "--half excludes --both", "rename", "2", "--both", "--half", "x")
        self.assertEqual(self.disc_bytes(), before)

    def test_full_width_titles_read_as_the_recorder_shows_them(self):
        # The recorder keeps the demo disc's katakana and ASCII in codes of its
        # own, which the library gives back as half-width characters.
        self.assertEqual(self.ok("title", "--full"), DEMO_FULL_DISC_TITLE + "\n")
        info = self.info()
        self.assertEqual(info["fullWidthTitle"], "サマー・ドライブ・ミックス")
        self.assertEqual([t["fullWidthTitle"] for t in info["tracks"][:3]],
                         ["モーニング・ライト", "コースタル・ロード", "ラジオ・デイズ（モノ）"])
        interview = next(t for t in info["tracks"] if t["title"] == "Interview #2")
        self.assertEqual(interview["fullWidthTitle"], "インタビュー　Ⅱ")
        self.assertIn(" 1  Morning Light      モーニング・ライト ", self.ok("info"))

    def test_titles_keep_what_was_typed(self):
        cases = [
            # Decomposed kana, as some systems write them, are composed first.
            (["rename", "2", "ト\u3099ア"], "ドア", "83 68 83 41"),
            (["rename", "3", "--full", "a~b"], "ａ～ｂ", "82 81 81 60 82 82"),
            (["rename", "4", "C:\\"], "Ｃ：＼", "82 62 81 46 81 5F"),
            (["rename", "5", "--full", "Rock 'n'"], "Ｒｏｃｋ　’ｎ’", "82 71 82 8F 82 83 82 8B 81 40 81 66 82 8E 81 66"),
        ]
        for args, stored, full_hex in cases:
            track = int(args[1])
            self.assertTrue(self.ok(*args).startswith(f'Track {track} renamed to "{stored}" (full-width title'), args)
            self.assertEqual(self.disc_file()["disc"]["tracks"][track - 1]["title"]["full"]["hex"], full_hex, args)
            self.assertEqual(self.info()["tracks"][track - 1]["fullWidthTitle"], stored, args)
        self.fails(2, 'the half-width title cannot hold "~"', "rename", "3", "--half", "a~b")

    def test_importing_the_same_file_twice_writes_nothing_the_second_time(self):
        path = os.path.join(self.folder, self.id().split(".")[-1] + ".csv")
        with open(path, "w", encoding="utf-8") as f:
            f.write("track,half-width title,full-width title\n"
                    "1,Morning Light,モーニング・ライト\n"       # as the recorder shows it now
                    "2,Coast Road,コースト・ロート\u3099\n"     # decomposed
                    "3,Radio Days,a~b\n")
        self.assertTrue(self.ok("titles", "import", "--partial", path).endswith("4 of 6 titles change; 4 written and "
                                                                                "read back.\n"))
        after = self.disc_bytes()
        self.assertEqual(self.ok("titles", "import", "--partial", path), "0 of 6 titles change.\n")
        self.assertEqual(self.disc_bytes(), after)
        self.assertEqual([t["fullWidthTitle"] for t in self.info()["tracks"][:3]],
                         ["モーニング・ライト", "コースト・ロード", "ａ～ｂ"])

    def test_character_code(self):
        self.assertEqual(self.ok("charcode"), "0x01\n")
        self.assertEqual(self.json_of("charcode", "--full"), {"width": "full", "code": 2, "present": True})
        self.assertEqual(self.ok("charcode", "0x7f"), "The character code of the half-width disc title is now 0x7F.\n")
        self.assertEqual(self.ok("charcode"), "0x7F\n")
        self.assertEqual(self.disc_file()["disc"]["characterCode"]["half"], "0x7F")


class EditTest(DervoTest):
    def test_delete_move_divide_combine(self):
        titles = self.titles()
        self.assertEqual(self.ok("delete", "2"), "Deleted track 2.\n")
        self.assertEqual(self.titles(), titles[:1] + titles[2:])

        self.assertEqual(self.json_of("move", "3", "1"), {"from": 3, "to": 1})
        moved = self.titles()
        self.assertEqual(moved[0], titles[3])
        self.assertEqual(len(moved), 11)

        before = self.info()["tracks"]
        self.assertEqual(self.ok("divide", "2", "1:00.000"), "Divided track 2 at 1:00.000.\n")
        after = self.info()["tracks"]
        self.assertEqual(len(after), 12)
        self.assertEqual(after[1]["durationMs"], 60000)
        self.assertAlmostEqual(after[1]["durationMs"] + after[2]["durationMs"], before[1]["durationMs"], delta=24)

        self.assertEqual(self.json_of("combine", "2", "3"), {"dryRun": False, "first": 2, "second": 3})
        combined = self.info()["tracks"]
        self.assertEqual(len(combined), 11)
        self.assertAlmostEqual(combined[1]["durationMs"], before[1]["durationMs"], delta=24)

    def test_json_of_each_change(self):
        for args, expected in [
            (["delete", "12"], {"deleted": 12}),
            (["divide", "2", "1:00"], {"dryRun": False, "track": 2, "atMs": 60000, "at": "1:00.000"}),
            (["play", "3"], {"track": 3, "playing": True}),
            (["stop"], {"stopped": "playing"}),
            (["power", "toggle"], {"power": "off", "toggled": True}),
            (["power", "on"], {"power": "on"}),
            (["title", "--kana", "ｶｾｯﾄ"], {"width": "half", "title": "ｶｾｯﾄ", "other": {
                "width": "full", "title": DEMO_FULL_DISC_TITLE, "canSet": True, "kana": False}}),
            (["charcode", "--full", "3"], {"width": "full", "code": 3}),
            (["erase", "--yes"], {"erased": True}),
            (["eject"], {"ejected": True}),
        ]:
            self.assertEqual(self.json_of(*args), expected, args)
        # The documents that read carry their schemaVersion as well (json_of checks it).
        self.ok("-q", "load")
        for args in (["raw", "01 18 09"], ["titles", "export", "--format", "csv"], ["status"], ["title", "--full"]):
            self.assertNotEqual(self.json_of(*args), {}, args)

    def test_erase_asks_for_yes(self):
        before = self.disc_bytes()
        self.fails(2, "run 'dervo erase --yes'", "erase")
        self.assertEqual(self.disc_bytes(), before)
        self.assertEqual(self.ok("erase", "--yes"), "Deleted every track.\n")
        self.assertEqual(self.info()["tracks"], [])
        self.assertIn("No tracks.", self.ok("info"))

    def test_dry_run_changes_nothing(self):
        before = self.disc_bytes()
        self.assertEqual(self.ok("divide", "2", "1:00", "--dry-run"),
                         "The recorder would divide track 2 at 1:00.000 (nothing was changed).\n")
        self.assertEqual(self.json_of("combine", "1", "2", "--dry-run"), {"dryRun": True, "first": 1, "second": 2})
        self.assertEqual(self.json_of("record", "--codec", "VX3", "--kbps", "66", "--channels", "1", "--dry-run"),
                         {"dryRun": True, "codec": "VX3", "channels": 1, "kbps": 66})
        self.assertEqual(self.disc_bytes(), before)
        # An inquiry is judged like the command: one the recorder would refuse fails.
        self.fails(1, "the recorder rejected it", "divide", "2", "9:00", "--dry-run")
        self.assertEqual(self.disc_bytes(), before)

    def test_rejected_edits_say_why(self):
        before = self.disc_bytes()
        self.fails(1, "delete track 13: the recorder rejected it (error 0x20000001); there is no track 13 "
                      "(the disc has 12 tracks)", "delete", "13")
        self.fails(1, "there is no track 40", "move", "1", "40")
        self.fails(1, "there is no track 99", "rename", "99", "x")
        self.fails(1, "; track 2 is 3:47.603 long", "divide", "2", "9:00")
        self.fails(1, "; the tracks are in different formats (VX1 at 292 and VX1 at 146 kbit/s)", "combine", "2", "3")
        self.assertEqual(self.disc_bytes(), before)

    def test_edits_the_recorder_would_refuse_are_not_sent(self):
        before = self.disc_bytes()
        for args, message in [
            (["combine", "1", "6"], "tracks 1 and 6 are not next to each other: combine joins track A and the track "
                                    "after it"),
            (["combine", "3", "3"], "a track cannot be combined with itself"),
            (["combine", "4", "3", "--dry-run"], "B must be the track after A: combine 3 4"),
            (["divide", "2", "0:00"], "the first part would be empty: TIME is where the second part begins"),
            (["divide", "2", "0", "--dry-run"], "the first part would be empty"),
        ]:
            with self.subTest(args):
                # With --trace each transfer would be a line on standard error: there is only the refusal.
                self.fails(2, message, "--trace", *args)
        self.assertEqual(self.disc_bytes(), before)
        # Plain seconds are a time, as for seek.
        self.assertEqual(self.ok("divide", "2", "90"), "Divided track 2 at 1:30.000.\n")
        self.assertEqual(self.ok("seek", "2", "61.5"), "At 1:01.500 in track 2.\n")

    def test_write_protected_disc(self):
        self.protect()
        before = self.disc_bytes()
        self.assertIn("Protected  yes", self.ok("info"))
        for args in (["delete", "1"], ["erase", "--yes"], ["move", "1", "2"], ["divide", "1", "1:00"],
                     ["combine", "1", "2"], ["title", "New"], ["rename", "1", "New"]):
            line = self.fails(1, "the recorder rejected it (error 0x20000001); the disc is write-protected", *args)
            self.assertIn("dervo: ", line)
        self.assertEqual(self.disc_bytes(), before)

    def test_read_only_disc_file(self):
        os.chmod(self.disc, 0o444)
        before = self.disc_bytes()
        self.assertIn("Protected  yes", self.ok("info"))
        self.assertEqual(self.ok("play", "3"), "Playing track 3.\n")
        for args in (["delete", "1"], ["title", "New"], ["rename", "1", "New"]):
            self.fails(1, "the recorder rejected it (error 0x20000001); the disc is write-protected: its disc file "
                          + self.disc + " is read-only", *args)
        self.assertEqual(self.disc_bytes(), before)
        self.assertEqual(os.stat(self.disc).st_mode & 0o7777, 0o444)
        self.assertEqual([n for n in os.listdir(self.folder) if not n.endswith(".json")], [], "no lock, no temporary")
        os.chmod(self.disc, 0o644)

    def test_record_a_new_track(self):
        self.assertEqual(self.ok("record", "--codec", "VX3", "--kbps", "132", "--channels", "2"),
                         "Recording track 13 (VX3, stereo, 132 kbit/s).\n")
        status = self.json_of("status")
        self.assertEqual(status["track"], 13)
        self.assertEqual(self.ok("stop", "--record"), "Recording stopped.\n")
        tracks = self.info()["tracks"]
        self.assertEqual(len(tracks), 13)
        self.assertEqual((tracks[12]["codec"], tracks[12]["kbps"]), ("VX3", 132))
        recorded = self.json_of("record", "--codec", "vx1", "--kbps", "146", "--channels", "1")
        self.assertEqual(recorded, {"dryRun": False, "codec": "VX1", "channels": 1, "kbps": 146, "track": 14})


class DeckTest(DervoTest):
    def test_play_seek_stop_status(self):
        self.assertEqual(self.ok("play", "3"), "Playing track 3.\n")
        self.assertEqual(self.json_of("status")["track"], 3)
        self.assertEqual(self.ok("seek", "5", "1:00"), "At 1:00.000 in track 5.\n")
        self.assertEqual(self.ok("status"), "Track     5\nPosition  1:00.000\nStatus    playing (0x01)\n")
        status = self.json_of("status")
        self.assertEqual((status["track"], status["positionMs"], status["position"]), (5, 60000, "1:00.000"))
        self.assertEqual(self.json_of("seek", "7"), {"track": 7})
        self.assertEqual(self.json_of("play"), {"playing": True})
        self.assertEqual(self.ok("stop"), "Stopped.\n")
        self.fails(1, "find track 99: the recorder rejected it", "play", "99")

    def test_stop_record_when_nothing_records(self):
        self.assertEqual(self.ok("stop", "--record"), "Nothing was recording (the deck is stopped).\n")
        self.ok("play", "3")
        self.assertEqual(self.json_of("stop", "--record"), {"stopped": None, "state": "playing"})
        self.assertEqual(self.json_of("status")["state"], "playing")

    def test_power_and_eject(self):
        self.assertEqual(self.ok("power", "off"), "Power switched off.\n")
        self.fails(1, "read the play position: the recorder rejected it", "status")
        self.assertEqual(self.ok("power", "toggle"), "Power toggled: the recorder is now on.\n")
        self.assertEqual(self.json_of("status")["track"], 1)
        self.assertEqual(self.json_of("power", "on"), {"power": "on"})
        self.assertEqual(self.ok("eject"), "Disc ejected. 'dervo load' puts it back.\n")
        self.assertFalse(self.disc_file()["disc"]["loaded"])


class ToolTest(DervoTest):
    def test_devices(self):
        other = os.path.join(self.folder, "other.json")
        env = {"DERVO_SIM": "sim:;sim:" + other}
        result = self.run_dervo(None, "devices", env=env)
        self.assertEqual((result.returncode, result.stdout), (0, "sim:\nsim:" + other + "\n"))
        result = self.run_dervo(None, "--json", "devices", env=env)
        self.assertEqual(self.document(result.stdout), {"devices": ["sim:", "sim:" + other]})
        # The first one listed is the default.
        result = self.run_dervo(None, "title", env={"DERVO_SIM": "sim:" + self.disc})
        self.assertEqual((result.returncode, result.stdout), (0, "Summer Drive Mix\n"))
        result = self.run_dervo(None, "devices")
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        self.assertIn("try the simulated recorder: 'dervo --sim info'", result.stderr)
        self.assertEqual(self.document(self.run_dervo(None, "--json", "devices").stdout), {"devices": []})

    def test_no_device(self):
        result = self.run_dervo(None, "info")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("no recorder found", result.stderr)
        self.assertIn("'dervo --sim info'", result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1)
        result = self.run_dervo(None, "-d", "sim:" + os.path.join(self.folder, "no", "such", "dir.json"), "info")
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot open the recorder", result.stderr)
        result = self.run_dervo(None, "-d", "sim:" + os.path.join(self.folder, "missing-dir", "x.json"), "--trace",
                                "info")
        self.assertIn("dervo-usb open", result.stderr)

    def test_bad_usage(self):
        before = self.disc_bytes()
        for args, message in [
            ([], "name a command"),
            (["frobnicate"], 'there is no command "frobnicate"'),
            (["delete", "0"], "N must be a track number from 1 to 65535"),
            (["divide", "2", "1:2"], "TIME must be seconds (90, 90.5), m:ss.mmm or h:mm:ss.mmm"),
            (["record", "--codec", "VX3", "--kbps", "100", "--channels", "2"], "VX3 records at 132 or 66 kbit/s"),
            (["info", "--bogus"], "--bogus"),
        ]:
            self.fails(2, message, *args)
        self.assertEqual(self.disc_bytes(), before)

    def test_help_and_version(self):
        for args in (["--help"], ["info", "--help"], ["rename", "--help"], ["erase", "-h"], ["raw", "--help"]):
            result = self.run_dervo(None, *args)
            self.assertEqual(result.returncode, 0, args)
            self.assertIn("Usage: dervo", result.stdout)
        result = self.run_dervo(None, "--version")
        self.assertEqual((result.returncode, result.stdout), (0, "dervo %s\n" % os.environ["DERVO_PROJECT_VERSION"]))

    def test_size(self):
        self.assertEqual(self.run_dervo(None, "-q", "size", "1000000", "--codec", "VX1").stdout, "1015056\n")
        self.assertEqual(self.run_dervo(None, "size", "1000000", "--codec", "VX3", "--kbps", "132").stdout,
                         "999936\n976.5 KiB on the recorder for 1000000 bytes of VX3 at 132 kbit/s.\n")
        song = os.path.join(self.folder, "song.wav")
        with open(song, "wb") as f:
            f.write(b"\0" * 1000)
        result = self.run_dervo(None, "--json", "size", song, "--codec", "pcm")
        self.assertEqual(self.document(result.stdout),
                         {"fileBytes": 1000, "codec": "PCM", "kbps": None, "bytesOnRecorder": 984})
        result = self.run_dervo(None, "size", os.path.join(self.folder, "none.wav"), "--codec", "VX1")
        self.assertEqual(result.returncode, 2)
        self.assertIn("No such file", result.stderr)
        result = self.run_dervo(None, "size", "10", "--codec", "PCM")
        self.assertEqual(result.returncode, 1)
        self.assertIn("16-byte header", result.stderr)

    def test_raw_frame(self):
        self.assertEqual(self.ok("raw", "01 FF B2 7F"), "0C FF B2 70\nIMPLEMENTED/STABLE, 4 bytes\n")
        self.assertEqual(self.ok("-q", "raw", "01", "ff:b2", "7f"), "0C FF B2 70\n")
        self.assertEqual(self.json_of("raw", "01FFB27F"),
                         {"sent": "01 FF B2 7F", "received": "0C FF B2 70", "response": "IMPLEMENTED/STABLE"})

    def test_control_bytes_from_outside_are_shown_escaped(self):
        # Titles and the device text as a hostile disc holds them: ESC sequences
        # that retitle the window and clear the screen, a CR that overwrites the
        # line, a newline that forges one; next to them text that must stay.
        state = self.disc_file()
        state["disc"]["title"]["half"] = {"hex": "41 1B 5D 30 3B 58 07 0D 42"}            # A ESC]0;X BEL CR B
        state["disc"]["tracks"][0]["title"]["half"] = {"hex": "1B 5B 32 4A 0A 4F 4B"}      # ESC[2J LF OK
        state["disc"]["tracks"][0]["title"]["full"] = {"hex": "83 4A 7F 83 5A"}            # カ DEL セ
        state["recorder"]["deviceText"] = {"hex": "53 49 4D 1B 5B 33 31 6D"}               # SIM ESC[31m
        with open(self.disc, "w", encoding="utf-8") as f:
            json.dump(state, f)
        out = self.ok("info")
        lines = out.splitlines()
        self.assertEqual(lines[0], "Title      A\\x1B]0;X\\x07\\rB")
        self.assertEqual(lines[6], "Device     SIM\\x1B[31m")
        self.assertTrue(lines[9].startswith(" 1  \\x1B[2J\\nOK"), lines[9])
        self.assertIn("カ\\x7Fセ", lines[9])
        self.assertEqual(self.ok("title"), "A\\x1B]0;X\\x07\\rB\n")
        for text in (out, self.ok("title"), self.ok("title", "--full")):
            self.assertNotRegex(text, "[\x00-\x09\x0b-\x1f\x7f-\x9f]")
        # JSON carries the titles exactly, escaped the JSON way.
        info = self.info()
        self.assertEqual(info["title"], "A\x1b]0;X\x07\rB")
        self.assertEqual(info["tracks"][0]["title"], "\x1b[2J\nOK")
        self.assertEqual(info["deviceText"], "SIM\x1b[31m")

        # Device names from the environment and the command line, in listings and errors.
        name = "sim:" + os.path.join(self.folder, "ab\u202edc.json")
        result = self.run_dervo(None, "devices", env={"DERVO_SIM": name})
        self.assertEqual(result.stdout, name.replace("\u202e", "\\u202E") + "\n")
        result = self.run_dervo(None, "-d", "usb:\x1b]0;X\x07", "info")
        self.assertEqual(result.returncode, 1)
        self.assertIn('cannot open the recorder "usb:\\x1B]0;X\\x07"', result.stderr)
        song = os.path.join(self.folder, "no\rsong\x1b[K.wav")
        result = self.run_dervo(None, "size", song, "--codec", "VX1")
        self.assertIn("no\\rsong\\x1B[K.wav", result.stderr)
        result = self.run_dervo(None, "delete", "\x1b[2J")
        self.assertIn('not "\\x1B[2J"', result.stderr)
        self.fails(2, '"\\u202E" (U+202E) has no code page 932 form', "title", "ab\u202ecd")

    def test_trace(self):
        result = self.dervo("--trace", "title")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "Summer Drive Mix\n")
        self.assertIn("send 80: 00 18 08 10 18 01 01 00", result.stderr)
        self.assertIn("recv 81: 09 18 08 10 18 01 01 00", result.stderr)
        self.assertEqual(self.dervo("title").stderr, "")


class FirstHourTest(DervoTest):
    """What a new user meets in the first hour, end to end."""

    def test_open_failures_say_the_transports_reason(self):
        missing = os.path.join(self.folder, "no", "such", "dir.json")
        bad = os.path.join(self.folder, "bad.json")
        with open(bad, "w", encoding="utf-8") as f:
            f.write("{bad")
        for name, reason in [
            ("sim:" + missing, f'cannot open the recorder "sim:{missing}": disc file {missing}: its folder cannot '
                               "be reached"),
            ("sim:" + bad, f'cannot open the recorder "sim:{bad}": disc file {bad}: not JSON'),
            ("usb:1:200", 'cannot open the recorder "usb:1:200": no recorder IDs are set; put your recorders\' '
                          'vendor:product IDs (hex, as lsusb shows them after "ID") into DERVO_USB_IDS'),
        ]:
            result = self.run_dervo(None, "-d", name, "info")
            self.assertEqual((result.returncode, result.stdout), (1, ""), name)
            self.assertIn(reason, result.stderr)
            self.assertNotIn("--trace", result.stderr)
            self.assertEqual(result.stderr.count("\n"), 1, result.stderr)

    def test_no_ids_set_says_how_to_find_a_real_recorder(self):
        for args in (["devices"], ["info"]):
            result = self.run_dervo(None, *args)
            self.assertEqual(result.stdout, "")
            self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
            for words in ("no recorder found", "'lsusb' shows it", "DERVO_USB_IDS", "~/.config/dervo/usb-ids",
                          "/etc/dervo/usb-ids", "'dervo --sim info'"):
                self.assertIn(words, result.stderr, args)

    def test_recorder_ids_from_the_users_file_and_the_variable_winning(self):
        config = os.path.join(self.folder, "user-config")
        os.makedirs(os.path.join(config, "dervo"), exist_ok=True)
        with open(os.path.join(config, "dervo", "usb-ids"), "w", encoding="utf-8") as f:
            f.write("# my recorder\n0d7e:0a01\n")
        env = {"XDG_CONFIG_HOME": config}
        # With the file's IDs the open goes on to look for the device itself.
        result = self.run_dervo(None, "-d", "usb:1:200", "info", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("recorder IDs", result.stderr)
        # The variable wins, even set empty.
        result = self.run_dervo(None, "-d", "usb:1:200", "info", env={**env, "DERVO_USB_IDS": ""})
        self.assertIn("DERVO_USB_IDS lists no recorder IDs", result.stderr)

    def test_a_locked_disc_file_is_waited_for_and_then_named_in_use(self):
        with open(self.disc, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            started = time.monotonic()
            line = self.fails(1, f"disc file {self.disc}: in use by another simulated recorder", "info")
            self.assertGreaterEqual(time.monotonic() - started, 1.5, "a second dervo waits before it gives up")
            self.assertIn("waited 2.0 s", line)
            # Released while the second one waits: it goes ahead.
            threading.Timer(0.5, lambda: fcntl.flock(held, fcntl.LOCK_UN)).start()
            self.assertEqual(self.ok("title"), "Summer Drive Mix\n")

    def test_a_switched_off_recorder_says_so(self):
        self.ok("power", "off")
        for args in (["info"], ["status"], ["delete", "1"], ["title", "x"]):
            self.fails(1, "the recorder rejected it (error 0x20000001); the recorder is switched off (power it on "
                          "first)", *args)
        self.ok("power", "on")
        self.assertIn("Summer Drive Mix", self.ok("info"))

    def test_the_simulated_disc_goes_back_in_after_eject(self):
        self.assertEqual(self.ok("eject"), "Disc ejected. 'dervo load' puts it back.\n")
        self.fails(1, "no disc is loaded", "info")
        self.fails(1, "eject the disc: the recorder rejected it (error 0x20000001); no disc is loaded", "eject")
        self.assertEqual(self.ok("load"), "Disc loaded.\n")
        self.assertEqual(len(self.info()["tracks"]), 12)
        self.assertTrue(self.disc_file()["disc"]["loaded"])
        self.fails(1, "a disc is loaded already", "load")

    def test_the_in_memory_demo_disc_warns_that_edits_are_forgotten(self):
        for args, warned in [(["rename", "1", "x"], True), (["divide", "1", "1:00", "--dry-run"], False),
                             (["info"], False), (["title"], False), (["raw", "00 FF B2 70"], True)]:
            result = self.run_dervo(None, "--sim", *args)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual("forgotten as dervo ends; --sim=FILE keeps a disc in FILE" in result.stderr, warned, args)
        self.assertEqual(self.dervo("rename", "1", "x").stderr, "", "a disc file keeps the change")
        self.assertEqual(self.run_dervo(None, "--sim", "-q", "rename", "1", "x").stderr, "")

    def test_status_in_words_and_play_names_a_missing_track(self):
        for args, state in [(["stop"], "stopped"), (["play", "2"], "playing"), (["seek", "3"], "paused"),
                            (["eject"], "no disc")]:
            self.ok(*args)
            self.assertEqual(self.json_of("status")["state"], state, args)
            self.assertIn(f"Status    {state} (0x", self.ok("status"))
        self.ok("load")
        self.fails(1, "find track 40: the recorder rejected it (error 0x20000001); there is no track 40 (the disc "
                      "has 12 tracks)", "play", "40")

    def test_json_failures_are_documents(self):
        empty = {"DERVO_SIM": ""}
        for args, status, code, name, message in [
            (["delete", "13"], 1, 0x20000001, "rejected", "delete track 13: the recorder rejected it"),
            (["delete", "0"], 2, None, "usage", "N must be a track number from 1 to 65535"),
            (["info", "--bogus"], 2, None, "usage", "--bogus"),
            (["title", "--half", "テ"], 2, None, "usage", "cannot set the half-width disc title"),
        ]:
            result = self.dervo("--json", *args)
            self.assertEqual(result.returncode, status, args)
            document = json.loads(result.stdout)
            self.assertEqual(document["schemaVersion"], 2)
            error = document["error"]
            self.assertEqual((error["code"], error["name"], error["exitStatus"]), (code, name, status), args)
            self.assertIn(message, error["message"])
            self.assertIn(message, result.stderr, "the line on standard error stays")
        result = self.run_dervo(None, "--json", "info", env=empty)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(json.loads(result.stdout)["error"]["name"], "failure")
        self.assertIn("no recorder found", json.loads(result.stdout)["error"]["message"])

    def test_scripts_write_bytes_and_sizes_as_they_like(self):
        self.assertEqual(self.ok("-q", "raw", "0x01", "0xFF", "0xB2", "0x7F"), "0C FF B2 70\n")
        for size, expected in [("10MB", "10005552\n"), ("10 MB", "10005552\n"), ("10000000", "10005552\n")]:
            result = self.run_dervo(None, "-q", "size", size, "--codec", "VX1")
            self.assertEqual((result.returncode, result.stdout), (0, expected), size)
        result = self.run_dervo(None, "size", "10QB", "--codec", "VX1")
        self.assertEqual(result.returncode, 2)
        self.assertIn("a number with a unit (10MB", result.stderr)

    def test_a_commands_help_shows_the_global_options(self):
        for command in ("info", "rename", "raw"):
            result = self.run_dervo(None, command, "--help")
            self.assertEqual(result.returncode, 0)
            for option in ("Global options", "-d,--device NAME", "--sim[=FILE]", "--json", "-q,--quiet", "--trace"):
                self.assertIn(option, result.stdout, command)
            self.assertNotIn("…", result.stdout, "nothing of the help is cut")
            self.assertIn("--ambiguous WIDTH:{narrow,wide}\n", result.stdout)

    def test_usage_errors_point_to_the_help_that_lists_the_options(self):
        err = self.fails(2, "FILE is required", "titles", "import")
        self.assertIn("(see 'dervo titles import --help')", err)
        self.assertIn("--partial", self.run_dervo(None, "titles", "import", "--help").stdout)
        self.assertIn("(see 'dervo titles export --help')",
                      self.fails(2, "--format must be", "titles", "export", "--format", "tags"))

    def test_a_title_that_starts_with_a_dash(self):
        self.assertTrue(self.ok("rename", "3", "--", "-intro-").startswith('Track 3 renamed to "-intro-" (half-width title)'))
        self.assertEqual(self.titles()[2], "-intro-")
        before = self.disc_bytes()
        err = self.fails(2, 'TITLE is required; "-outro-" was taken for an option: put -- before an argument that '
                            "starts with -, as in 'dervo --sim=" + self.disc + " rename 4 -- -outro-'", "rename", "4", "-outro-")
        self.assertIn("(see 'dervo rename --help')", err)
        self.fails(2, " title -- -x-'", "title", "-x-")
        self.assertEqual(self.disc_bytes(), before)
        self.assertNotIn("taken for an option", self.fails(2, '"--bogus"', "info", "--bogus"))

    def on_terminal(self, columns, *args, env=None):
        """dervo's standard output on a terminal `columns` wide."""
        main, side = pty.openpty()
        fcntl.ioctl(side, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        environment.update(env or {})
        process = subprocess.Popen([DERVO, "--sim=" + self.disc, *args], stdout=side, stderr=subprocess.PIPE,
                                   env=environment)
        os.close(side)
        out = read_terminal(main)
        self.assertEqual(process.wait(timeout=60), 0, process.stderr.read())
        process.stderr.close()
        return out.decode("utf-8").replace("\r\n", "\n")

    @staticmethod
    def width(text, ambiguous_wide=False):
        wide = ("W", "F", "A") if ambiguous_wide else ("W", "F")
        return sum(2 if unicodedata.east_asian_width(c) in wide else 1 for c in text)

    @staticmethod
    def table_lines(listing):
        lines = listing.splitlines()
        start = next(i for i, line in enumerate(lines) if line.lstrip().startswith("#  Title"))
        end = next(i for i, line in enumerate(lines) if " tracks, " in line)
        return lines[start:end]

    def test_the_table_fits_a_narrow_terminal_and_is_whole_in_a_pipe(self):
        long_title = "Coast Road at Dusk, the Long Version Recorded Live"
        self.ok("rename", "2", long_title)
        for columns in (40, 60, 80):
            table = self.table_lines(self.on_terminal(columns, "info"))
            self.assertLessEqual(max(self.width(line) for line in table), columns, "\n".join(table))
            cut = table[2][4:].split("  ")[0]
            self.assertTrue(cut.startswith("Coast Road") and cut.endswith("…"), cut)  # never shrunk to a stub
        self.assertNotIn("Attr", self.table_lines(self.on_terminal(40, "info"))[0])
        wide = self.on_terminal(200, "info")
        self.assertIn(long_title, wide)
        piped = self.ok("info")  # standard output is a pipe here
        self.assertIn(long_title, piped)
        self.assertIn("Bytes  Attr", piped)
        grep = subprocess.run(f"'{DERVO}' --sim='{self.disc}' info | grep 'Live'", shell=True, capture_output=True,
                              text=True)
        self.assertIn(long_title, grep.stdout)

    def test_ambiguous_width_is_counted_as_the_terminal_counts_it(self):
        # Track 7's full-width title ends in ★, 8's holds Ⅱ, 10's ⑩: their next
        # column lines up with the others' only when counted as the terminal does.
        for args, env, ambiguous_wide in [(["--ambiguous", "wide"], {}, True), ([], {"LANG": "ja_JP.UTF-8"}, True),
                                          (["--ambiguous", "narrow"], {"LANG": "ja_JP.UTF-8"}, False),
                                          ([], {"LANG": "C.UTF-8", "LC_ALL": ""}, False)]:
            table = self.table_lines(self.on_terminal(200, *args, "info", env=env))
            starts = {self.width(line[:line.index("VX")], ambiguous_wide) for line in table[1:]}
            self.assertEqual(len(starts), 1, (args, env, "\n".join(table)))
        result = self.dervo("--ambiguous", "half", "info")
        self.assertEqual(result.returncode, 2)


class WatchTest(DervoTest):
    """dervo watch, while dervo sim plugs the recorder out and in and swaps its disc."""

    # Far longer than the transport's second between two looks at the list,
    # and watch's second between two looks at each recorder.
    PATIENCE = 20

    def start_watch(self, *args):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        watch = subprocess.Popen([DERVO, "--sim=" + self.disc, *args, "watch"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=environment)
        self.addCleanup(lambda: watch.poll() is None and watch.kill())
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in watch.stdout], daemon=True).start()
        return watch, lines

    def next_line(self, lines, what):
        try:
            return lines.get(timeout=self.PATIENCE)
        except queue.Empty:
            self.fail("dervo watch printed no line for " + what)

    def events_until(self, lines, event, what, **members):
        """The lines up to the first `event` whose members hold `members`."""
        seen = []
        while True:
            line = json.loads(self.next_line(lines, what))
            seen.append(line)
            if line["event"] == event and all(line.get(k) == v for k, v in members.items()):
                return seen

    def stop(self, watch):
        watch.send_signal(signal.SIGINT)
        out, err = watch.communicate(timeout=self.PATIENCE)
        self.assertEqual(watch.returncode, 0, err)
        return out

    def test_json_lines_follow_plug_unplug_and_a_disc_swap(self):
        other = os.path.join(self.folder, "other-disc.json")
        shutil.copyfile(self.demo, other)
        self.assertEqual(self.run_dervo(None, "--sim=" + other, "title", "Another Disc").returncode, 0)

        watch, lines = self.start_watch("--json")
        seen = self.events_until(lines, "deck", "the deck at the start")
        self.assertEqual([line["event"] for line in seen], ["present", "disc", "deck"])
        self.assertEqual(seen[0]["device"], {"name": "sim:" + self.disc, "where": "simulated, disc file " + self.disc,
                                             "discFile": self.disc})
        self.assertEqual((seen[1]["loaded"], seen[1]["tracks"], seen[1]["title"]), (True, 12, "Summer Drive Mix"))
        self.assertEqual(seen[2]["deck"], "stopped")

        for args, event, members in [(["unplug"], "left", {}), (["plug"], "disc", {"loaded": True}),
                                     (["eject"], "disc", {"loaded": False}),
                                     (["insert", other], "disc", {"title": "Another Disc"})]:
            result = self.run_dervo(None, "sim", args[0], self.disc, *args[1:])
            self.assertEqual(result.returncode, 0, result.stderr)
            seen += self.events_until(lines, event, " ".join(args), **members)
        events = [line["event"] for line in seen]
        self.assertIn("arrived", events[events.index("left"):])
        self.assertEqual(seen[-1]["tracks"], 12)

        rest = self.stop(watch)
        while not lines.empty():
            seen.append(json.loads(lines.get()))
        self.assertEqual(rest, "")
        self.assertEqual([line["sequence"] for line in seen], list(range(1, len(seen) + 1)))
        self.assertTrue(all(line["schemaVersion"] == SCHEMA_VERSION for line in seen))
        self.assertTrue(all(line["device"]["name"] == "sim:" + self.disc for line in seen))

    def test_a_line_in_words_for_each_change(self):
        watch, lines = self.start_watch()
        self.assertEqual(self.next_line(lines, "the recorder"), f"present sim:{self.disc}: simulated, disc file "
                         f"{self.disc}\n")
        self.assertEqual(self.next_line(lines, "its disc"), f'disc sim:{self.disc}: 12 tracks, "Summer Drive Mix"\n')
        self.assertEqual(self.next_line(lines, "its deck"), f"deck sim:{self.disc}: stopped, track 1\n")
        self.assertEqual(self.run_dervo(None, "sim", "unplug", self.disc).returncode, 0)
        self.assertEqual(self.next_line(lines, "the unplug"), f"left sim:{self.disc}\n")
        self.stop(watch)

    def test_sim_says_what_it_did(self):
        self.assertEqual(self.document(self.ok("--json", "sim", "unplug", self.disc)),
                         {"device": "sim:" + self.disc, "plugged": False})
        self.fails(1, "is unplugged", "info")
        self.assertEqual(self.ok("sim", "plug", self.disc), f"sim:{self.disc} is plugged in\n")
        self.assertEqual(self.document(self.ok("--json", "sim", "eject", self.disc)),
                         {"device": "sim:" + self.disc, "loaded": False, "taken": "now"})
        self.assertFalse(self.disc_file()["disc"]["loaded"])
        self.assertEqual(self.ok("sim", "insert", self.disc), f"the disc of sim:{self.disc} is in\n")
        self.assertTrue(self.disc_file()["disc"]["loaded"])
        broken = os.path.join(self.folder, "broken.json")
        with open(broken, "w", encoding="utf-8") as f:
            f.write("{")
        self.fails(1, "cannot insert the disc: disc file " + broken, "sim", "insert", self.disc, broken)
        self.assertFalse(os.path.exists(self.disc + ".tray"))

    def test_a_device_named_by_the_start_of_its_name(self):
        names = {}
        for name in ["alpha", "alpine", "beta"]:
            names[name] = os.path.join(self.folder, name + ".json")
            shutil.copyfile(self.demo, names[name])
            self.assertEqual(self.run_dervo(None, "--sim=" + names[name], "title", name.upper()).returncode, 0)
        env = {"DERVO_SIM": ";".join("sim:" + path for path in names.values())}
        for prefix, title in [("b", "BETA"), ("alph", "ALPHA"), ("alpine.json", "ALPINE")]:
            result = self.run_dervo(None, "-d", "sim:" + os.path.join(self.folder, prefix), "title", env=env)
            self.assertEqual((result.returncode, result.stdout), (0, title + "\n"), result.stderr)
        result = self.run_dervo(None, "-d", "sim:" + os.path.join(self.folder, "alp"), "title", env=env)
        self.assertEqual(result.returncode, 2)
        self.assertIn(f"is the start of the names of several recorders (sim:{names['alpha']}, sim:{names['alpine']})",
                      result.stderr)


if __name__ == "__main__":
    DERVO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
