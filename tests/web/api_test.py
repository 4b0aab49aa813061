#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`dervo serve` over HTTP: every route, its errors and the security rules,
against a fresh copy of the demo disc file, each change checked in the disc
file on disk (the truth) and, where the tool has a word to say, against what
`dervo` itself says.

Usage: api_test.py PATH/TO/dervo
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_rig import WAIT, Server, clean_environment, read_disc_file  # noqa: E402

DERVO = None  # set from the command line


def run_dervo(*args):
    return subprocess.run([DERVO, *args], capture_output=True, text=True, env=clean_environment(), timeout=WAIT)


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="dervo-web-test-")
        cls.demo = os.path.join(cls.folder, "demo.json")
        result = run_dervo("--sim=" + cls.demo, "title")
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        name = self.id().split(".")[-1]
        self.disc = os.path.join(self.folder, name + ".json")
        shutil.copyfile(self.demo, self.disc)
        self.server = Server(DERVO, self.disc)
        self.addCleanup(self.server.kill)

    # ---- helpers ----

    def disc_file(self):
        return read_disc_file(self.disc)

    def disc_bytes(self):
        with open(self.disc, "rb") as f:
            return f.read()

    def file_titles(self, width="half"):
        return [t["title"][width]["text"] for t in self.disc_file()["disc"]["tracks"]]

    def ok(self, path, body=None):
        status, _, document = self.server.post(path, body)
        self.assertEqual(status, 200, f"{path} {body}: {document}")
        return document

    def refused(self, status, words, path, body=None, **kw):
        """A request refused with `status` and a message holding `words`; the disc file untouched."""
        before = self.disc_bytes()
        got, headers, document = self.server.post(path, body, **kw) if "method" not in kw else \
            self.server.request(kw.pop("method"), path, body, **kw)
        self.assertEqual(got, status, f"{path} {body}: {document}")
        # Every refusal is the failure document of dervo --json.
        self.assertEqual(document["schemaVersion"], 2, document)
        self.assertEqual(set(document["error"]), {"code", "name", "message", "exitStatus"}, document)
        self.assertIn(words, document["error"]["message"])
        self.assertEqual(self.disc_bytes(), before, f"{path} {body} changed the disc file")
        return document["error"]["message"]

    def tool_words(self, *args):
        """What dervo itself says when it refuses `args`, on a copy of this disc."""
        copy = self.disc + ".tool.json"
        shutil.copyfile(self.disc, copy)
        result = run_dervo("--sim=" + copy, *args)
        self.assertNotEqual(result.returncode, 0)
        return result.stderr.strip().removeprefix("dervo: ")

    def tool_document(self, *args):
        """The failure document of dervo --json when it refuses `args`, on a copy of this disc."""
        copy = self.disc + ".tool.json"
        shutil.copyfile(self.disc, copy)
        result = run_dervo("--sim=" + copy, "--json", *args)
        self.assertNotEqual(result.returncode, 0)
        return json.loads(result.stdout)


class DocumentTest(ServeTest):
    def test_the_disc_is_the_document_of_dervo_info_json(self):
        copy = self.disc + ".copy.json"
        shutil.copyfile(self.demo, copy)
        expected = json.loads(run_dervo("--sim=" + copy, "--json", "info").stdout)
        status, headers, disc = self.server.get("/api/disc")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/json; charset=utf-8")
        self.assertEqual(disc.pop("device"), "sim:" + self.disc)
        expected.pop("device")
        # The page's document adds a lasting id to each track.
        ids = [track.pop("id") for track in disc["tracks"]]
        self.assertEqual(len(set(ids)), len(ids))
        self.assertEqual(disc, expected)

    def test_status_and_devices(self):
        status, _, document = self.server.get("/api/status")
        self.assertEqual((status, document["track"], document["position"]), (200, 1, "0:00.000"))
        status, _, devices = self.server.get("/api/devices")
        # The recorder held is listed, with what the transport knows of it.
        held = {"name": "sim:" + self.disc, "where": "simulated, disc file " + self.disc, "discFile": self.disc}
        self.assertEqual((status, devices), (200, {"devices": [held], "device": "sim:" + self.disc, "gone": None,
                                                   "problem": None}))

    def test_the_page_and_its_files(self):
        status, headers, page = self.server.get("/")
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        for asset in ("/assets/page.js", "/assets/page.css"):
            self.assertIn(asset, page)
            self.assertEqual(self.server.get(asset)[0], 200)
        self.assertNotIn("http", page.replace("http-equiv", ""), "the page fetches nothing from outside")
        self.assertEqual(self.server.get("/assets/missing.js")[0], 404)
        self.assertEqual(self.server.get("/assets/../../etc/passwd")[0], 404)
        self.assertEqual(self.server.get("/api/nothing")[0], 404)


