# SPDX-License-Identifier: MIT
"""Replays one capture of tests/captures: NAME.pcap, the dervo arguments it
was made with in NAME.args (one a line), and what dervo printed then in
NAME.out (standard output), NAME.err (standard error, when there was any) and
NAME.exit (the exit status, when not 0)."""
import os
import subprocess
import sys


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    dervo, capture = sys.argv[1], sys.argv[2]
    stem = capture[: -len(".pcap")]
    args = [a for a in read(stem + ".args", "").splitlines() if a]
    env = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
    env["LC_ALL"] = "C.UTF-8"
    run = subprocess.run([dervo, "--device", "replay:" + capture] + args, capture_output=True, env=env,
                         timeout=60, check=False)
    failures = []
    for what, got, expected in (("standard output", run.stdout.decode(), read(stem + ".out", "")),
                                ("standard error", run.stderr.decode(), read(stem + ".err", "")),
                                ("exit status", str(run.returncode), read(stem + ".exit", "0").strip())):
        if got != expected:
            failures.append(f"{what}: expected\n{expected}\ngot\n{got}")
    if failures:
        print(f"{os.path.basename(capture)} replayed differently:\n" + "\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
