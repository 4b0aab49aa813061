#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`dervo serve` against hostile local peers, over raw sockets: floods of
header lines, connections that send their request a byte at a time, a peer
that opens more connections than it may, a cookie another local page tossed
in, the browser opener's command line, and an address on the network.

Every wait is bounded by WAIT; none is a fixed sleep.

Usage: limits_test.py PATH/TO/dervo
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_rig import WAIT, Server, clean_environment  # noqa: E402

DERVO = None  # set from the command line


def status_of(answer):
    """The status code of an HTTP answer's first line, or None for no answer."""
    if not answer.startswith(b"HTTP/1."):
        return None
    return int(answer.split(b" ", 2)[1])


def read_answer(sock):
    """What the server sends until it closes or has sent a whole head; b"" when
    it closes (or resets) without a word."""
    data = b""
    sock.settimeout(WAIT)
    try:
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except ConnectionResetError:
        pass
    return data


class LimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="dervo-limits-test-")
        cls.demo = os.path.join(cls.folder, "demo.json")
        result = subprocess.run([DERVO, "--sim=" + cls.demo, "title"], capture_output=True, text=True,
                                env=clean_environment(), timeout=WAIT)
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, *args, env=None):
        disc = os.path.join(self.folder, self.id().split(".")[-1] + ".json")
        shutil.copyfile(self.demo, disc)
        server = Server(DERVO, disc, *args, env=env)
        self.addCleanup(server.kill)
        return server

    def setUp(self):
        self.server = self.start()

    def connect(self, source="127.0.0.1"):
        sock = socket.create_connection((self.server.host, self.server.port), timeout=WAIT, source_address=(source, 0))
        self.addCleanup(sock.close)
        return sock

    def head(self, *lines):
        """The start of a request to /api/status with the cookie, and `lines`."""
        return ("GET /api/status HTTP/1.1\r\nHost: %s\r\nCookie: %s\r\n" % (self.server.host_header, self.server.cookie)
                + "".join(line + "\r\n" for line in lines)).encode()

    def assert_serving(self):
        self.assertIsNone(self.server.process.poll(), "the server died")
        self.assertEqual(self.server.get("/api/status")[0], 200)

    def test_heads_beyond_the_limits_get_431_and_the_server_answers_on(self):
        cases = [
            ("many small header lines", [f"X-Line-{i}: {i}" for i in range(500)], 431),
            ("one huge header", ["X-Huge: " + "h" * (64 << 10)], 431),
            ("a huge cookie", ["Cookie: c=" + "c" * (64 << 10)], 431),
            ("a head within the limits", [f"X-Line-{i}: {i}" for i in range(40)], 200),
        ]
        for what, lines, expected in cases:
            with self.subTest(what):
                sock = self.connect()
                sock.sendall(self.head(*lines) + b"\r\n")
                self.assertEqual(status_of(read_answer(sock)), expected)
        self.assert_serving()

    def test_an_endless_head_is_cut_with_431_long_before_memory_runs_out(self):
        # Four connections stream header lines and never end their heads: each
        # is answered 431 (and closed) after a bounded part of it.
        line = b"X-Flood: " + b"f" * 54 + b"\r\n"
        chunk = line * 1024  # 64 KiB
        answers = []
        for _ in range(4):
            sock = self.connect()
            sock.sendall(self.head())
            sent = 0
            try:
                while sent < (32 << 20) and not select.select([sock], [], [], 0)[0]:
                    sock.sendall(chunk)
                    sent += len(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            answers.append((status_of(read_answer(sock)), sent))
        for status, sent in answers:
            self.assertEqual(status, 431, f"after {sent} bytes of head")
            self.assertLess(sent, 4 << 20, "the head was taken far beyond any limit")
        self.assert_serving()

    def test_slow_peers_and_open_pages_hold_back_no_real_request(self):
        # 32 connections each send their head a byte at a time, 8 pages hold
        # their live updates open; a real request is answered while all of
        # them are still held open.
        slow = [self.connect() for _ in range(32)]
        for sock in slow:
            sock.sendall(b"GET / HTTP/1.1\r\n")
        streams = [self.server.events() for _ in range(8)]
        for stream in streams:
            self.addCleanup(stream.close)
            version = stream.next_event("disc")[1]["version"]
        stop = threading.Event()
        trickle_failed = []

        def trickle():
            while not stop.wait(0.5):
                for sock in slow:
                    try:
                        sock.send(b"X")
                    except OSError:
                        trickle_failed.append(sock)

        trickler = threading.Thread(target=trickle)
        trickler.start()
        try:
            self.assertEqual(self.server.get("/api/status")[0], 200)
            self.assertEqual(self.server.post("/api/rename", {"track": 1, "title": "Answered"})[0], 200)
            # Held: neither answered nor closed, as a head that has not ended must be.
            held = [sock for sock in slow if not select.select([sock], [], [], 0)[0] and sock not in trickle_failed]
        finally:
            stop.set()
            trickler.join(WAIT)
        self.assertEqual(len(held), len(slow), "the slow connections were let go before the real request")
        for stream in streams:
            self.assertGreater(stream.next_event("disc")[1]["version"], version, "every open page hears of the change")

    def test_a_head_sent_a_byte_at_a_time_is_cut_at_its_deadline(self):
        sock = self.connect()
        sock.sendall(b"GET /api/status HTTP/1.1\r\n")
        stop = threading.Event()

        def trickle():
            while not stop.wait(0.2):
                try:
                    sock.send(b"X")
                except OSError:
                    return

        trickler = threading.Thread(target=trickle)
        trickler.start()
        try:
            # The server ends the connection without an answer to the head.
            answer = read_answer(sock)
        except socket.timeout:
            answer = None
        finally:
            stop.set()
            trickler.join(WAIT)
        self.assertEqual(answer, b"", "the server kept a head open that never ended")
        self.assert_serving()

    def test_a_peer_over_the_connection_limit_is_refused_while_others_are_answered(self):
        # One peer (127.0.0.2) opens connections, each answered and kept open,
        # until the server refuses one; another peer is answered all along.
        held, refused = [], None
        for _ in range(300):
            sock = self.connect("127.0.0.2")
            sock.sendall(self.head() + b"\r\n")
            answer = read_answer(sock)
            if status_of(answer) != 200:
                refused = answer
                break
            held.append(sock)
        self.assertEqual(refused, b"", f"no connection of {len(held) + 1} from one peer was refused")
        self.assertGreaterEqual(len(held), 16, "a peer may open a few pages")
        self.assert_serving()

    def test_a_cookie_tossed_by_another_local_page_does_not_lock_the_page_out(self):
        name = f"dervo-token-{self.server.port}"
        cases = [
            ("the tossed cookie first", f"{name}=x; {self.server.cookie}", 200),
            ("the tossed cookie last", f"{self.server.cookie}; {name}=x", 200),
            ("only tossed cookies", f"{name}=x; {name}={'0' * 64}", 403),
        ]
        for what, cookie, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.server.get("/api/disc", cookie=cookie)[0], expected)
                status, _, document = self.server.post("/api/check-title", {"command": "title", "title": "x"},
                                                       cookie=cookie)
                self.assertEqual(status, expected, document)
        # A second Cookie header (HTTP/1.1 clients send one, but nothing stops two).
        sock = self.connect()
        sock.sendall(self.head().replace(b"Cookie: ", b"Cookie: %s=x\r\nCookie: " % name.encode()) + b"\r\n")
        self.assertEqual(status_of(read_answer(sock)), 200)