class SecurityTest(ServeTest):
    def test_the_token_comes_in_the_url_and_then_in_a_strict_http_only_cookie(self):
        self.assertEqual(self.server.get("/", cookie=False)[0], 403)
        self.assertEqual(self.server.get("/?token=" + "0" * 64, cookie=False)[0], 403)
        status, headers, _ = self.server.get("/?token=" + self.server.token, cookie=False)
        self.assertEqual(status, 200)
        cookie = headers["set-cookie"]
        self.assertTrue(cookie.startswith(self.server.cookie + ";"), cookie)
        for attribute in ("HttpOnly", "SameSite=Strict", "Path=/"):
            self.assertIn(attribute, cookie)
        self.assertNotIn("set-cookie", self.server.get("/")[1])  # the cookie is set once, from the URL
        # Every route wants the token, the event stream too.
        for path in ("/api/disc", "/api/status", "/api/devices", "/api/events", "/assets/page.js"):
            self.assertEqual(self.server.get(path, cookie=False)[0], 403, path)
            self.assertEqual(self.server.get(path, cookie="dervo-token-1=" + self.server.token)[0], 403, path)

    def test_a_visit_without_the_token_gets_a_page_that_says_how_to_get_in(self):
        for cookie in (False, "dervo-token-%d=%s" % (self.server.port, "0" * 64)):
            status, headers, page = self.server.get("/", cookie=cookie)
            self.assertEqual(status, 403)
            self.assertTrue(headers["content-type"].startswith("text/html"), headers["content-type"])
            self.assertIn(f"http://{self.server.host_header}/?token=", page)
            self.assertIn("terminal where dervo serve runs", page)
            self.assertNotIn(self.server.token, page)
        # The API and the page's files keep their JSON answers.
        for path in ("/api/disc", "/assets/page.js"):
            status, headers, document = self.server.get(path, cookie=False)
            self.assertEqual((status, headers["content-type"]), (403, "application/json; charset=utf-8"))
            self.assertIn("with its token", document["error"]["message"])

    def test_each_rule_refuses_a_change_and_changes_nothing(self):
        rename = {"track": 1, "title": "Hacked"}
        token_in_url = "/api/rename?token=" + self.server.token
        cases = [
            ("a rebound name", 403, "answers only at", {"host": f"evil.example:{self.server.port}"}),
            ("another port in Host", 403, "answers only at", {"host": f"127.0.0.1:{self.server.port + 1}"}),
            ("no cookie", 403, "token", {"cookie": False}),
            ("no Origin", 403, "only from the page", {"origin": False}),
            ("another site", 403, "only from the page", {"origin": "http://evil.example"}),
            ("the same host, another port", 403, "only from the page", {"origin": f"http://127.0.0.1:{self.server.port + 1}"}),
            ("a form", 415, "application/json", {"content_type": "application/x-www-form-urlencoded"}),
            ("plain text", 415, "application/json", {"content_type": "text/plain"}),
            ("no content type", 415, "application/json", {"content_type": None}),
        ]
        for what, status, words, options in cases:
            with self.subTest(what):
                self.refused(status, words, "/api/rename", rename, **options)
        with self.subTest("the token in the URL of a change"):
            self.refused(403, "token", token_in_url, rename, cookie=False)
        self.assertEqual(self.file_titles()[0], "Morning Light")

    def test_no_cross_origin_sharing(self):
        # A preflight as a browser sends it (no cookie), and one with the cookie.
        for cookie, expected in ((False, 403), (True, 405)):
            status, headers, _ = self.server.request(
                "OPTIONS", "/api/rename", cookie=cookie, origin="http://evil.example",
                headers={"Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type"})
            self.assertEqual(status, expected)
            self.assertFalse([h for h in headers if h.startswith("access-control-")], headers)
        for path in ("/", "/api/disc"):
            _, headers, _ = self.server.get(path, headers={"Origin": "http://evil.example"})
            self.assertFalse([h for h in headers if h.startswith("access-control-")], headers)
            self.assertIn("default-src 'none'", headers["content-security-policy"])
            self.assertIn("frame-ancestors 'none'", headers["content-security-policy"])
            self.assertEqual(headers["x-content-type-options"], "nosniff")

    def test_bad_bodies_get_400_with_a_message(self):
        cases = [
            ("not JSON", b"{title", "not a JSON object"),
            ("an array", b"[1, 2]", "not a JSON object"),
            ("too deep", b"[" * 100 + b"]" * 100, "nests deeper"),
            # Brackets inside a string, after an escaped quote, are text: the
            # body is refused for what it holds, not for its depth.
            ("brackets in a string", b'{"track": 1, "title": "a\\\"' + b"[" * 100 + b'", "colour": "red"}',
             'no member "colour"'),
            ("invalid UTF-8", b'{"track": 1, "title": "\xff"}', "not a JSON object"),
        ]
        for what, raw, words in cases:
            with self.subTest(what):
                self.refused(400, words, "/api/rename", raw=raw)
        fields = [
            ({"track": 1, "title": "x", "colour": "red"}, 'no member "colour"'),
            ({"title": "x"}, '"track" is missing'),
            ({"track": 0, "title": "x"}, '"track" must be a track number from 1 to 65535, not 0'),
            ({"track": 65536, "title": "x"}, "not 65536"),
            ({"track": -1, "title": "x"}, "not -1"),
            ({"track": 1.5, "title": "x"}, "not 1.5"),
            ({"track": "1", "title": "x"}, 'not "1"'),
            ({"track": 1, "title": 7}, '"title" must be a string'),
            ({"track": 1, "title": "x", "width": 2}, '"width" must be a string'),
            ({"track": 1, "title": "x", "width": "wide"}, '"width" must be "half", "full" or "both"'),
            ({"track": 1, "title": "x" * 5000, "kana": 1}, '"kana" must be true or false'),
        ]
        for body, words in fields:
            with self.subTest(body=str(body)[:60]):
                self.refused(400, words, "/api/rename", body)
        long = self.refused(400, "must be a string", "/api/rename", {"track": 1, "title": ["y" * 100000]})
        self.assertLess(len(long), 200, "a huge value is cut short in the message")

    def test_bodies_are_bounded(self):
        status, _, document = self.server.post("/api/rename", raw=b'{"track": 1, "title": "' + b"x" * (2 << 20) + b'"}')
        self.assertEqual(status, 413)
        self.assertIn("larger than", document["error"]["message"])
        self.assertEqual(self.file_titles()[0], "Morning Light")

    def test_listens_on_loopback_only(self):
        # The listening socket in the kernel's table: 127.0.0.1 and the port.
        with open("/proc/net/tcp") as table:
            listening = [line.split()[1] for line in table.readlines()[1:] if line.split()[3] == "0A"]
        self.assertIn(f"0100007F:{self.server.port:04X}", listening)
        self.assertEqual(self.server.host, "127.0.0.1")


