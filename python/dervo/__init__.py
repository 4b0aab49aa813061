# SPDX-License-Identifier: MIT
"""Drive a portable disc recorder from Python: read the disc, retitle, edit, play, record.

    import dervo

    with dervo.open("sim:disc.json") as recorder:
        disc = recorder.disc()
        for track in disc.tracks:
            print(track.number, track.title, track.duration)
        recorder.rename(3, "Radio Days")

`dervo.open(name)` opens a recorder by the name `dervo devices` lists ("usb:BUS:ADDR" a real one,
"sim:FILE" the simulated one keeping its disc in FILE); `dervo.open()` the first one listed.
Every failure raises a :class:`dervo.Error` (see :mod:`dervo.errors`); nothing returns a status.
Titles are `str`: the recorder's code page is converted inside. Times are `datetime.timedelta`.

The package is pure Python over the recorder library libDervoAPI (DervoAPI.dll on Windows) and
the dervo tool's rules, libDervoApp, through ctypes: it needs the system's libraries, nothing
compiled of its own.

Threads: any thread may use a recorder; each method holds the recorder's lock while it runs, and
the library serialises its own calls, so calls from many threads follow one another.
"""

from ._version import __version__
from .disc import DeckState, Disc, OtherTitle, RecordingFormat, Space, Status, TitleSet, Track, Width
from .errors import (
    Closed,
    CloseFailed,
    Error,
    InUse,
    InvalidArgument,
    NoAnswer,
    NoSuchTrack,
    NotFound,
    Rejected,
    TransferFailed,
    Unavailable,
    Unsupported,
    WriteProtected,
)
from .recorder import Recorder, file_size_on_recorder, list_devices, open
from . import titles

__all__ = [
    "__version__",
    "Closed",
    "CloseFailed",
    "DeckState",
    "Disc",
    "Error",
    "InUse",
    "InvalidArgument",
    "NoAnswer",
    "NoSuchTrack",
    "NotFound",
    "OtherTitle",
    "Recorder",
    "RecordingFormat",
    "Rejected",
    "Space",
    "Status",
    "TitleSet",
    "Track",
    "TransferFailed",
    "Unavailable",
    "Unsupported",
    "Width",
    "WriteProtected",
    "file_size_on_recorder",
    "list_devices",
    "open",
    "titles",
]
