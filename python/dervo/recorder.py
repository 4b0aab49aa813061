# SPDX-License-Identifier: MIT
"""One open recorder, and finding recorders."""

from __future__ import annotations

import ctypes
import os
import threading
from datetime import timedelta
from types import TracebackType
from typing import Any, Callable, Optional, Sequence, TypeVar, Union

from . import _library
from .disc import DeckState, Disc, Status, TitleSet, Width
from .errors import (
    Closed,
    InUse,
    InvalidArgument,
    NoSuchTrack,
    NotFound,
    Rejected,
    WriteProtected,
    error_name,
    library_error,
)

# The play mode the library's own "play track N" plays with, as the tool does.
PLAY_MODE = 0x75
# What a character code read gives when the disc title entry holds none.
NO_CHARACTER_CODE = 0xFF

_T = TypeVar("_T")
WidthLike = Union[Width, str, None]


def _time_ms(value: timedelta, what: str) -> int:
    if not isinstance(value, timedelta):
        raise InvalidArgument(f"{what} must be a datetime.timedelta, not {type(value).__name__}")
    ms = value // timedelta(milliseconds=1)
    if not -(2**31) <= ms < 2**31:
        raise InvalidArgument(f"{what} is out of range: {value}")
    return ms


def _track_number(track: int, what: str = "track") -> int:
    if isinstance(track, bool) or not isinstance(track, int) or not 0 < track < 2**32:
        raise InvalidArgument(f"{what} must be a track number from 1, not {track!r}")
    return track


def _width_word(width: WidthLike) -> str:
    if width is None:
        return Width.AUTO.value
    try:
        return Width(width).value
    except ValueError:
        raise InvalidArgument(f"width must be one of {', '.join(w.value for w in Width)} or None, not {width!r}") from None


def list_devices() -> list[str]:
    """The names of the recorders attached now, real ones first, as `dervo devices` lists them."""
    api = _library.api()
    count = api.DervoEnumerateDevice()
    names = []
    buffer = ctypes.create_string_buffer(_library.DEVICE_NAME_MAX)
    for index in range(max(count, 0)):
        ctypes.memset(buffer, 0, len(buffer))
        if api.DervoGetDeviceName(index, buffer):
            names.append(os.fsdecode(buffer.value))
    return names


def open(name: Optional[str] = None) -> "Recorder":  # noqa: A001 - the package's word for it, as dervo.open
    """Opens the recorder named `name` ("sim:FILE" a simulated one, "usb:BUS:ADDR" a real one); None opens
    the first one listed, as `dervo` does. Raises NotFound, InUse or another Error when it cannot be opened."""
    if name is None:
        names = list_devices()
        if not names:
            raise NotFound("no recorder found (a real one is listed once its USB ID is set; try \"sim:FILE\")")
        name = names[0]
    if not isinstance(name, str) or not name or "\0" in name:
        raise InvalidArgument(f"name must be a recorder's name, such as \"sim:disc.json\", not {name!r}")
    return Recorder(name)