class TitleTest(ServeTest):
    def test_rename_both_widths_in_kana(self):
        # Each answer also names the other title, which now reads otherwise, and
        # whether it could hold the text.
        cases = [
            ({"track": 2, "title": "Harbour Lights"}, "half", "Harbour Lights", True),
            ({"track": 2, "title": "海岸通り", "width": "full"}, "full", "海岸通り", False),
            ({"track": 3, "title": "ｶｾｯﾄ ﾃﾞｯｷ", "kana": True, "width": "half"}, "half", "ｶｾｯﾄ ﾃﾞｯｷ", True),
            ({"track": 4, "title": "Night Drive"}, "half", "LP:Night Drive", True),  # the recorder keeps "LP:"
        ]
        for body, width, stored, can_set in cases:
            with self.subTest(body=body):
                answer = self.ok("/api/rename", body)
                other = answer.pop("other")
                self.assertEqual(answer, {"track": body["track"], "width": width, "title": body["title"]})
                self.assertEqual((other["width"], other["canSet"]), ("full" if width == "half" else "half", can_set))
                self.assertEqual(self.file_titles(width)[body["track"] - 1], stored)
        self.assertEqual(self.server.get("/api/disc")[2]["tracks"][1]["fullWidthTitle"], "海岸通り")

    def test_the_disc_title(self):
        answer = self.ok("/api/title", {"title": "Road Trip"})
        self.assertEqual((answer["width"], answer["title"], answer["other"]["width"]), ("half", "Road Trip", "full"))
        self.ok("/api/title", {"title": "夏の思い出", "width": "full"})
        title = self.disc_file()["disc"]["title"]
        self.assertEqual((title["half"]["text"], title["full"]["text"]), ("Road Trip", "夏の思い出"))

    def test_refused_titles_in_the_words_of_dervo_rename(self):
        cases = [
            ({"track": 2, "title": "Café"}, ["rename", "2", "Café"]),
            ({"track": 2, "title": "カセット", "width": "half"}, ["rename", "2", "--half", "カセット"]),
            ({"track": 2, "title": "ｶｾｯﾄ", "width": "half"}, ["rename", "2", "--half", "ｶｾｯﾄ"]),
            ({"track": 2, "title": "㈱", "width": "full"}, ["rename", "2", "--full", "㈱"]),
            ({"track": 2, "title": "x" * 1783}, ["rename", "2", "x" * 1783]),
        ]
        for body, args in cases:
            with self.subTest(args=args[:3]):
                words = self.tool_words(*args)
                self.assertEqual(self.refused(400, "cannot set", "/api/rename", body), words)
                # The page's check before sending says the same, and sends nothing.
                check = self.ok("/api/check-title", {"command": "rename", **body})
                self.assertEqual((check["ok"], check["problem"]), (False, words))
        # Where a title would go that is sent without a width, as dervo rename places it.
        places = [
            ({"title": "Fine"}, "half", False),
            ({"title": "カセット"}, "full", False),
            ({"title": "ｶｾｯﾄ"}, "half", True),
            ({"title": "Fine", "width": "both"}, "both", False),
        ]
        for body, width, kana in places:
            with self.subTest(body=body):
                self.assertEqual(self.ok("/api/check-title", {"command": "rename", "track": 2, **body}),
                                 {"ok": True, "problem": "", "width": width, "kana": kana})
        words = self.tool_words("title", "--half", "a[b]")
        self.assertEqual(self.ok("/api/check-title", {"command": "title", "title": "a[b]", "width": "half"})["problem"],
                         words)
        self.refused(400, '"command" must be', "/api/check-title", {"command": "delete", "title": "x"})

    def test_a_title_the_recorder_rejects(self):
        # The recorder rejects a title for a track it does not have: 409, the tool's words.
        words = self.tool_words("rename", "40", "Ghost")
        self.assertEqual(self.refused(409, "there is no track 40", "/api/rename", {"track": 40, "title": "Ghost"}), words)
        # The same document as the tool's, the library's code and name with it.
        document = self.server.post("/api/rename", {"track": 40, "title": "Ghost"})[2]
        self.assertEqual(document, self.tool_document("rename", "40", "Ghost"))
        self.assertIsNotNone(document["error"]["code"], document)
        # Bad input is the tool's usage failure.
        document = self.server.post("/api/rename", {"track": 0, "title": "Ghost"})[2]
        self.assertEqual((document["error"]["name"], document["error"]["exitStatus"]), ("usage", 2), document)


