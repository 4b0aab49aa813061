# SPDX-License-Identifier: MIT
"""The libraries under the package, loaded once through ctypes.

libDervoAPI (DervoAPI.dll on Windows) drives the recorder; libDervoApp gives
the tool's documents and title rules (built on Linux only); the transport,
libDervoUSB, says why an open failed when it is ours.
"""

from __future__ import annotations

import ctypes
import json
import struct
import sys
import threading
from typing import Any, Callable, Optional

from .errors import Error, InvalidArgument, Unavailable

WINDOWS = sys.platform == "win32"
API_LIBRARY = "DervoAPI.dll" if WINDOWS else "libDervoAPI.so.0"
USB_LIBRARY = "DervoUSB.dll" if WINDOWS else "libDervoUSB.so.0"
APP_LIBRARY = "libDervoApp.so.0"

# Sizes of DervoAPI.h and DervoUSB.h.
DEVICE_NAME_MAX = 256
ANSWER_BUFFER_SIZE = 512
OPEN_IN_USE = 2
S_OK = 0

_u8 = ctypes.c_uint8
_u16 = ctypes.c_uint16
_u32 = ctypes.c_uint32
_i32 = ctypes.c_int32
_p = ctypes.POINTER
_text = ctypes.c_char_p
_bytes = ctypes.c_void_p

# The exports the package calls: name, result, arguments. Every argument is
# 32 bits wide on 32-bit Windows, which gives the DLL's decorated names.
API_FUNCTIONS: dict[str, tuple[Any, list[Any]]] = {
    "DervoGetLastError": (_u32, []),
    "DervoIsRetriable": (_u32, [_u32]),
    "DervoEnumerateDevice": (_i32, []),
    "DervoGetDeviceName": (_u32, [_u32, _bytes]),
    "DervoOpen": (_u32, [_text, _p(_u32)]),
    "DervoClose": (_u32, [_u32]),
    "DervoUsbAvcSend": (_u32, [_u32, _bytes, _u32]),
    "DervoUsbAvcRecv": (_u32, [_u32, _bytes, _u32, _p(_u32)]),
    "DervoGetDiscCount": (_i32, [_u32]),
    "DervoFileCount": (_i32, [_u32]),
    "DervoWriteProtected": (_u32, [_u32, _p(_u32)]),
    "DervoGetRecordingParameters": (_u32, [_u32, _bytes, _p(_u32), _p(_u32), _p(_u16)]),
    "DervoGetMusicDuration": (_u32, [_u32, _u32, _p(_u32)]),
    "DervoGetPlayCounter": (_u32, [_u32, _p(_u32), _p(_u32)]),
    "DervoGetDiscOperatingModeStatus": (_u32, [_u32, _p(_u8)]),
    "DervoCalcFileSizeOnDervo": (_i32, [_u32, _u32, _text, _u32, _u32]),
    "DervoSearchAudioTrack": (_u32, [_u32, _u32]),
    "DervoAMSByTrackHMSF": (_u32, [_u32, _u32, _i32]),
    "DervoPlayAudio": (_u32, [_u32, _u32]),
    "DervoPlayNthAudioTrack": (_i32, [_u32, _u32]),
    "DervoStopPlay": (_u32, [_u32]),
    "DervoStopRecord": (_u32, [_u32]),
    "DervoPower": (_u32, [_u32, _u32, _u32]),
    "DervoPowerToggle": (_u32, [_u32]),
    "DervoEject": (_u32, [_u32, _u32]),
    "DervoDeleteFile": (_i32, [_u32, _u32]),
    "DervoAllDelete": (_u32, [_u32]),
    "DervoMoveAudioTrack": (_u32, [_u32, _u32, _u32]),
    "DervoDivideAudioTrack": (_u32, [_u32, _u32, _i32, _i32]),
    "DervoCombineAudioTrack": (_u32, [_u32, _u32, _u32, _i32]),
    "DervoRecordNewTrack": (_u32, [_u32, _u32, _p(_u32), _i32]),
    "DervoConfigureSourcePlug": (_u32, [_u32, _u32, _u32, _i32]),
    "DervoConfigureDestinationPlug": (_u32, [_u32, _text, _u32, _i32, _u32, _i32]),
    "DervoExclusiveLogIn": (_u32, [_u32, _u32]),
    "DervoEnterRehearsalModePart1": (_u32, [_u32, _u32, _i32, _u32, _i32, _u32, _i32]),
    "DervoEnterRehearsalModePart2": (_u32, [_u32, _u32, _i32, _u32, _i32, _u32, _i32, _u32, _i32, _u32, _i32]),
    "DervoGetCharacterCode": (_u32, [_u32, _p(_u8), _u32]),
    "DervoPutCharacterCode": (_u32, [_u32, _u32, _u32]),
}

