#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`dervo serve`'s event stream over HTTP: numbered news, what a page that
reconnects (Last-Event-ID) or subscribes after its first read (?after=) missed,
a resync when that is lost, and the news of a recorder unplugged, plugged in
again and its disc swapped, checked against the disc file on disk.

Usage: events_test.py PATH/TO/dervo
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_rig import WAIT, Server, clean_environment, read_disc_file  # noqa: E402

DERVO = None  # set from the command line


def run_dervo(*args):
    return subprocess.run([DERVO, *args], capture_output=True, text=True, env=clean_environment(), timeout=WAIT)


class EventsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="dervo-events-test-")
        cls.demo = os.path.join(cls.folder, "demo.json")
        assert run_dervo("--sim=" + cls.demo, "title").returncode == 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.disc = os.path.join(self.folder, self.id().split(".")[-1] + ".json")
        shutil.copyfile(self.demo, self.disc)
        self.server = Server(DERVO, self.disc)
        self.addCleanup(self.server.kill)

    def stream(self, path="/api/events", headers=None):
        stream = self.server.events(path, headers)
        self.addCleanup(stream.close)
        self.assertEqual(stream.status, 200)
        return stream

    def rename(self, title):
        status, _, answer = self.server.post("/api/rename", {"track": 1, "title": title})
        self.assertEqual(status, 200, answer)

    def sim(self, *args):
        result = run_dervo("sim", *args)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_stream_that_comes_back_gets_what_it_missed_and_nothing_before(self):
        first = self.stream()
        version = first.next_event("disc")[1]["version"]
        first.next_event("devices")
        seen = first.last_id
        first.close()
        self.rename("While away")
        again = self.stream(headers={"Last-Event-ID": str(seen)})
        _, news = again.next_event("disc")
        self.assertEqual(news["version"], version + 1)
        self.assertTrue(all(event_id > seen for event_id in again.ids), (seen, again.ids))
        self.assertEqual(again.ids, sorted(again.ids))

    def test_no_news_is_lost_between_the_first_read_and_the_subscription(self):
        status, headers, disc = self.server.get("/api/disc")
        self.assertEqual(status, 200)
        read_at = int(headers["x-event-id"])
        self.rename("Before the stream")  # between the page's read and its subscription
        stream = self.stream(f"/api/events?after={read_at}")
        _, news = stream.next_event("disc")
        self.assertEqual(f'"{news["version"]}"', self.etag_after_rename(headers["etag"]))
        self.assertEqual(read_disc_file(self.disc)["disc"]["tracks"][0]["title"]["half"]["text"], "Before the stream")

    def etag_after_rename(self, etag):
        return f'"{int(etag.strip(chr(34))) + 1}"'

    def test_a_number_the_server_cannot_replay_from_gets_a_resync_and_the_latest(self):
        for given in ("5", "not-a-number", "99999999999999999999"):
            with self.subTest(given=given):
                stream = self.stream(headers={"Last-Event-ID": given})
                kind, _ = stream.next_event()
                self.assertEqual(kind, "resync")
                self.assertEqual(stream.next_event("disc")[0], "disc", "the latest of each kind follows")
                stream.close()

    def test_a_recorder_unplugged_and_plugged_in_again(self):
        name = "sim:" + self.disc
        stream = self.stream()
        version = stream.next_event("disc")[1]["version"]
        self.sim("unplug", self.disc)
        _, devices = stream.next_event("devices", lambda d: d["device"] is None)
        self.assertEqual((devices["gone"], devices["devices"]), (name, []))
        status, _, failure = self.server.get("/api/disc")
        self.assertEqual(status, 503)
        self.assertIn(f"the recorder {name} is gone (unplugged or switched off)", failure["error"]["message"])
        self.assertEqual(self.server.get("/api/devices")[2]["gone"], name)

        self.sim("plug", self.disc)
        _, devices = stream.next_event("devices", lambda d: d["device"] == name)
        self.assertIsNone(devices["gone"])
        self.assertGreater(stream.next_event("disc")[1]["version"], version)
        status, _, disc = self.server.get("/api/disc")
        self.assertEqual((status, disc["title"]), (200, "Summer Drive Mix"))
        self.rename("After the plug")
        self.assertEqual(read_disc_file(self.disc)["disc"]["tracks"][0]["title"]["half"]["text"], "After the plug")

    def test_a_disc_swapped_by_hand_is_read_again(self):
        other = os.path.join(self.folder, "other.json")
        shutil.copyfile(self.demo, other)
        self.assertEqual(run_dervo("--sim=" + other, "title", "The Other Disc").returncode, 0)
        stream = self.stream()
        version = stream.next_event("disc")[1]["version"]
        stream.next_event("status")  # the poll runs while a page listens
        self.sim("eject", self.disc)
        self.assertGreater(stream.next_event("disc")[1]["version"], version)
        status, _, failure = self.server.get("/api/disc")
        self.assertEqual(status, 409, failure)
        self.assertIn("no disc is loaded", failure["error"]["message"])
        self.sim("insert", self.disc, other)
        stream.next_event("disc")
        status, _, disc = self.server.get("/api/disc")
        self.assertEqual((status, disc["title"]), (200, "The Other Disc"))
        self.assertEqual(read_disc_file(self.disc)["disc"]["title"]["half"]["text"], "The Other Disc")


if __name__ == "__main__":
    DERVO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