class EditTest(ServeTest):
    def test_move(self):
        titles = self.file_titles()
        self.assertEqual(self.ok("/api/move", {"from": 1, "to": 3}), {"from": 1, "to": 3})
        self.assertEqual(self.file_titles(), titles[1:3] + titles[:1] + titles[3:])
        self.refused(409, "there is no track 99", "/api/move", {"from": 99, "to": 1})

    def test_divide_asks_first_and_then_divides(self):
        count = len(self.file_titles())
        frames = self.disc_file()["disc"]["tracks"][0]["frames"]
        dry = self.ok("/api/divide", {"track": 1, "at": "1:00.000", "dryRun": True})
        self.assertEqual(dry, {"dryRun": True, "track": 1, "atMs": 60000, "at": "1:00.000"})
        self.assertEqual(len(self.file_titles()), count, "the dry run changes nothing")
        self.ok("/api/divide", {"track": 1, "at": "1:00.000"})
        tracks = self.disc_file()["disc"]["tracks"]
        self.assertEqual(len(tracks), count + 1)
        self.assertEqual(tracks[0]["frames"] + tracks[1]["frames"], frames)
        words = self.tool_words("divide", "1", "9:00.000")
        self.assertEqual(self.refused(409, "long", "/api/divide", {"track": 1, "at": "9:00.000"}), words)
        self.refused(400, '"at" must be seconds (90, 90.5), m:ss.mmm or h:mm:ss.mmm, not "soon"', "/api/divide",
                     {"track": 1, "at": "soon"})
        self.refused(400, '"at" is missing', "/api/divide", {"track": 1})

    def test_combine(self):
        tracks = self.disc_file()["disc"]["tracks"]
        self.ok("/api/combine", {"first": 1, "second": 2, "dryRun": True})
        self.assertEqual(len(self.disc_file()["disc"]["tracks"]), len(tracks))
        self.assertEqual(self.ok("/api/combine", {"first": 1, "second": 2}), {"dryRun": False, "first": 1, "second": 2})
        after = self.disc_file()["disc"]["tracks"]
        self.assertEqual(len(after), len(tracks) - 1)
        self.assertEqual(after[0]["frames"], tracks[0]["frames"] + tracks[1]["frames"])
        # Track 2 (VX1) and 3 (VX1 mono) differ in format: refused, and said why.
        words = self.tool_words("combine", "2", "3")
        self.assertEqual(self.refused(409, "different formats", "/api/combine", {"first": 2, "second": 3}), words)

    def test_delete_and_erase(self):
        titles = self.file_titles()
        self.assertEqual(self.ok("/api/delete", {"track": 2}), {"deleted": 2})
        self.assertEqual(self.file_titles(), titles[:1] + titles[2:])
        self.refused(400, 'send "yes": true', "/api/erase", {})
        self.refused(400, "must be true or false", "/api/erase", {"yes": "yes"})
        self.assertEqual(self.ok("/api/erase", {"yes": True}), {"erased": True})
        self.assertEqual(self.disc_file()["disc"]["tracks"], [])


