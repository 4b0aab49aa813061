# SPDX-License-Identifier: MIT
"""A `dervo serve` run for the tests: started on a disc file with a free port,
its address and token read from what it prints, requests sent as a page (or
another site) would send them, and stopped with Ctrl-C (SIGINT).

Every wait is bounded; none is a fixed sleep.
"""
import http.client
import json
import os
import re
import selectors
import signal
import subprocess
import time
import urllib.parse

WAIT = 30  # seconds: the bound of every wait, far above what a 2-core machine needs


def read_disc_file(path):
    """The disc file on disk, as JSON: the truth every change is checked against."""
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def clean_environment(extra=None):
    """The environment without DERVO_ settings, so that no real recorder and no
    simulated one from outside is listed."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
    environment.update(extra or {})
    return environment


class Server:
    def __init__(self, dervo, disc, *args, env=None, port=0):
        self.process = subprocess.Popen(
            [dervo, "--sim=" + disc, "serve", "--port", str(port), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=clean_environment(env))
        self.printed = ""
        match = self._read_until(re.compile(r"(http://[^/\s]+)/\?token=([0-9a-f]{64})"))
        if not match:
            self.process.kill()
            _, err = self.process.communicate(timeout=WAIT)
            raise RuntimeError(f"dervo serve printed no address: {self.printed!r} {err.decode()!r}")
        self.base, self.token = match.group(1), match.group(2)
        self.url = f"{self.base}/?token={self.token}"
        parsed = urllib.parse.urlsplit(self.base)
        self.host, self.port = parsed.hostname, parsed.port
        self.host_header = parsed.netloc
        self.cookie = f"dervo-token-{self.port}={self.token}"

    def _read_until(self, pattern):
        # Raw reads of the pipe: a buffered reader would keep what it read
        # ahead from the selector, which then waits for more in vain.
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if not selector.select(timeout=deadline - time.monotonic()):
                break
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                break
            self.printed += chunk.decode("utf-8", "replace")
            match = pattern.search(self.printed)
            if match:
                return match
        return None

    def request(self, method, path, body=None, *, cookie=True, origin=True, host=None,
                content_type="application/json", headers=None, raw=None):
        """One request; the answer's status, headers and JSON (or text)."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=WAIT)
        sent = {"Host": host or self.host_header}
        if cookie:
            sent["Cookie"] = cookie if isinstance(cookie, str) else self.cookie
        if origin and method != "GET":
            sent["Origin"] = origin if isinstance(origin, str) else self.base
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
        if data is not None and content_type:
            sent["Content-Type"] = content_type
        sent.update(headers or {})
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        text = response.read().decode("utf-8", "replace")
        answer_headers = {k.lower(): v for k, v in response.getheaders()}
        connection.close()
        try:
            document = json.loads(text)
        except ValueError:
            document = text
        return response.status, answer_headers, document

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, {} if body is None and "raw" not in kw else body, **kw)

    def events(self, path="/api/events", headers=None):
        """An open event stream, read with next_event()."""
        return EventStream(self, path, headers)

    def stop(self, sig=signal.SIGINT):
        """Stops the server as Ctrl-C does; its exit status and what it printed."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        out, err = self.process.communicate(timeout=WAIT)
        self.printed += out.decode("utf-8", "replace")
        return self.process.returncode, self.printed, err.decode("utf-8", "replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate(timeout=WAIT)


class EventStream:
    def __init__(self, server, path="/api/events", headers=None):
        self.connection = http.client.HTTPConnection(server.host, server.port, timeout=WAIT)
        sent = {"Host": server.host_header, "Cookie": server.cookie}
        sent.update(headers or {})
        self.connection.request("GET", path, headers=sent)
        self.response = self.connection.getresponse()
        self.status = self.response.status
        self.content_type = self.response.getheader("Content-Type")
        self.last_id = None  # the id of the last event read, as a page's EventSource keeps it
        self.ids = []  # the id of each event read, in order (None for one without)

    def next_event(self, kind=None, wanted=lambda data: True):
        """The next event (of `kind`, whose data is `wanted`) as (kind, data);
        raises when the stream ends or stays silent past the bound."""
        name, data, event_id = None, [], None
        # The stream's comments come more often than the bound: it counts from here.
        deadline = time.monotonic() + WAIT
        while True:
            if time.monotonic() > deadline:
                raise TimeoutError(f"no {kind or 'event'} came within {WAIT} s")
            line = self.response.readline().decode()
            if not line:
                raise EOFError("the event stream ended")
            line = line.rstrip("\r\n")
            if line.startswith("id: "):
                event_id = int(line[4:])
            elif line.startswith("event: "):
                name = line[7:]
            elif line.startswith("data: "):
                data.append(line[6:])
            elif line == "" and name:
                document = json.loads("\n".join(data))
                self.ids.append(event_id)
                if event_id is not None:
                    self.last_id = event_id
                if (kind is None or name == kind) and wanted(document):
                    return name, document
                name, data, event_id = None, [], None

    def close(self):
        self.connection.close()
