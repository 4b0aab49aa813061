# SPDX-License-Identifier: MIT
"""The package itself: its version, its error table against the header's, its Windows names."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import dervo
from dervo import _library, errors

from conftest import run_tool


def header_table() -> dict[int, tuple[str, str, str]]:
    """DervoAPI.h's table of last-error codes, read from the header's text: code, Name, name, message."""
    text = Path(os.environ["DERVO_API_HEADER"]).read_text(encoding="utf-8")
    codes = {m[1]: int(m[2], 16) for m in re.finditer(r"#define (DERVO_ERROR_\w+)\s+(0x[0-9A-Fa-f]+)u", text)}
    rows = re.findall(r'X\((DERVO_ERROR_\w+), (\w+), "([^"]*)", "([^"]*)"\)', text)
    assert rows, "no table rows found in DervoAPI.h"
    return {codes[macro]: (identifier, name, message) for macro, identifier, name, message in rows}


def test_version_is_the_projects() -> None:
    assert dervo.__version__ == os.environ["DERVO_PROJECT_VERSION"]
    assert run_tool("--version").stdout.strip() == "dervo " + dervo.__version__


def test_error_table_is_the_headers() -> None:
    assert errors.ERROR_TABLE == header_table()


@pytest.mark.parametrize(
    "name, family",
    [
        ("rejected", dervo.Rejected),
        ("not-implemented", dervo.Unsupported),
        ("usb-transfer", dervo.TransferFailed),
        ("none", dervo.NoAnswer),
        ("close-failed", dervo.CloseFailed),
        ("null-argument", dervo.Error),
    ],
)
def test_each_code_raises_its_family_with_the_tables_words(name: str, family: type) -> None:
    code = next(c for c, row in header_table().items() if row[1] == name)
    failure = errors.library_error("delete track 3", code)
    assert type(failure) is family
    assert (failure.code, failure.name) == (code, name)
    assert failure.message.startswith("delete track 3: ")
    assert failure.message.endswith(f"(error 0x{code:08X})")
    if name != "none":  # after a failure "none" is worded as what it means
        assert header_table()[code][2] in failure.message


def test_a_code_the_table_lacks_is_a_plain_error() -> None:
    failure = errors.library_error("play", 0x20000077)
    assert type(failure) is dervo.Error
    assert failure.name == "unknown" and failure.code == 0x20000077
    assert "unknown code" in failure.message


def test_decorated_names_are_those_the_dll_exports() -> None:
    exported = set(Path(os.environ["DERVO_DLL_EXPORTS"]).read_text().split())
    names = {_library.decorated_name(n, arguments) for n, (_, arguments) in _library.API_FUNCTIONS.items()}
    assert names - exported == set()


def test_a_64_bit_python_on_windows_is_told_the_dll_is_32_bit(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(_library, "WINDOWS", True)
    monkeypatch.setattr(_library, "API_LIBRARY", "DervoAPI.dll")
    monkeypatch.setattr(_library, "_api", None)
    monkeypatch.setattr(_library.struct, "calcsize", lambda format: 8)
    with pytest.raises(dervo.Unavailable, match="32-bit DLL, which this 64-bit Python cannot load"):
        _library.api()


def test_a_missing_library_says_which(tmp_path: Path) -> None:
    environment = dict(os.environ, LD_LIBRARY_PATH=str(tmp_path))
    result = subprocess.run(
        [sys.executable, "-c", "import dervo; dervo.list_devices()"], capture_output=True, text=True, env=environment
    )
    assert result.returncode != 0
    assert "dervo.errors.Unavailable: cannot load libDervoAPI.so.0 (the recorder library)" in result.stderr


def test_typed() -> None:
    assert (Path(dervo.__file__).parent / "py.typed").is_file()