class VersionTest(ServeTest):
    STALE = "the disc changed since this page last read it; nothing was written"

    def etag(self):
        status, headers, _ = self.server.get("/api/disc")
        self.assertEqual(status, 200)
        return headers["etag"]

    def ids(self):
        return [t["id"] for t in self.server.get("/api/disc")[2]["tracks"]]

    def test_a_change_made_against_an_old_version_is_refused_and_nothing_is_written(self):
        old = self.etag()
        self.assertEqual(self.server.post("/api/move", {"from": 1, "to": 2}, headers={"If-Match": old})[0], 200)
        self.assertNotEqual(self.etag(), old)
        changes = [
            ("/api/rename", {"track": 1, "title": "Wrong track"}),
            ("/api/title", {"title": "Stale"}),
            ("/api/move", {"from": 1, "to": 3}),
            ("/api/delete", {"track": 1}),
            ("/api/divide", {"track": 1, "at": "1:00.000", "dryRun": True}),
            ("/api/divide", {"track": 1, "at": "1:00.000"}),
            ("/api/combine", {"first": 1, "second": 2}),
            ("/api/erase", {"yes": True}),
            ("/api/play", {"track": 3}),
            ("/api/seek", {"track": 3}),
            ("/api/import/apply", {"text": "Stale\n", "format": "text", "partial": True}),
        ]
        stream = self.server.events()
        self.addCleanup(stream.close)
        version = stream.next_event("disc")[1]["version"]
        for path, body in changes:
            with self.subTest(path=path, body=body):
                self.assertEqual(self.refused(412, self.STALE, path, body, headers={"If-Match": old}), self.STALE)
        # The current version, or a list that holds it, lets the change through;
        # no If-Match at all (another client of the API) is unconditional.
        for precondition in ("{}", '"0", {}', "*"):
            with self.subTest(precondition=precondition):
                self.assertEqual(self.server.post("/api/rename", {"track": 1, "title": "Right track"},
                                                  headers={"If-Match": precondition.format(self.etag())})[0], 200)
        self.refused(412, self.STALE, "/api/rename", {"track": 1, "title": "Weak"},
                     headers={"If-Match": "W/" + self.etag()})
        self.ok("/api/rename", {"track": 2, "title": "Unconditional"})
        self.assertEqual(self.file_titles()[:2], ["Right track", "Unconditional"])
        # The refusals published no change: the next news is the first rename's.
        self.assertEqual(stream.next_event("disc")[1]["version"], version + 1)
        self.assertEqual(self.disc_file()["disc"]["title"]["half"]["text"], "Summer Drive Mix")

    def test_what_makes_a_new_version(self):
        cases = [
            (False, "/api/play", {"track": 3}),
            (False, "/api/stop", {}),
            (False, "/api/seek", {"track": 2}),
            (False, "/api/power", {"power": "on"}),
            (False, "/api/divide", {"track": 1, "at": "1:00.000", "dryRun": True}),
            (False, "/api/combine", {"first": 1, "second": 2, "dryRun": True}),
            (False, "/api/check-title", {"command": "rename", "track": 1, "title": "x"}),
            (False, "/api/import/plan", {"text": "x\n", "format": "text", "partial": True}),
            (True, "/api/rename", {"track": 1, "title": "New"}),
            (True, "/api/title", {"title": "New"}),
            (True, "/api/move", {"from": 1, "to": 2}),
            (True, "/api/import/apply", {"text": "Imported\n", "format": "text", "partial": True}),
            (True, "/api/divide", {"track": 1, "at": "1:00.000"}),
            (True, "/api/combine", {"first": 1, "second": 2}),
            (True, "/api/delete", {"track": 1}),
        ]
        for changes, path, body in cases:
            with self.subTest(path=path, body=body):
                before = self.etag()
                self.ok(path, body)
                self.assertEqual(self.etag() != before, changes)

    def test_each_track_keeps_its_id_through_the_changes(self):
        ids = self.ids()
        self.ok("/api/move", {"from": 1, "to": 3})
        ids = ids[1:3] + ids[:1] + ids[3:]
        self.assertEqual(self.ids(), ids)
        self.ok("/api/delete", {"track": 2})
        del ids[1]
        self.assertEqual(self.ids(), ids)
        self.ok("/api/divide", {"track": 1, "at": "1:00.000"})
        after = self.ids()
        self.assertEqual(after[:1] + after[2:], ids)
        self.assertNotIn(after[1], ids, "the second part is a new track")
        self.ok("/api/combine", {"first": 1, "second": 2})
        self.assertEqual(self.ids(), ids)
        self.ok("/api/rename", {"track": 1, "title": "Renamed"})
        self.assertEqual(self.ids(), ids)
        # A change the recorder refused may have done part of it: the ids start over.
        self.assertEqual(self.server.post("/api/combine", {"first": 2, "second": 3})[0], 409)
        self.assertFalse(set(self.ids()) & set(ids))