APP_FUNCTIONS: dict[str, tuple[Any, list[Any]]] = {
    "DervoAppReadDisc": (_bytes, [_u32, _text]),
    "DervoAppDiscListing": (_bytes, [_u32, _text, _u32, _u32]),
    "DervoAppSetTitle": (_bytes, [_u32, _text, _u32, _text, _text, _u32]),
    "DervoAppImportTitles": (_bytes, [_u32, _text, _text]),
    "DervoAppFree": (None, [_bytes]),
}


def decorated_name(name: str, arguments: list[Any]) -> str:
    """The name 32-bit DervoAPI.dll exports a stdcall function under: "_Name@<argument bytes>"."""
    return f"_{name}@{4 * len(arguments)}"


class _Functions:
    """The functions of one library, each with its prototype set."""

    def __init__(self, library: Any, table: dict[str, tuple[Any, list[Any]]], decorated: bool) -> None:
        self._library = library
        for name, (result, arguments) in table.items():
            function = getattr(library, decorated_name(name, arguments) if decorated else name)
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)

    def __getattr__(self, name: str) -> Callable[..., Any]:
        raise AttributeError(name)  # for the type checker: every export is set in __init__


_lock = threading.Lock()
_api: Optional[_Functions] = None
_app: Optional[_Functions] = None
_open_error: Optional[Callable[..., Any]] = None


def _load(name: str, what: str) -> Any:
    try:
        if WINDOWS:
            return ctypes.WinDLL(name, use_last_error=True)  # type: ignore[attr-defined]
        return ctypes.CDLL(name)
    except OSError as e:
        raise Unavailable(f"cannot load {name} ({what}): {e}") from None


def api() -> _Functions:
    """libDervoAPI's exports; raises Unavailable when it cannot be loaded."""
    global _api, _open_error
    with _lock:
        if _api is None:
            if WINDOWS and struct.calcsize("P") == 8:
                raise Unavailable(
                    f"{API_LIBRARY} is a 32-bit DLL, which this 64-bit Python cannot load: "
                    "run the package on a 32-bit Python for Windows"
                )
            library = _load(API_LIBRARY, "the recorder library")
            functions = _Functions(library, API_FUNCTIONS, WINDOWS)
            try:
                lookup = getattr(_load(USB_LIBRARY, "the USB transport"), "HaluUsbGetOpenError")
                lookup.restype = _u32
                lookup.argtypes = [_bytes, _u32]
                _open_error = lookup
            except (Unavailable, AttributeError):
                _open_error = None  # another transport stands in, which does not say why
            _api = functions
        return _api


def app() -> _Functions:
    """libDervoApp's exports; raises Unavailable when it cannot be loaded."""
    global _app
    api()
    with _lock:
        if _app is None:
            if WINDOWS:
                raise Unavailable(
                    "the disc document and the title rules come from libDervoApp, which is not built for Windows"
                )
            _app = _Functions(_load(APP_LIBRARY, "the dervo tool's rules"), APP_FUNCTIONS, False)
        return _app


def last_error() -> int:
    """The calling thread's last-error code, read right after the export that failed."""
    if WINDOWS:
        return int(getattr(ctypes, "get_last_error")()) & 0xFFFFFFFF  # ctypes has it on Windows only
    return int(api().DervoGetLastError())


def open_error() -> Optional[tuple[str, bool]]:
    """Why the calling thread's last open failed, and whether the recorder is in use, when the transport says."""
    if _open_error is None:
        return None
    buffer = ctypes.create_string_buffer(1024)
    result = _open_error(buffer, len(buffer))
    if result == 0:
        return None
    return buffer.value.decode("utf-8", "replace"), result == OPEN_IN_USE


def document(answer: Optional[int]) -> tuple[dict[str, Any], str]:
    """A document of libDervoApp, parsed and as text, freed; an error document raised as the Error it stands for."""
    functions = app()
    if not answer:
        raise MemoryError("libDervoApp had no memory left for its answer")
    try:
        text = ctypes.string_at(answer).decode("utf-8")
    finally:
        functions.DervoAppFree(answer)
    parsed = json.loads(text)
    if not isinstance(parsed, dict):
        raise Error(f"libDervoApp answered no JSON object: {text[:80]!r}")
    if isinstance(parsed.get("error"), dict):
        raise document_error(parsed)
    return parsed, text


def document_error(parsed: dict[str, Any]) -> Error:
    """The exception an error document of libDervoApp stands for."""
    from .errors import error_class

    error = parsed["error"]
    message = str(error.get("message", "libDervoApp failed"))
    code = error.get("code")
    if error.get("name") == "usage":
        failure: Error = InvalidArgument(message)
    else:
        failure = error_class(code)(message, code, str(error.get("name", "failure")))
    failure.document = parsed
    return failure