class OpenTest(unittest.TestCase):
    def test_the_browser_opener_gets_no_token_on_its_command_line(self):
        folder = tempfile.mkdtemp(prefix="dervo-open-test-")
        self.addCleanup(shutil.rmtree, folder, True)
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        bin_folder = os.path.join(folder, "bin")
        os.mkdir(bin_folder)
        log = os.path.join(folder, "opened")
        opener = os.path.join(bin_folder, "xdg-open")
        with open(opener, "w") as f:
            # What a browser would see: the opener's arguments, and the file it was given.
            f.write('#!/bin/sh\nprintf "%s\\n" "$@" > "$OPEN_LOG.args"\n'
                    'file=${1#file://}\nstat -c "%a %u" "$file" > "$OPEN_LOG.mode"\ncat "$file" > "$OPEN_LOG.page"\n'
                    'mv "$OPEN_LOG.page" "$OPEN_LOG.done"\n')
        os.chmod(opener, 0o755)
        disc = os.path.join(folder, "disc.json")
        server = Server(DERVO, disc, "--open", env={"PATH": bin_folder + ":" + os.environ["PATH"],
                                                     "XDG_RUNTIME_DIR": runtime, "OPEN_LOG": log})
        self.addCleanup(server.kill)
        done = log + ".done"
        deadline = time.monotonic() + WAIT
        while not os.path.exists(done) and time.monotonic() < deadline:
            select.select([], [], [], 0.05)
        self.assertTrue(os.path.exists(done), "the opener never ran")
        with open(log + ".args") as f:
            args = f.read()
        self.assertNotIn(server.token, args)
        self.assertTrue(args.startswith("file://" + os.path.join(runtime, "dervo") + "/"), args)
        with open(log + ".mode") as f:
            self.assertEqual(f.read().split(), ["600", str(os.getuid())])
        with open(done) as f:
            self.assertIn(server.url, f.read(), "the file leads to the page with its token")
        opened = args.strip()[len("file://"):]
        self.assertEqual(server.stop()[0], 0)
        self.assertFalse(os.path.exists(opened), "the file with the token outlived the server")


class NetworkAddressTest(unittest.TestCase):
    def test_an_address_on_the_network_is_warned_of_on_the_terminal_and_on_the_page(self):
        folder = tempfile.mkdtemp(prefix="dervo-address-test-")
        self.addCleanup(shutil.rmtree, folder, True)
        warning = "unencrypted"
        for address, warned in (("127.0.0.1", False), ("0.0.0.0", True)):
            with self.subTest(address):
                server = Server(DERVO, os.path.join(folder, "disc.json"), "--address", address)
                self.addCleanup(server.kill)
                status, _, page = server.get("/")
                self.assertEqual(status, 200)
                self.assertEqual(warning in page, warned, page[:400])
                code, printed, _ = server.stop()
                self.assertEqual(code, 0)
                self.assertEqual(warning in printed, warned, printed)


if __name__ == "__main__":
    DERVO = sys.argv.pop(1)
    unittest.main()