class DeckTest(ServeTest):
    def test_play_seek_stop(self):
        self.assertEqual(self.ok("/api/play", {"track": 3}), {"track": 3, "playing": True})
        playback = self.disc_file()["recorder"]["playback"]
        self.assertEqual((playback["track"], playback["status"]), (3, "0x01"))
        self.assertEqual(self.ok("/api/stop")["stopped"], "playing")
        self.assertEqual(self.disc_file()["recorder"]["playback"]["status"], "0x00")
        self.ok("/api/seek", {"track": 2, "at": "1:00.000"})
        status = self.server.get("/api/status")[2]
        self.assertEqual((status["track"], status["position"]), (2, "1:00.000"))
        self.ok("/api/play")
        self.refused(409, "there is no track 30", "/api/seek", {"track": 30})

    def test_power_and_eject(self):
        self.assertEqual(self.ok("/api/power", {"power": "off"}), {"power": "off"})
        self.assertEqual(self.disc_file()["recorder"]["power"], "off")
        self.ok("/api/power", {"power": "on"})
        self.refused(400, '"power" must be', "/api/power", {"power": "maybe"})
        self.assertEqual(self.ok("/api/eject"), {"ejected": True})
        self.assertFalse(self.disc_file()["disc"]["loaded"])
        status, _, document = self.server.get("/api/disc")
        self.assertEqual(status, 409)
        self.assertIn("no disc is loaded", document["error"]["message"])


