# SPDX-License-Identifier: MIT
"""The package against simulated recorders: each test gets a fresh copy of the demo disc in a
disc file, opened as "sim:FILE", and the built `dervo` to compare with.

Run by CTest (python.package) with the staged package on PYTHONPATH, the built libraries on
LD_LIBRARY_PATH, and DERVO_TOOL, DERVO_API_HEADER, DERVO_DLL_EXPORTS naming the tool, the
header and the Windows DLL's export table of the ABI baseline.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

import dervo

TOOL = os.environ.get("DERVO_TOOL", "dervo")


def run_tool(*args: str) -> subprocess.CompletedProcess[str]:
    """The dervo tool, without the caller's DERVO_ settings."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
    return subprocess.run([TOOL, *args], capture_output=True, text=True, env=environment, timeout=60)


@pytest.fixture(scope="session")
def demo_disc(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """The demo disc, written once by the simulator through the tool."""
    path = tmp_path_factory.mktemp("demo") / "demo.json"
    result = run_tool("--sim=" + str(path), "title")
    assert result.returncode == 0, result.stderr
    return path


@pytest.fixture
def disc_file(demo_disc: Path, tmp_path: Path) -> Path:
    path = tmp_path / "disc.json"
    shutil.copyfile(demo_disc, path)
    return path


@pytest.fixture
def name(disc_file: Path) -> str:
    return "sim:" + str(disc_file)


@pytest.fixture
def recorder(name: str) -> Iterator[dervo.Recorder]:
    with dervo.open(name) as r:
        yield r


@pytest.fixture
def edit_disc(disc_file: Path) -> Callable[[Callable[[dict[str, Any]], None]], None]:
    """Changes the disc file (before the recorder is opened): edit(lambda state: ...)."""

    def edit(change: Callable[[dict[str, Any]], None]) -> None:
        state = json.loads(disc_file.read_text(encoding="utf-8"))
        change(state)
        disc_file.write_text(json.dumps(state), encoding="utf-8")

    return edit


def tool_json(name: str, *args: str) -> dict[str, Any]:
    result = run_tool("--json", "--device", name, *args)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)
