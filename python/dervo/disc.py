# SPDX-License-Identifier: MIT
"""What the recorder reports, as frozen values: the disc, its tracks, the deck's status, a title set."""

from __future__ import annotations

import enum
import json
from dataclasses import dataclass, field
from datetime import timedelta
from typing import Any, Optional

from .errors import InvalidArgument


class Width(str, enum.Enum):
    """Which title a title goes to: the one its text decides, the half-width, the full-width, or both."""

    AUTO = "auto"
    HALF = "half"
    FULL = "full"
    BOTH = "both"


class DeckState(enum.Enum):
    """What the deck does, from the recorder's operating-mode status byte."""

    STOPPED = 0
    PLAYING = 1
    PAUSED = 2
    RECORDING = 3
    NO_DISC = 4


def _ms(value: int) -> timedelta:
    return timedelta(milliseconds=value)


@dataclass(frozen=True)
class Track:
    """One track: its number (from 1), both titles, its format, length, size and attribute flag."""

    number: int
    title: str
    full_width_title: str
    codec: str
    kbps: int
    half_rate: bool
    duration: timedelta
    bytes: int
    attributes: int


@dataclass(frozen=True)
class Space:
    """A space figure of the disc: the recording time it holds, and its bytes when the format is known."""

    duration: timedelta
    bytes: Optional[int]


@dataclass(frozen=True)
class RecordingFormat:
    """The format the recorder records in; codec and kbps are None for one the library does not know."""

    codec: Optional[str]
    channels: int
    kbps: Optional[int]
    words: Optional[str]  # "VX1, stereo, 292 kbit/s"


@dataclass(frozen=True)
class Disc:
    """The disc in a recorder, read at once: titles, recording format, space, protection and tracks."""

    device: str
    title: str
    full_width_title: str
    recording_format: RecordingFormat
    free: Space
    space: Space
    write_protected: bool
    device_text: str
    tracks: tuple[Track, ...]
    _document: str = field(default="", repr=False, compare=False)

    def to_json(self) -> str:
        """The document `dervo --json info` prints for this disc, exactly."""
        return self._document

    @classmethod
    def from_json(cls, text: str) -> "Disc":
        """A disc from the document of `dervo --json info` (or :meth:`to_json`)."""
        try:
            d = json.loads(text)
            fmt = d["recordingFormat"]
            return cls(
                device=str(d["device"]),
                title=str(d["title"]),
                full_width_title=str(d["fullWidthTitle"]),
                recording_format=RecordingFormat(
                    codec=fmt["codec"], channels=int(fmt["channels"]), kbps=fmt["kbps"], words=d["recordingWords"]
                ),
                free=_space(d["freeSpace"]),
                space=_space(d["discSpace"]),
                write_protected=bool(d["writeProtected"]),
                device_text=str(d["deviceText"]),
                tracks=tuple(_track(t) for t in d["tracks"]),
                _document=text,
            )
        except (ValueError, KeyError, TypeError) as e:
            raise InvalidArgument(f"not a disc document of dervo info --json: {type(e).__name__} {e}") from None


def _space(d: dict[str, Any]) -> Space:
    return Space(duration=_ms(int(d["durationMs"])), bytes=d["bytes"])


def _track(d: dict[str, Any]) -> Track:
    return Track(
        number=int(d["number"]),
        title=str(d["title"]),
        full_width_title=str(d["fullWidthTitle"]),
        codec=str(d["codec"]),
        kbps=int(d["kbps"]),
        half_rate=bool(d["halfRate"]),
        duration=_ms(int(d["durationMs"])),
        bytes=int(d["bytes"]),
        attributes=int(d["attribute"]),
    )


@dataclass(frozen=True)
class Status:
    """Where the deck is: the track (from 1), the position in it, and what it does."""

    track: int
    position: timedelta
    status: int  # the recorder's operating-mode status byte, as it sends it
    state: Optional[DeckState]  # None for a status byte of no known meaning


@dataclass(frozen=True)
class OtherTitle:
    """After a write of one title, the other width's title, which now reads otherwise."""

    width: Width
    title: str
    can_set: bool  # it could hold the text just written
    kana: bool  # with half-width katakana let in


@dataclass(frozen=True)
class TitleSet:
    """A title written: where it went and what the recorder gives back for it."""

    width: Width  # HALF, FULL, or BOTH
    title: str  # as read back (the half-width one for BOTH)
    full_width_title: Optional[str]  # with BOTH: the full-width one as read back
    other: Optional[OtherTitle]

    @classmethod
    def from_document(cls, d: dict[str, Any]) -> "TitleSet":
        other = d.get("other")
        return cls(
            width=Width(d["width"]),
            title=str(d["title"]),
            full_width_title=d.get("fullWidthTitle"),
            other=None
            if other is None
            else OtherTitle(
                width=Width(other["width"]),
                title=str(other["title"]),
                can_set=bool(other["canSet"]),
                kana=bool(other["kana"]),
            ),
        )