class ImportTest(ServeTest):
    SOURCE = "Harbour Lights\n海岸通り\n"

    def test_plan_then_apply_with_progress_and_the_disc_file_changed(self):
        before = self.disc_bytes()
        body = {"text": self.SOURCE, "format": "text", "partial": True}
        plan = self.ok("/api/import/plan", body)
        self.assertEqual(plan["problems"], [])
        self.assertEqual([(c["track"], c["width"], c["new"]) for c in plan["changes"]],
                         [(1, "half", "Harbour Lights"), (2, "full", "海岸通り")])
        self.assertEqual(self.disc_bytes(), before, "a plan wrote to the disc")
        stream = self.server.events()
        self.addCleanup(stream.close)
        stream.next_event("disc")
        # A plan the client sends is not a member the route takes: the server plans again.
        self.refused(400, "plan", "/api/import/apply", {**body, "plan": plan})
        answer = self.ok("/api/import/apply", body)
        self.assertTrue(answer["outcome"]["complete"])
        self.assertEqual(len(answer["outcome"]["written"]), 2)
        self.assertEqual(stream.next_event("import", lambda p: p["done"] == 2)[1]["total"], 2)
        self.assertEqual(self.file_titles("half")[0], "Harbour Lights")
        self.assertEqual(self.file_titles("full")[1], "海岸通り")
        self.assertEqual(self.ok("/api/import/plan", body)["changes"], [])

    def test_refusals_write_nothing(self):
        self.refused(400, "nothing was written", "/api/import/apply", {"text": "Café\n", "format": "text", "partial": True,
                                                                        "width": "half"})
        problems = self.ok("/api/import/plan", {"text": "Café\n", "format": "text", "partial": True,
                                                "width": "half"})["problems"]
        self.assertEqual(len(problems), 1)
        self.refused(400, "not by the page", "/api/import/plan", {"text": "", "format": "tags"})
        self.refused(400, '"format" must be', "/api/import/plan", {"text": "x", "format": "exe"})
        self.refused(400, '"width" must be', "/api/import/apply", {"text": "x", "format": "text", "width": "wide"})

    def test_a_cue_sheet_problem_is_utf8_and_names_the_sheets_own_line(self):
        # libcue names the first byte of "é" alone; every read counts from the sheet's first line.
        body = {"text": 'TITLE "x"\nFILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    é TITLE "y"\n', "format": "cue",
                "partial": True}
        for _ in range(2):
            problem = self.ok("/api/import/plan", body)["problems"][0]
            self.assertEqual((problem["where"], problem["why"]),
                             ("line 4", "libcue cannot read the CUE sheet: bad character '\\xC3'"))
            self.refused(400, "line 4: libcue cannot read the CUE sheet: bad character '\\xC3'", "/api/import/apply",
                         body)


