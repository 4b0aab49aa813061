#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`dervo titles export` and `dervo titles import`, end to end on disc files.

Usage: title_batch_test.py PATH/TO/dervo

Each source format is a real file the test writes (UTF-8 Japanese titles, a
CUE sheet as rips lay it out, audio files made by the installed encoders and
tagged by them); the disc file itself is the truth for what was written.
"""
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

import dervo_test
from dervo_test import DervoTest

DEMO_TITLES = ["Morning Light", "Coastal Road", "Radio Days (mono)", "Night Highway", "Sleepy Town", "ｻｸﾗ ｻｸﾗ",
               "Blue Signal", "Interview #2", "Rain Walk", "Track 10 (Live)", "Harbor Lights", "Good Night"]


class TitleBatchTest(DervoTest):
    def write(self, name, text, encoding="utf-8"):
        path = os.path.join(self.folder, self.id().split(".")[-1] + "-" + name)
        with open(path, "w", encoding=encoding, newline="") as f:
            f.write(text)
        return path

    def full_titles(self):
        return [t["fullWidthTitle"] for t in self.info()["tracks"]]

    def set_knobs(self, **knobs):
        state = self.disc_file()
        for key, value in knobs.items():
            if key == "failTransfer":
                state["knobs"].setdefault("faults", {})["failTransfer"] = value
            else:
                state["knobs"][key] = value
        with open(self.disc, "w", encoding="utf-8") as f:
            json.dump(state, f)


class ExportTest(TitleBatchTest):
    def test_each_format_holds_both_widths(self):
        text = self.ok("titles", "export")
        lines = text.splitlines()
        self.assertEqual(lines[0], "# disc: Summer Drive Mix\tサマー・ドライブ・ミックス")
        self.assertEqual(lines[1], "Morning Light\tモーニング・ライト")
        self.assertEqual(len(lines), 13)
        csv = self.ok("titles", "export", "--format", "csv").splitlines()
        self.assertEqual(csv[0], "track,half-width title,full-width title,disc title,full-width disc title")
        self.assertEqual(csv[1], "1,Morning Light,モーニング・ライト,Summer Drive Mix,サマー・ドライブ・ミックス")
        cue = self.ok("titles", "export", "--format", "cue")
        self.assertIn('  TRACK 02 AUDIO\n    TITLE "Coastal Road"\n', cue)
        self.assertIn("    INDEX 01 04:12:08\n", cue)  # track 1 is 4:12.116 long
        document = json.loads(self.ok("titles", "export", "--format", "json"))
        self.assertIsInstance(document.pop("schemaVersion"), int)
        self.assertEqual(document, self.info())

    def test_to_a_file_whole(self):
        path = os.path.join(self.folder, "export.csv")
        with open(path, "w") as f:
            f.write("old")
        os.chmod(path, 0o640)
        self.assertEqual(self.ok("titles", "export", path), 'Titles written to "' + path + '".\n')
        with open(path, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("track,half-width title"))
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith("export.csv.")], [])

    def test_a_title_only_json_carries(self):
        state = self.disc_file()
        state["disc"]["tracks"][2]["title"]["half"] = {"hex": "41 0A 42"}
        with open(self.disc, "w", encoding="utf-8") as f:
            json.dump(state, f)
        self.fails(2, "the title of track 3 holds the control character U+000A", "titles", "export")
        self.assertEqual(json.loads(self.ok("titles", "export", "--format", "json"))["tracks"][2]["title"], "A\nB")

    def test_a_title_longer_than_a_cue_sheet_holds(self):
        # libcue reads at most 1022 bytes between a value's quotes, a \" counted as two: a sheet
        # holding a longer title would not import back, so the export refuses it.
        self.ok("-q", "rename", "3", "--full", "ア" * 341)  # 1023 bytes of UTF-8
        self.fails(2, "the full-width title of track 3 takes 1023 bytes in a CUE sheet, which holds at most 1022 "
                      "in a title (--format text, csv or json hold it)", "titles", "export", "--format", "cue")
        for fmt in ("text", "csv", "json"):
            self.ok("titles", "export", "--format", fmt)
        self.ok("-q", "rename", "3", "--full", "ア" * 340)
        self.ok("-q", "title", "a" * 1021 + '"')
        self.fails(2, "the half-width title of the disc takes 1023 bytes in a CUE sheet",
                   "titles", "export", "--format", "cue")
        # At the bound, the sheet imports back to the same titles.
        self.ok("-q", "title", "a" * 1020 + '"')
        path = self.write("export.cue", self.ok("titles", "export", "--format", "cue"))
        before = self.disc_bytes()
        self.assertEqual(self.ok("titles", "import", path), "0 of 26 titles change.\n")
        self.assertEqual(self.disc_bytes(), before)


class RoundTripTest(TitleBatchTest):
    def test_export_then_import_writes_nothing(self):
        # Quotes in both widths: the CUE sheet writes them as \" and reads them back plain.
        self.ok("-q", "rename", "3", "--half", 'Say "Hi"')
        self.ok("-q", "rename", "3", "--full", '夏の "歌"')
        self.assertIn('TITLE "Say \\"Hi\\""', self.ok("titles", "export", "--format", "cue"))
        for fmt, extension, count in (("text", "txt", 26), ("csv", "csv", 26), ("json", "json", 26), ("cue", "cue", 26)):
            with self.subTest(fmt):
                path = self.write("export." + extension, self.ok("titles", "export", "--format", fmt))
                before = self.disc_bytes()
                self.assertEqual(self.ok("titles", "import", path), f"0 of {count} titles change.\n")
                self.assertEqual(self.disc_bytes(), before)

    def test_every_format_edited_writes_exactly_the_edits(self):
        def text(lines):
            lines[0] = lines[0].split("\t")[0] + "\t夏のドライブ"
            lines[2] = "Coast Road\t" + lines[2].split("\t")[1]
            lines[7] = lines[7].split("\t")[0] + "\t青い信号"
            return lines

        def csv(lines):
            rows = [line.split(",") for line in lines]
            rows[1][4], rows[2][1], rows[7][2] = "夏のドライブ", "Coast Road", "青い信号"
            return [",".join(row) for row in rows]

        def cue(lines):
            rems = [i for i, line in enumerate(lines) if "REM FULL_WIDTH_TITLE" in line]
            lines[rems[0]] = 'REM FULL_WIDTH_TITLE "夏のドライブ"'
            lines[rems[2] - 1] = '    TITLE "Coast Road"'
            lines[rems[7]] = '    REM FULL_WIDTH_TITLE "青い信号"'
            return lines

        def document(lines):
            value = json.loads("\n".join(lines))
            value["fullWidthTitle"] = "夏のドライブ"
            value["tracks"][1]["title"] = "Coast Road"
            value["tracks"][6]["fullWidthTitle"] = "青い信号"
            return json.dumps(value, ensure_ascii=False).split("\n")

        for fmt, extension, edit in (("text", "txt", text), ("csv", "csv", csv), ("cue", "cue", cue),
                                     ("json", "json", document)):
            with self.subTest(fmt):
                shutil.copyfile(self.demo, self.disc)
                # A first track whose title starts with "#", and one without either title, stay tracks.
                self.ok("-q", "rename", "1", "--half", "#1 Hit")
                self.ok("-q", "rename", "12", "--half", "")
                before = self.disc_file()
                exported = self.ok("titles", "export", "--format", fmt)
                path = self.write("edited." + extension, "\n".join(edit(exported.split("\n"))))
                self.assertIn("3 of 26 titles change; 3 written and read back.", self.ok("titles", "import", path))
                after = self.disc_file()
                changed = {("disc", "full"): after["disc"]["title"]["full"]["text"],
                           (2, "half"): after["disc"]["tracks"][1]["title"]["half"]["text"],
                           (7, "full"): after["disc"]["tracks"][6]["title"]["full"]["text"]}
                self.assertEqual(changed, {("disc", "full"): "夏のドライブ", (2, "half"): "Coast Road",
                                           (7, "full"): "青い信号"})
                for state in (before, after):
                    state["disc"]["title"]["full"] = state["disc"]["tracks"][1]["title"]["half"] = None
                    state["disc"]["tracks"][6]["title"]["full"] = None
                self.assertEqual(after, before)  # nothing else on the disc changed
                self.assertIn("0 of 26 titles change.", self.ok("titles", "import", path))

    def test_export_and_import_name_files_alike(self):
        for command in (("titles", "export"), ("titles", "import")):
            with self.subTest(command[1]):
                result = self.dervo(*command, os.path.join(self.folder, "titles.list"))
                self.assertEqual(result.returncode, 2)
                self.assertIn('name the format of "', result.stderr)
                self.assertIn("with --format (text, csv", result.stderr)
        missing = os.path.join(self.folder, "missing")
        for args in (("titles", "import", missing + ".txt"), ("titles", "import", missing, "--format", "tags"),
                     ("size", missing, "--codec", "VX1")):
            with self.subTest(args):
                self.fails(2, f'cannot read "{missing}', *args)

    def test_edited_json_writes_only_the_edits(self):
        document = json.loads(self.ok("titles", "export", "--format", "json"))
        document["tracks"][1]["title"] = "Coast Road"
        document["tracks"][6]["fullWidthTitle"] = "青い信号"
        path = self.write("edited.json", json.dumps(document, ensure_ascii=False))
        out = self.ok("titles", "import", path)
        rows = out.splitlines()
        self.assertEqual(len(rows), 4, out)  # heading, two titles, summary
        self.assertRegex(rows[1], r"^ *2 +half-width +Coastal Road +-> +Coast Road$")
        self.assertRegex(rows[2], r"^ *7 +full-width +ブルー・シグナル★ +-> +青い信号$")
        self.assertEqual(rows[3], "2 of 26 titles change; 2 written and read back.")
        self.assertEqual(self.titles()[1], "Coast Road")
        self.assertEqual(self.full_titles()[6], "青い信号")
        self.assertEqual(self.ok("titles", "import", path), "0 of 26 titles change.\n")


class SourceTest(TitleBatchTest):
    def test_plain_text_with_comments_and_blank_lines(self):
        path = self.write("list.txt", "# typed from the booklet\n\n朝の光\nCoast Road\n\nｶｾｯﾄ ﾃｰﾌﾟ\r\n"
                          + "".join(f"Song {n}\n" for n in range(5, 13)) + "\n\n")
        before = self.disc_bytes()
        out = self.ok("titles", "import", path, "--dry-run")
        self.assertIn("12 of 12 titles change (--dry-run: nothing was written).", out)
        self.assertEqual(self.disc_bytes(), before)
        self.ok("-q", "titles", "import", path)
        titles, full = self.titles(), self.full_titles()
        # As rename decides: kanji to the full-width title, ASCII and kana to the half-width one.
        self.assertEqual((titles[0], full[0]), ("Morning Light", "朝の光"))
        self.assertEqual(self.disc_file()["disc"]["tracks"][0]["title"]["full"]["hex"], "92 A9 82 CC 8C F5")
        self.assertEqual(titles[1], "Coast Road")
        self.assertEqual(titles[2], "")  # a blank line between titles is a track without a title
        self.assertEqual((titles[3], full[3]), ("Night Highway", "カセット　テープ"))  # "ｰ" would be "-" there
        self.assertEqual(titles[4:], [f"Song {n}" for n in range(5, 13)])

    def test_spreadsheet_csv_and_tsv(self):
        rows = ['"No.";"Title";"Artist";"Disc Title"'] + [f'{n};"Song {n}";Band;' for n in range(3, 13)]
        rows[1:1] = ['2;"Say ""Hi""; again";"The Band";', '1;"朝の光";"Band";"夏の思い出"']
        path = self.write("sheet.csv", "\ufeff" + "\r\n".join(rows) + "\r\n")
        self.ok("titles", "import", path)
        info = self.info()
        self.assertEqual(info["fullWidthTitle"], "夏の思い出")
        self.assertEqual(info["tracks"][0]["fullWidthTitle"], "朝の光")
        self.assertEqual(info["tracks"][1]["title"], 'Say "Hi"; again')
        self.assertEqual(info["tracks"][11]["title"], "Song 12")

        tsv = self.write("sheet.tsv", "track\ttitle\tartist\n" + "".join(f"{n}\tT{n}\tA{n}\n" for n in range(1, 13)))
        self.ok("titles", "import", tsv, "--template", "{artist} - {title}")
        self.assertEqual(self.titles()[4], "A5 - T5")

    def test_cue_sheet_as_a_rip_lays_it_out(self):
        tracks = "".join(f'  TRACK {n:02d} AUDIO\n    TITLE "曲 {n}"\n    PERFORMER "歌手 {n}"\n'
                         f"    INDEX 01 {n * 3:02d}:00:00\n" for n in range(2, 13))
        sheet = ('REM GENRE J-Pop\nREM DATE 2024\nREM DISCID 9A0B1C0C\nREM COMMENT "ExactAudioCopy v1.6"\n'
                 'PERFORMER "夏バンド"\nTITLE "夏の思い出"\nFILE "夏の思い出.flac" WAVE\n'
                 '  TRACK 01 AUDIO\n    TITLE "Morning Light"\n    INDEX 00 00:00:00\n    INDEX 01 00:00:32\n'
                 + tracks)
        path = self.write("rip.cue", sheet)
        self.ok("titles", "import", path, "--template", "{performer}: {title}")
        info = self.info()
        self.assertEqual(info["fullWidthTitle"], "夏の思い出")
        self.assertEqual(info["tracks"][0]["fullWidthTitle"], "夏バンド：　Ｍｏｒｎｉｎｇ　Ｌｉｇｈｔ")
        self.assertEqual(info["tracks"][11]["fullWidthTitle"], "歌手　１２：　曲　１２")
        self.assertEqual(info["tracks"][0]["title"], "Morning Light")  # the other width is left as it is
        # Running it again writes nothing: the full-width forms are what the recorder keeps.
        self.assertEqual(self.ok("titles", "import", path, "--template", "{performer}: {title}"),
                         "0 of 13 titles change.\n")

    def test_a_cue_sheet_libcue_cannot_read(self):
        path = self.write("broken.cue", 'TITLE "x"\nFILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    TITEL "y"\n')
        err = self.dervo("titles", "import", path).stderr
        self.assertIn("libcue cannot read the CUE sheet", err)
        self.assertNotIn("syntax error\n", err.split("\n", 1)[0])

    def test_a_cue_sheet_problem_is_utf8_and_names_the_sheets_own_line(self):
        # libcue names the first byte of "é" alone; every read counts from the sheet's first line.
        path = self.write("bad.cue", 'TITLE "x"\nFILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    é TITLE "y"\n')
        for _ in range(2):
            result = subprocess.run([dervo_test.DERVO, "--sim=" + self.disc, "--json", "titles", "import", path],
                                    capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 2, result.stderr)
            problems = json.loads(result.stdout.decode("utf-8"))["plan"]["problems"]
            self.assertEqual((problems[0]["where"], problems[0]["why"]),
                             ("line 4", "libcue cannot read the CUE sheet: bad character '\\xC3'"))


def m4a_with_tags(path, title, artist, album, track):
    """A minimal M4A file (no audio samples) with iTunes-style tags."""
    def box(kind, payload):
        return struct.pack(">I", 8 + len(payload)) + kind + payload

    def text_item(kind, text):
        return box(kind, box(b"data", struct.pack(">II", 1, 0) + text.encode("utf-8")))

    ilst = box(b"ilst", text_item(b"\xa9nam", title) + text_item(b"\xa9ART", artist) + text_item(b"\xa9alb", album)
               + box(b"trkn", box(b"data", struct.pack(">II", 0, 0) + struct.pack(">HHHH", 0, track, 0, 0))))
    hdlr = box(b"hdlr", b"\0" * 8 + b"mdirappl" + b"\0" * 10)
    meta = box(b"meta", b"\0" * 4 + hdlr + ilst)
    mvhd = box(b"mvhd", b"\0" * 12 + struct.pack(">II", 44100, 0) + b"\0\1\0\0\1\0" + b"\0" * 70 + b"\0\0\0\2")
    moov = box(b"moov", mvhd + box(b"udta", meta))
    with open(path, "wb") as f:
        f.write(box(b"ftyp", b"M4A \0\0\0\0M4A mp42isom") + moov + box(b"mdat", b""))


class TagTest(TitleBatchTest):
    def test_folder_of_tagged_audio_files(self):
        folder = os.path.join(self.folder, "album")
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
        wav = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "trim", "0", "0.05"], check=True)
        album = "夏の思い出"
        for n in range(1, 13):
            title, artist = f"曲{n}", "夏バンド"
            base = os.path.join(folder, f"{n:02d}")
            kind = n % 4
            if kind == 0:
                subprocess.run(["flac", "-s", "-f", "-o", base + ".flac", "-T", f"TITLE={title}", "-T",
                                f"ARTIST={artist}", "-T", f"ALBUM={album}", "-T", f"TRACKNUMBER={n}", wav], check=True)
            elif kind == 1:
                subprocess.run(["oggenc", "-Q", "-o", base + ".ogg", "-t", title, "-a", artist, "-l", album, "-N",
                                str(n), wav], check=True)
            elif kind == 2:
                subprocess.run(["lame", "--quiet", "--id3v2-only", "--id3v2-utf16", "--tt", title, "--ta", artist,
                                "--tl", album, "--tn", f"{n}/12", wav, base + ".mp3"], check=True)
            else:
                m4a_with_tags(base + ".m4a", title, artist, album, n)
        os.remove(wav)
        # Names that sort otherwise than the tracks: the tags decide the order.
        os.rename(os.path.join(folder, "01.ogg"), os.path.join(folder, "zz.ogg"))
        with open(os.path.join(folder, "cover.jpg"), "wb") as f:
            f.write(b"\xff\xd8")
        out = self.ok("titles", "import", folder, "--template", "{title} / {performer}")
        self.assertIn("13 of 13 titles change; 13 written and read back.", out)
        info = self.info()
        self.assertEqual(info["fullWidthTitle"], album)
        self.assertEqual([t["fullWidthTitle"] for t in info["tracks"]],
                         [f"曲{n}　／　夏バンド".replace(str(n), "".join(chr(0xFF10 + int(d)) for d in str(n)))
                          for n in range(1, 13)])

    def test_files_without_track_numbers(self):
        folder = os.path.join(self.folder, "loose")
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
        m4a_with_tags(os.path.join(folder, "a.m4a"), "A", "B", "C", 0)
        with open(os.path.join(folder, "b.flac"), "wb") as f:
            f.write(b"not a flac file")
        err = self.dervo("titles", "import", folder, "--partial").stderr
        self.assertIn("file a.m4a: the file has no track number in its tags", err)
        self.assertIn("file b.flac: TagLib cannot read the file as flac audio", err)


def nested_m4a(path, depth):
    """An M4A file of `moov` atoms nested `depth` deep: a reader that recurses once a level runs out of stack."""
    with open(path, "wb") as f:
        f.write(struct.pack(">I", 16) + b"ftypM4A \0\0\0\0")
        f.write(b"".join(struct.pack(">I", 8 * (depth - level)) + b"moov" for level in range(depth)))


class HostileTagTest(TitleBatchTest):
    def test_hostile_files_are_problems_of_their_own(self):
        folder = os.path.join(self.folder, "hostile")
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
        wav = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "trim", "0", "0.05"], check=True)
        # The encoders write UTF-8 alone: a Latin-1 title is one byte changed afterwards, in place.
        latin = os.path.join(folder, "01.ogg")
        subprocess.run(["oggenc", "-Q", "-o", latin, "-t", "Caf_", "-N", "1", wav], check=True)
        with open(latin, "rb") as f:
            data = f.read()
        with open(latin, "wb") as f:
            f.write(data.replace(b"title=Caf_", b"title=Caf\xe9"))
        nested_m4a(os.path.join(folder, "02.m4a"), 200000)
        subprocess.run(["flac", "-s", "-f", "-o", os.path.join(folder, "03.flac"), "-T", "TITLE=Three", "-T",
                        "TRACKNUMBER=3", wav], check=True)
        os.remove(wav)
        before = self.full_titles()
        result = self.dervo("--json", "titles", "import", folder, "--partial")
        self.assertEqual(result.returncode, 2, result.stderr)
        problems = json.loads(result.stdout)["plan"]["problems"]
        # How the reader ended follows ": it " (a crash, or a sanitizer's own status in those builds).
        self.assertEqual([(p["where"], p["why"].split(": it ")[0]) for p in problems],
                         [("file 01.ogg", "the file's TITLE tag is not UTF-8 text"),
                          ("file 02.m4a", "TagLib could not read the file's tags")])
        self.assertEqual(self.full_titles(), before)  # nothing written


class HostileSourceTest(TitleBatchTest):
    def test_a_number_out_of_range_in_a_member_not_read(self):
        path = self.write("big.json", '{"tracks": [\n{"number": 1, "title": "A", "lengthMs": 1e400}]}')
        result = self.dervo("titles", "import", path, "--partial")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("line 2: the number 1e400 is out of range", result.stderr)
        self.assertNotIn("json.exception", result.stderr)

    def test_a_template_that_repeats_a_field_without_end(self):
        path = self.write("one.txt", "".join(f"Song {n}\n" for n in range(1, 13)))
        result = self.dervo("titles", "import", path, "--template", "{title}" * 10000)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("line 1: track 1: the title is too long: this title holds at most 1782 characters",
                      result.stderr)


class RefusalTest(TitleBatchTest):
    def test_every_problem_listed_and_nothing_written(self):
        lines = [f"Song {n}" for n in range(1, 13)]
        lines[2] = "Caf\u00e9"           # no Shift-JIS form
        lines[5] = "Mix [Live]"         # not in a half-width title
        lines[8] = "\u5922\u2460\u3231"  # ㈱ is no title character: the full-width title cannot hold it
        path = self.write("bad.txt", "\n".join(lines) + "\n")
        before = self.disc_bytes()
        result = self.dervo("titles", "import", path, "--half")
        self.assertEqual(result.returncode, 2)
        err = result.stderr.splitlines()
        self.assertEqual(err[0], f'dervo: "{path}" cannot be imported as it is (3 problems); nothing was written')
        self.assertRegex(err[1], r'^  line 3: track 3: "é" \(U\+00E9\) has no code page 932 form')
        self.assertRegex(err[2], r'^  line 6: track 6: the half-width title cannot hold "\["')
        self.assertRegex(err[3], r'^  line 9: track 9: "夢" is a full-width character')
        self.assertEqual(self.disc_bytes(), before)
        document = json.loads(self.dervo("--json", "titles", "import", path).stdout)
        self.assertEqual([(p["where"], p["track"], p["character"]) for p in document["plan"]["problems"]],
                         [("line 3", 3, "é"), ("line 9", 9, "㈱")])
        self.assertIsNone(document["outcome"])

    def test_track_count_must_match_unless_partial(self):
        path = self.write("short.txt", "One\nTwo\n")
        result = self.dervo("titles", "import", path)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        err = result.stderr
        self.assertIn("cannot be imported as it is (1 problem)", err)
        self.assertIn("the source has titles for 2 tracks, the disc has 12 tracks; none for tracks 3 to 12 "
                      "(--partial imports the tracks both have)", err)
        self.ok("titles", "import", path, "--partial")
        self.assertEqual(self.titles()[:3], ["One", "Two", "Radio Days (mono)"])
        long = self.write("long.txt", "".join(f"T{n}\n" for n in range(1, 15)))
        self.assertIn("the disc has no tracks 13, 14", self.dervo("titles", "import", long).stderr)
        out = self.ok("titles", "import", long, "--partial")
        self.assertIn("2 tracks of the source left out", out)

    def test_source_faults(self):
        cases = [
            ("a.csv", "title,artist\n\"open\n", "a quoted field is never closed"),
            ("b.csv", "track,title\n1,A\nx,B\n", 'line 3: "x" is no track number'),
            ("c.csv", "track,title\n1,A\n1,B\n", "line 3: track 1: track 1 is named already, by line 2"),
            ("d.csv", "track,artist\n1,A\n", "the header row names no title column"),
            ("e.json", '{"tracks": [{"number": 1, "title": 5}]}', 'tracks[0]: track 1: "title" is not a string'),
            ("f.json", "[" * 100000, "nests deeper than 64 levels"),
            ("g.json", '{"tracks": [', "line 1: the text is not JSON"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                path = self.write(name, text)
                result = self.dervo("titles", "import", path, "--partial")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
        latin1 = self.write("latin1.txt", "Caf\u00e9\n", encoding="latin-1")
        self.assertIn("line 1: track 1: the line is not UTF-8 text",
                      self.dervo("titles", "import", latin1, "--partial").stderr)


class ImportOrderTest(TitleBatchTest):
    def import_on_terminal(self, path, stdout_too):
        """The import with standard error on a terminal (and standard output too, or in a pipe): what the terminal
        showed, in order, and what the pipe held once the terminal showed the first progress."""
        main, side = pty.openpty()
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        process = subprocess.Popen([dervo_test.DERVO, "--sim=" + self.disc, "titles", "import", path],
                                   stdout=side if stdout_too else subprocess.PIPE, stderr=side, env=environment)
        os.close(side)
        piped = None

        def look(shown):
            nonlocal piped
            if piped is None and b"\r[" in shown and not stdout_too:
                # The table was flushed before the first progress: it is in the pipe now.
                piped = os.read(process.stdout.fileno(), 65536) if select.select([process.stdout], [], [], 0)[0] else b""

        shown = dervo_test.read_terminal(main, look)
        if not stdout_too:
            process.stdout.close()
        self.assertEqual(process.wait(timeout=60), 0)
        return shown.decode("utf-8"), (piped or b"").decode("utf-8")

    def test_the_table_stands_before_the_writes_then_the_progress_then_the_outcome(self):
        path = self.write("new.txt", "".join(f"New {n}\n" for n in range(1, 13)))
        shown, _ = self.import_on_terminal(path, stdout_too=True)
        table, progress, outcome = shown.index("New 12"), shown.index("\r["), shown.index("12 written and read back")
        self.assertLess(table, progress, shown)
        self.assertLess(progress, outcome, shown)
        shutil.copyfile(self.demo, self.disc)
        self.set_knobs(latencyMs=5)  # writes that take a while, so that the first progress comes well before the end
        shown, piped = self.import_on_terminal(path, stdout_too=False)
        self.assertIn("\r[", shown)
        self.assertRegex(piped, r"Good Night +-> +New 12\n")

    def test_a_write_protected_disc_stops_before_the_table(self):
        path = self.write("new.txt", "".join(f"New {n}\n" for n in range(1, 13)))
        self.protect()
        before = self.disc_bytes()
        for args in ((), ("--dry-run",)):
            with self.subTest(args):
                err = self.fails(1, f'cannot import "{path}": the disc is write-protected; nothing was written',
                                 "titles", "import", path, *args)
                self.assertNotIn("again", err)
        self.assertEqual(self.disc_bytes(), before)
        self.assertEqual(self.ok("titles", "import", self.write("same.json", self.ok("titles", "export", "--format",
                                                                                      "json"))),
                         "0 of 26 titles change.\n")  # nothing to write: nothing refused


class LargeDiscTest(TitleBatchTest):
    def test_every_title_imported_is_in_the_disc_file_when_dervo_ends(self):
        tracks = self.make_large()
        source = self.write("titles.txt", "".join(f"Imported {n}\n" for n in range(1, tracks + 1)))
        self.ok("titles", "import", "--half", source)
        # A long-play track keeps its leading "LP:".
        saved = [t["title"]["half"]["text"].removeprefix("LP:") for t in self.disc_file()["disc"]["tracks"]]
        self.assertEqual(saved, [f"Imported {n}" for n in range(1, tracks + 1)])


class InterruptedImportTest(TitleBatchTest):
    def test_a_recorder_failure_in_the_middle_then_the_rest(self):
        path = self.write("new.txt", "".join(f"New {n}\n" for n in range(1, 13)))
        plan_transfers = self.dervo("--trace", "titles", "import", path, "--dry-run").stderr.count("\n")
        # The first fault that lands among the writes, after one or more titles are written.
        for extra in range(10, 2000, 23):
            shutil.copyfile(self.demo, self.disc)
            self.set_knobs(failTransfer=plan_transfers + extra)
            result = self.dervo("titles", "import", path)
            if result.returncode != 0 and "titles were written" in result.stderr:
                break
        else:
            self.fail("no fault landed in the middle of the writes")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.splitlines()[-1], r"\(error 0x2000000[0-9A-F]\)")
        self.assertRegex(result.stderr, r"\d+ titles were written: 1 \(half\), 2 \(half\)")
        self.assertIn("running the same import again writes only what still differs", result.stderr)
        self.set_knobs(failTransfer=0)
        titles = self.titles()
        self.assertEqual(titles[:2], ["New 1", "New 2"])
        self.assertNotEqual(titles[11], "New 12")

        out = self.ok("titles", "import", path)
        left = 12 - sum(t.startswith("New ") for t in titles)
        self.assertIn(f"{left} of 12 titles change; {left} written and read back.", out)
        self.assertEqual(self.titles(), [f"New {n}" for n in range(1, 13)])

    def test_ctrl_c_stops_after_the_title_in_hand(self):
        path = self.write("slow.txt", "".join(f"Slow {n}\n" for n in range(1, 13)))
        self.set_knobs(latencyMs=40)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        process = subprocess.Popen([dervo_test.DERVO, "--sim=" + self.disc, "--json", "titles", "import", path],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
        # Once the first title is on the disc, interrupt.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and b"Slow 1" not in self.disc_bytes():
            time.sleep(0.02)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn("interrupted;", err)
        outcome = json.loads(out)["outcome"]
        self.assertTrue(outcome["stopped"])
        self.assertFalse(outcome["complete"])
        done = len(outcome["written"])
        self.assertGreaterEqual(done, 1)
        self.assertLess(done, 12)
        self.assertEqual(sum(t.startswith("Slow ") for t in self.titles()), done)
        self.set_knobs(latencyMs=0)
        self.assertIn(f"{12 - done} of 12 titles change", self.ok("titles", "import", path))


if __name__ == "__main__":
    dervo_test.DERVO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