class Recorder:
    """An open recorder. A context manager: `with dervo.open("sim:disc.json") as r:` closes it at the end.

    Threads: any thread may call any method. The library serialises its exports; each method here also
    holds the recorder's own lock, so that what one method sends (a disc read is many commands) is not
    interleaved with another thread's change to the same recorder. After close(), every method raises
    Closed.
    """

    def __init__(self, name: str) -> None:
        api = _library.api()
        self._name = name
        self._lock = threading.RLock()
        self._handle = 0
        handle = ctypes.c_uint32(0)
        if not api.DervoOpen(os.fsencode(name), ctypes.byref(handle)):
            code = _library.last_error()
            reason = _library.open_error()
            message = f'cannot open the recorder "{name}"'
            if reason is not None and reason[0]:
                message += f": {reason[0]}"
            if reason is not None and reason[1]:
                raise InUse(message)
            # The transport gives no code of its own: a code means the library refused.
            if code and error_name(code) != "none":
                raise library_error(message, code)
            raise NotFound(message)
        self._handle = handle.value

    @property
    def name(self) -> str:
        """The name the recorder was opened by."""
        return self._name

    @property
    def closed(self) -> bool:
        """Whether the recorder was closed."""
        return self._handle == 0

    def close(self) -> None:
        """Closes the recorder; closing a closed one does nothing. Raises CloseFailed when the transport refuses."""
        with self._lock:
            handle, self._handle = self._handle, 0
            if handle and not _library.api().DervoClose(handle):
                raise library_error(f'close the recorder "{self._name}"', _library.last_error())

    def __enter__(self) -> "Recorder":
        self._open_handle()
        return self

    def __exit__(
        self, kind: Optional[type[BaseException]], value: Optional[BaseException], trace: Optional[TracebackType]
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<dervo.Recorder {self._name!r}{' closed' if self.closed else ''}>"

    def __del__(self) -> None:
        # A recorder dropped open would keep the device (or the disc file's lock) until the process ends.
        try:
            if getattr(self, "_handle", 0):
                self.close()
        except Exception:  # noqa: BLE001 - nothing can be reported from a finaliser
            pass

    def _open_handle(self) -> int:
        if self._handle == 0:
            raise Closed(f'the recorder "{self._name}" is closed')
        return self._handle

    def _run(self, work: Callable[[int], _T]) -> _T:
        with self._lock:
            return work(self._open_handle())

    def _check(self, ok: bool, what: str) -> None:
        if not ok:
            raise library_error(what, _library.last_error())

    def _check_change(self, ok: bool, what: str, handle: int, tracks: tuple[int, ...] = ()) -> None:
        """As _check, for a command that changes the disc: a refusal says whether the disc is
        write-protected or lacks a track."""
        if ok:
            return
        code = _library.last_error()
        if error_name(code) == "rejected":
            if self._write_protected(handle):
                raise library_error(what, code, WriteProtected, "; the disc is write-protected")
            count = _library.api().DervoFileCount(handle)
            missing = [t for t in tracks if count >= 0 and t > count]
            if missing:
                detail = f"; there is no track {missing[0]} (the disc has {count} track{'' if count == 1 else 's'})"
                raise library_error(what, code, NoSuchTrack, detail)
        raise library_error(what, code)

    def _app(self, call: Callable[[Any, int, bytes], Any]) -> tuple[dict[str, Any], str]:
        functions = _library.app()

        def answer(h: int) -> tuple[dict[str, Any], str]:
            try:
                return _library.document(call(functions, h, os.fsencode(self._name)))
            except Rejected as failure:
                if self._write_protected(h):
                    raise WriteProtected(failure.message, failure.code) from None
                raise

        return self._run(answer)

    @staticmethod
    def _write_protected(h: int) -> bool:
        protected = ctypes.c_uint32(0)
        return bool(_library.api().DervoWriteProtected(h, ctypes.byref(protected)) and protected.value)

    # ---- The disc ---------------------------------------------------------

    def disc(self) -> Disc:
        """Everything on the disc, read at once: titles of both widths, format, space, protection, tracks.
        Raises Rejected (no disc loaded, the recorder switched off) or another Error."""
        _, text = self._app(lambda f, h, n: f.DervoAppReadDisc(h, n))
        return Disc.from_json(text)

    def listing(self, columns: int = 0, ambiguous_wide: bool = False) -> str:
        """The disc as `dervo info` prints it: for a terminal of `columns` columns, or (0) as into a pipe."""
        if not isinstance(columns, int) or not 0 <= columns < 2**16:
            raise InvalidArgument(f"columns must be 0 or a terminal's width, not {columns!r}")
        value, _ = self._app(lambda f, h, n: f.DervoAppDiscListing(h, n, columns, 1 if ambiguous_wide else 0))
        return str(value["listing"])

    def status(self) -> Status:
        """Where the deck is and what it does."""

        def read(h: int) -> Status:
            api = _library.api()
            track, position, status = ctypes.c_uint32(0), ctypes.c_uint32(0), ctypes.c_uint8(0)
            self._check(api.DervoGetPlayCounter(h, ctypes.byref(track), ctypes.byref(position)), "read the play position")
            self._check(api.DervoGetDiscOperatingModeStatus(h, ctypes.byref(status)), "read the operating status")
            known = {s.value for s in DeckState}
            return Status(
                track=track.value,
                position=timedelta(milliseconds=position.value),
                status=status.value,
                state=DeckState(status.value) if status.value in known else None,
            )

        return self._run(read)

    # ---- Titles -----------------------------------------------------------

    def rename(self, track: int, title: str, width: WidthLike = None, kana: bool = False) -> TitleSet:
        """Sets the title of `track` as `dervo rename` does. `width` None (or "auto") lets the text decide:
        the half-width title when it holds the text as given, else the full-width one; "half", "full" or
        "both" name it. `kana` lets half-width katakana into a half-width title. A title the recorder cannot
        hold raises InvalidArgument before anything is sent."""
        return self._set_title(_track_number(track), title, width, kana)

    def set_disc_title(self, title: str, width: WidthLike = None, kana: bool = False) -> TitleSet:
        """Sets the disc title, choosing the width as :meth:`rename` does."""
        return self._set_title(0, title, width, kana)

    def _set_title(self, track: int, title: str, width: WidthLike, kana: bool) -> TitleSet:
        if not isinstance(title, str):
            raise InvalidArgument(f"title must be a str, not {type(title).__name__}")
        if "\0" in title:
            raise InvalidArgument("a title cannot hold the character U+0000")
        word = _width_word(width).encode()
        encoded = title.encode("utf-8", "surrogatepass")
        value, _ = self._app(lambda f, h, n: f.DervoAppSetTitle(h, n, track, encoded, word, 1 if kana else 0))
        return TitleSet.from_document(value)

    def character_code(self, width: WidthLike = Width.HALF) -> Optional[int]:
        """The character code the recorder keeps beside the disc title of `width` ("half" or "full"), a byte it
        gives its meaning; None when the entry holds none."""
        half = self._one_width(width)

        def read(h: int) -> Optional[int]:
            code = ctypes.c_uint8(0)
            self._check(
                _library.api().DervoGetCharacterCode(h, ctypes.byref(code), half) != 0,
                f"read the character code of the {'half' if half else 'full'}-width disc title",
            )
            return None if code.value == NO_CHARACTER_CODE else code.value

        return self._run(read)

    def set_character_code(self, code: int, width: WidthLike = Width.HALF) -> None:
        """Sets the character code beside the disc title of `width`: a byte, 0 to 255, which the recorder
        takes or rejects."""
        half = self._one_width(width)
        if isinstance(code, bool) or not isinstance(code, int) or not 0 <= code <= 0xFF:
            raise InvalidArgument(f"a character code is 0 to 255, not {code!r}")
        what = f"set the character code of the {'half' if half else 'full'}-width disc title"
        self._run(lambda h: self._check_change(_library.api().DervoPutCharacterCode(h, code, half) != 0, what, h))

    @staticmethod
    def _one_width(width: WidthLike) -> int:
        """1 for the half-width title, 0 for the full-width one: the library's halfWidth flag."""
        word = _width_word(width)
        if word not in (Width.HALF.value, Width.FULL.value):
            raise InvalidArgument(f'width must be "half" or "full" here, not {width!r}')
        return 1 if word == Width.HALF.value else 0

    # ---- Edits ------------------------------------------------------------

    def move(self, track: int, to: int) -> None:
        """Moves `track` to position `to`."""
        _track_number(track)
        _track_number(to, "to")
        self._run(
            lambda h: self._check_change(
                _library.api().DervoMoveAudioTrack(h, track, to) != 0,
                f"move track {track} to position {to}",
                h,
                (track, to),
            )
        )

    def divide(self, track: int, at: timedelta, dry_run: bool = False) -> None:
        """Divides `track` in two, the second part beginning `at` into it. With `dry_run` the recorder only
        says whether it would (a refusal raises)."""
        _track_number(track)
        ms = _time_ms(at, "at")
        if ms <= 0:
            raise InvalidArgument(f"divide track {track}: the first part would be empty: `at` must be after the start")
        self._run(
            lambda h: self._check_change(
                _library.api().DervoDivideAudioTrack(h, track, ms, 0 if dry_run else 1) == _library.S_OK,
                f"divide track {track} at {at}",
                h,
                (track,),
            )
        )

    def combine(self, track: int, dry_run: bool = False) -> None:
        """Joins `track` and the track after it into one."""
        _track_number(track)
        self._run(
            lambda h: self._check_change(
                _library.api().DervoCombineAudioTrack(h, track, track + 1, 0 if dry_run else 1) == _library.S_OK,
                f"combine tracks {track} and {track + 1}",
                h,
                (track, track + 1),
            )
        )

    def delete(self, track: int) -> None:
        """Deletes `track`; the tracks after it move up."""
        _track_number(track)
        self._run(
            lambda h: self._check_change(
                _library.api().DervoDeleteFile(h, track) == 0, f"delete track {track}", h, (track,)
            )
        )

    def erase(self, *, confirm: bool) -> None:
        """Deletes every track. `confirm=True` must be given: an erase cannot be undone."""
        if confirm is not True:
            raise InvalidArgument("erase deletes every track: call it as erase(confirm=True)")
        self._run(lambda h: self._check_change(_library.api().DervoAllDelete(h) != 0, "delete every track", h))

    # ---- The deck ---------------------------------------------------------

    def play(self, track: Optional[int] = None) -> None:
        """Plays from where the deck is, or finds `track` and plays it."""
        if track is None:
            self._run(lambda h: self._check(_library.api().DervoPlayAudio(h, PLAY_MODE) != 0, "play"))
            return
        number = _track_number(track)

        def play_track(h: int) -> None:
            result = _library.api().DervoPlayNthAudioTrack(h, number)
            self._check_change(result != -2, f"find track {number}", h, (number,))
            self._check(result == 0, f"play track {number}")

        self._run(play_track)

    def stop(self) -> None:
        """Stops playing."""
        self._run(lambda h: self._check(_library.api().DervoStopPlay(h) != 0, "stop playing"))

    def seek(self, track: int, at: Optional[timedelta] = None) -> None:
        """Goes to the start of `track`, or to `at` within it."""
        _track_number(track)
        if at is None:
            self._run(
                lambda h: self._check_change(
                    _library.api().DervoSearchAudioTrack(h, track) != 0, f"find track {track}", h, (track,)
                )
            )
            return
        ms = _time_ms(at, "at")
        self._run(
            lambda h: self._check_change(
                _library.api().DervoAMSByTrackHMSF(h, track, ms) != 0, f"go to {at} in track {track}", h, (track,)
            )
        )

    def power(self, on: Optional[bool] = None) -> None:
        """Switches the recorder on (True) or off (False); None toggles it."""
        api = _library.api()
        if on is None:
            self._run(lambda h: self._check(api.DervoPowerToggle(h) != 0, "toggle the power"))
            return
        word = "on" if on else "off"
        self._run(lambda h: self._check(api.DervoPower(h, 1 if on else 0, 1) == _library.S_OK, f"switch the power {word}"))

    def eject(self) -> None:
        """Ejects the disc."""

        def eject(h: int) -> None:
            api = _library.api()
            if api.DervoEject(h, 1) != _library.S_OK:
                code = _library.last_error()
                if error_name(code) == "rejected" and api.DervoGetDiscCount(h) == 0:
                    raise library_error("eject the disc", code, detail="; no disc is loaded")
                raise library_error("eject the disc", code)

        self._run(eject)

    # ---- Recording set-up -------------------------------------------------

    def recording_parameters(self) -> tuple[Optional[str], int, Optional[int], int]:
        """The format the recorder is set to record in: codec ("VX1", "VX3", or None for a format the library
        does not know), channels, bit rate in bit/s (None likewise) and the recorder's mode word."""

        def read(h: int) -> tuple[Optional[str], int, Optional[int], int]:
            codec = ctypes.create_string_buffer(4)
            channels, rate, mode = ctypes.c_uint32(0), ctypes.c_uint32(0), ctypes.c_uint16(0)
            self._check(
                _library.api().DervoGetRecordingParameters(
                    h, codec, ctypes.byref(channels), ctypes.byref(rate), ctypes.byref(mode)
                )
                != 0,
                "read the recording format",
            )
            name = codec.value.decode("ascii", "replace") or None
            return name, channels.value, rate.value if name else None, mode.value

        return self._run(read)

    def configure_destination_plug(
        self, codec: str, channels: int, bit_rate: int, mode_word: int = 0, dry_run: bool = False
    ) -> None:
        """Sets the recording format: `codec` "VX1" or "VX3", `channels` 1 or 2, `bit_rate` in bit/s."""
        name = codec.encode("ascii")
        self._run(
            lambda h: self._check_change(
                _library.api().DervoConfigureDestinationPlug(h, name, channels, bit_rate, mode_word, 0 if dry_run else 1)
                == _library.S_OK,
                "set the recording format",
                h,
            )
        )

    def configure_source_plug(self, value1: int, value2: int, dry_run: bool = False) -> None:
        """Configures the source plug with two byte values, which go out as given."""
        self._run(
            lambda h: self._check_change(
                _library.api().DervoConfigureSourcePlug(h, value1, value2, 0 if dry_run else 1) == _library.S_OK,
                "configure the source plug",
                h,
            )
        )

    def record_new_track(self, mode: int = 0, dry_run: bool = False) -> int:
        """Starts recording a new track; its number (from 1)."""

        def record(h: int) -> int:
            track = ctypes.c_uint32(0)
            self._check_change(
                _library.api().DervoRecordNewTrack(h, mode, ctypes.byref(track), 0 if dry_run else 1) == _library.S_OK,
                "start recording",
                h,
            )
            return track.value

        return self._run(record)

    def enter_rehearsal_mode(self, positions: Sequence[tuple[int, timedelta]], mode: int = 0, dry_run: bool = False) -> None:
        """Enters rehearsal mode with two or four positions, each a track and a time in it (the library's
        DervoEnterRehearsalModePart1 and Part2); `mode` goes out as given. What the recorder does then is
        its business."""
        if len(positions) not in (2, 4):
            raise InvalidArgument(f"rehearsal mode takes two or four positions, not {len(positions)}")
        flat: list[int] = []
        for track, at in positions:
            flat += [_track_number(track), _time_ms(at, "a rehearsal time")]
        tracks = tuple(flat[0::2])
        control = 0 if dry_run else 1
        api = _library.api()
        enter = api.DervoEnterRehearsalModePart1 if len(positions) == 2 else api.DervoEnterRehearsalModePart2
        self._run(
            lambda h: self._check_change(
                enter(h, *flat, mode, control) == _library.S_OK, "enter rehearsal mode", h, tracks
            )
        )

    def stop_recording(self) -> None:
        """Stops recording."""
        self._run(lambda h: self._check(_library.api().DervoStopRecord(h) == _library.S_OK, "stop recording"))

    def exclusive_log_in(self, priority: int) -> None:
        """Reserves the recorder for this host with `priority`, a byte the recorder weighs."""
        self._run(
            lambda h: self._check(_library.api().DervoExclusiveLogIn(h, priority) != 0, "reserve the recorder")
        )

    # ---- Pass-through -----------------------------------------------------

    def raw(self, frame: bytes) -> bytes:
        """Sends one AV/C frame as it is and gives the recorder's final answer, its first byte the response
        code (0x09 ACCEPTED, 0x0A REJECTED, 0x08 NOT IMPLEMENTED, 0x0C STABLE, ...), unchecked."""
        data = bytes(frame)
        if not 0 < len(data) <= _library.ANSWER_BUFFER_SIZE:
            raise InvalidArgument(f"a frame holds 1 to {_library.ANSWER_BUFFER_SIZE} bytes, not {len(data)}")

        def exchange(h: int) -> bytes:
            api = _library.api()
            self._check(api.DervoUsbAvcSend(h, data, len(data)) != 0, "send the frame")
            answer = ctypes.create_string_buffer(_library.ANSWER_BUFFER_SIZE)
            received = ctypes.c_uint32(0)
            self._check(
                api.DervoUsbAvcRecv(h, answer, len(answer), ctypes.byref(received)) != 0, "read the answer to the frame"
            )
            return answer.raw[: min(received.value, len(answer))]

        return self._run(exchange)


def file_size_on_recorder(file_size: int, codec: str, bit_rate: int = 0) -> int:
    """The bytes a host file of `file_size` bytes takes on the recorder: `codec` "VX1", "VX3" with `bit_rate`
    66, 105 or 132 (kbit/s), or "PCM". Raises InvalidArgument for another codec or rate."""
    if not 0 <= file_size < 2**32:
        raise InvalidArgument(f"file_size must be 0 to 4294967295 bytes, not {file_size!r}")
    result = _library.api().DervoCalcFileSizeOnDervo(file_size, 0, codec.encode("ascii", "replace"), 0, bit_rate)
    if result == -1:
        raise InvalidArgument(f"no size is known for codec {codec!r} at {bit_rate} kbit/s")
    return int(result) & 0xFFFFFFFF