class SessionTest(ServeTest):
    def test_a_change_reaches_every_open_page(self):
        streams = [self.server.events(), self.server.events()]
        for stream in streams:
            self.addCleanup(stream.close)
            self.assertEqual((stream.status, stream.content_type), (200, "text/event-stream"))
            first = stream.next_event("disc")[1]["version"]
        self.ok("/api/rename", {"track": 1, "title": "Elsewhere"})
        for stream in streams:
            self.assertGreater(stream.next_event("disc")[1]["version"], first)
        self.assertEqual(self.server.get("/api/disc")[2]["tracks"][0]["title"], "Elsewhere")
        self.ok("/api/seek", {"track": 5})
        self.assertEqual(streams[0].next_event("status", lambda status: status["track"] == 5)[1]["track"], 5)

    def test_dervo_on_the_same_disc_says_the_page_has_it(self):
        result = run_dervo("--sim=" + self.disc, "info")
        self.assertEqual(result.returncode, 1)
        self.assertIn("in use by dervo serve", result.stderr)
        self.assertIn(self.server.base + "/", result.stderr)
        self.assertNotIn(self.server.token, result.stderr)

    def test_ctrl_c_closes_the_recorder_and_keeps_the_changes(self):
        self.ok("/api/rename", {"track": 1, "title": "Kept"})
        status, printed, err = self.server.stop(signal.SIGINT)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("Stopped", printed)
        # Unlocked, and saved: dervo opens the disc file and sees the change.
        result = run_dervo("--sim=" + self.disc, "--json", "info")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["tracks"][0]["title"], "Kept")

    def test_sigterm_stops_it_too_and_a_busy_port_is_said(self):
        port = self.server.port
        # A second server on the same port cannot listen; it says so and leaves no lock behind.
        other = os.path.join(self.folder, "other.json")
        shutil.copyfile(self.demo, other)
        result = subprocess.run([DERVO, "--sim=" + other, "serve", "--port", str(port)], capture_output=True,
                                text=True, env=clean_environment(), timeout=WAIT)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"cannot listen on 127.0.0.1 port {port}", result.stderr)
        self.assertEqual(run_dervo("--sim=" + other, "info").returncode, 0)
        self.assertEqual(self.server.stop(signal.SIGTERM)[0], 0)

    def test_no_device_switch_to_a_disc_file_of_the_requests_choosing(self):
        target = os.path.join(self.folder, "planted.json")
        self.refused(400, "among those listed", "/api/device", {"name": "sim:" + target})
        self.assertFalse(os.path.exists(target))
        self.assertEqual(self.ok("/api/device", {"name": "sim:" + self.disc}), {"device": "sim:" + self.disc})


class DevicePickerTest(unittest.TestCase):
    def test_switching_between_listed_recorders(self):
        folder = tempfile.mkdtemp(prefix="dervo-web-test-")
        self.addCleanup(shutil.rmtree, folder, True)
        a, b = os.path.join(folder, "a.json"), os.path.join(folder, "b.json")
        server = Server(DERVO, a, env={"DERVO_SIM": f"sim:{a};sim:{b}"})
        self.addCleanup(server.kill)
        devices = server.get("/api/devices")[2]
        # Each with what the transport knows of it, so that two alike can be told apart.
        self.assertEqual([(d["name"], d["where"]) for d in devices["devices"]],
                         [("sim:" + a, "simulated, disc file " + a), ("sim:" + b, "simulated, disc file " + b)])
        self.assertEqual(devices["device"], "sim:" + a)
        status, _, answer = server.post("/api/device", {"name": "sim:" + b})
        self.assertEqual((status, answer), (200, {"device": "sim:" + b}))
        self.assertEqual(server.post("/api/rename", {"track": 1, "title": "On B"})[0], 200)
        with open(b, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["disc"]["tracks"][0]["title"]["half"]["text"], "On B")
        # The first one is closed: dervo opens it.
        self.assertEqual(run_dervo("--sim=" + a, "info").returncode, 0)


if __name__ == "__main__":
    DERVO = sys.argv.pop(1)
    unittest.main()
