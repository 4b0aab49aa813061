# SPDX-License-Identifier: MIT
"""Every method of a Recorder against the simulated recorder, checked against the tool's own
answers on a copy of the same disc, and the disc file as the truth."""

from __future__ import annotations

import json
import shutil
import subprocess
import sys
import threading
from datetime import timedelta
from pathlib import Path
from typing import Any, Callable

import pytest

import dervo

from conftest import run_tool, tool_json

DEMO_TRACKS = 12


def disc_document(name: str) -> dict[str, Any]:
    return tool_json(name, "info")


def twin(disc_file: Path) -> str:
    """A copy of the disc, for the tool to do the same on."""
    other = disc_file.with_name("twin.json")
    shutil.copyfile(disc_file, other)
    return "sim:" + str(other)


# ---- Reading ----------------------------------------------------------


def test_disc_is_the_tools_document(recorder: dervo.Recorder, name: str) -> None:
    disc = recorder.disc()
    recorder.close()  # the tool opens the disc file next
    result = run_tool("--json", "--device", name, "info")
    assert result.returncode == 0, result.stderr
    assert disc.to_json() == result.stdout
    assert disc == dervo.Disc.from_json(result.stdout)
    document = json.loads(result.stdout)
    assert (disc.title, disc.full_width_title) == (document["title"], document["fullWidthTitle"])
    assert disc.recording_format == dervo.RecordingFormat("VX1", 2, 292, "VX1, stereo, 292 kbit/s")
    assert disc.free.bytes == document["freeSpace"]["bytes"]
    assert disc.free.duration == timedelta(milliseconds=document["freeSpace"]["durationMs"])
    assert disc.space.duration == timedelta(milliseconds=document["discSpace"]["durationMs"])
    assert disc.write_protected is False
    assert len(disc.tracks) == DEMO_TRACKS
    for track, entry in zip(disc.tracks, document["tracks"]):
        assert track == dervo.Track(
            number=entry["number"],
            title=entry["title"],
            full_width_title=entry["fullWidthTitle"],
            codec=entry["codec"],
            kbps=entry["kbps"],
            half_rate=entry["halfRate"],
            duration=timedelta(milliseconds=entry["durationMs"]),
            bytes=entry["bytes"],
            attributes=entry["attribute"],
        )


def test_a_disc_is_frozen(recorder: dervo.Recorder) -> None:
    disc = recorder.disc()
    with pytest.raises(AttributeError):
        disc.title = "x"  # type: ignore[misc]
    with pytest.raises(AttributeError):
        disc.tracks[0].title = "x"  # type: ignore[misc]


def test_from_json_refuses_another_document() -> None:
    with pytest.raises(dervo.InvalidArgument, match="not a disc document"):
        dervo.Disc.from_json('{"schemaVersion": 2, "track": 1}')


def test_listing_and_python_m_dervo_print_what_dervo_info_prints(recorder: dervo.Recorder, name: str) -> None:
    listing = recorder.listing()
    recorder.close()
    printed = run_tool("--device", name, "info")
    assert printed.returncode == 0
    assert listing == printed.stdout
    result = subprocess.run([sys.executable, "-m", "dervo", name], capture_output=True, text=True)
    assert (result.returncode, result.stdout, result.stderr) == (0, printed.stdout, "")


def test_python_m_dervo_says_why_it_fails(tmp_path: Path) -> None:
    result = subprocess.run([sys.executable, "-m", "dervo", "nothing:here"], capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stderr.startswith('python3 -m dervo: cannot open the recorder "nothing:here"')
    result = subprocess.run([sys.executable, "-m", "dervo", "a", "b"], capture_output=True, text=True)
    assert result.returncode == 2 and "usage" in result.stderr


def test_status(recorder: dervo.Recorder) -> None:
    assert recorder.status() == dervo.Status(1, timedelta(0), 0, dervo.DeckState.STOPPED)


def test_list_devices_lists_what_dervo_devices_lists(name: str, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("DERVO_SIM", name)
    monkeypatch.setenv("DERVO_USB_IDS", "")
    assert name in dervo.list_devices()
    with dervo.open() as first:
        assert first.name == dervo.list_devices()[0]


# ---- Titles -----------------------------------------------------------

# A title, and the width a rename without one puts it in, as dervo rename does.
RENAMES = [
    ("Radio Days", "half"),
    ("ラジオ・デイズ", "full"),
    ("ｻｸﾗ ｻｸﾗ", "half"),  # half-width katakana, let in with kana mode
    ("ｽｰﾊﾟｰ", "full"),  # the prolonged sound mark would become a hyphen
    ("[Live]", "full"),  # the half-width title holds no brackets
    ("Mix ~2~", "full"),
]


@pytest.mark.parametrize("title, width", RENAMES)
def test_rename_chooses_the_width_as_dervo_rename_does(
    recorder: dervo.Recorder, disc_file: Path, title: str, width: str
) -> None:
    other = twin(disc_file)
    tool = tool_json(other, "rename", "4", title)
    done = recorder.rename(4, title)
    assert done.width == dervo.Width(width) == dervo.Width(tool["width"])
    assert done.title == tool["title"]
    recorder.close()
    assert disc_document("sim:" + str(disc_file))["tracks"] == disc_document(other)["tracks"]


@pytest.mark.parametrize("width, flag", [("half", "--half"), ("full", "--full"), ("both", "--both")])
def test_rename_to_a_named_width(recorder: dervo.Recorder, disc_file: Path, width: str, flag: str) -> None:
    other = twin(disc_file)
    tool = tool_json(other, "rename", flag, "2", "Coast")
    done = recorder.rename(2, "Coast", width)
    assert done.width.value == tool["width"] == width
    assert (done.title, done.full_width_title) == (tool["title"], tool.get("fullWidthTitle"))
    recorder.close()
    assert disc_document("sim:" + str(disc_file)) == json.loads(
        json.dumps(disc_document(other)).replace(other, "sim:" + str(disc_file))
    )


def test_rename_with_kana(recorder: dervo.Recorder) -> None:
    done = recorder.rename(1, "ｱｻ", dervo.Width.HALF, kana=True)
    assert (done.width, done.title) == (dervo.Width.HALF, "ｱｻ")
    assert recorder.disc().tracks[0].title == "ｱｻ"


def test_set_disc_title(recorder: dervo.Recorder) -> None:
    done = recorder.set_disc_title("Winter")
    assert done.width == dervo.Width.HALF and done.other is not None
    assert done.other.title == "サマー・ドライブ・ミックス" and done.other.can_set
    disc = recorder.disc()
    assert (disc.title, disc.full_width_title) == ("Winter", "サマー・ドライブ・ミックス")


@pytest.mark.parametrize(
    "title, width, words",
    [
        ("😀", None, "has no code page 932 form"),
        ("ラジオ", "half", "is a full-width character"),
        ("x" * 1783, "half", "too long"),
        ("a\nb", None, "the control character"),
        ("a\0b", None, r"U\+0000"),
        ("Coast", "wide", "width must be one of"),
    ],
)
def test_a_title_the_recorder_cannot_hold_is_refused_before_anything_is_sent(
    recorder: dervo.Recorder, disc_file: Path, title: str, width: Any, words: str
) -> None:
    before = disc_file.read_bytes()
    with pytest.raises(dervo.InvalidArgument, match=words) as caught:
        recorder.rename(3, title, width)
    assert caught.value.code is None and caught.value.name == "usage"
    assert disc_file.read_bytes() == before


# ---- Edits ------------------------------------------------------------

EDITS: list[tuple[Callable[[dervo.Recorder], None], list[str]]] = [
    (lambda r: r.move(1, 3), ["move", "1", "3"]),
    (lambda r: r.divide(2, timedelta(seconds=61, milliseconds=500)), ["divide", "2", "1:01.5"]),
    (lambda r: r.combine(1), ["combine", "1", "2"]),
    (lambda r: r.delete(12), ["delete", "12"]),
    (lambda r: r.erase(confirm=True), ["erase", "--yes"]),
]


@pytest.mark.parametrize("edit, command", EDITS, ids=[c[0] for _, c in EDITS])
def test_edits_change_the_disc_as_the_tools_commands_do(
    name: str, disc_file: Path, edit: Callable[[dervo.Recorder], None], command: list[str]
) -> None:
    other = twin(disc_file)
    tool_json(other, *command)
    with dervo.open(name) as r:
        edit(r)
    assert disc_document(name)["tracks"] == disc_document(other)["tracks"]
    assert json.loads(disc_file.read_text())["disc"] == json.loads(Path(other[4:]).read_text())["disc"]


def test_a_dry_run_changes_nothing(recorder: dervo.Recorder, disc_file: Path) -> None:
    before = disc_file.read_bytes()
    recorder.divide(2, timedelta(seconds=10), dry_run=True)
    recorder.combine(1, dry_run=True)
    assert disc_file.read_bytes() == before
    with pytest.raises(dervo.Rejected):
        recorder.combine(12, dry_run=True)


def test_refused_edits(recorder: dervo.Recorder) -> None:
    with pytest.raises(dervo.InvalidArgument, match="confirm=True"):
        recorder.erase(confirm=False)  # type: ignore[arg-type]
    with pytest.raises(dervo.InvalidArgument, match="first part would be empty"):
        recorder.divide(1, timedelta(0))
    with pytest.raises(dervo.InvalidArgument, match="timedelta"):
        recorder.divide(1, 1000)  # type: ignore[arg-type]
    for bad in (0, -1, True, 2**32, "3"):
        with pytest.raises(dervo.InvalidArgument, match="track number from 1"):
            recorder.delete(bad)  # type: ignore[arg-type]
    assert len(recorder.disc().tracks) == DEMO_TRACKS


@pytest.mark.parametrize(
    "edit",
    [lambda r: r.delete(13), lambda r: r.move(13, 1), lambda r: r.move(1, 13), lambda r: r.combine(12)],
    ids=["delete", "move from", "move to", "combine"],
)
def test_a_track_the_disc_lacks(recorder: dervo.Recorder, edit: Callable[[dervo.Recorder], None]) -> None:
    with pytest.raises(dervo.NoSuchTrack, match=r"there is no track 13 \(the disc has 12 tracks\)") as caught:
        edit(recorder)
    assert isinstance(caught.value, dervo.NotFound) and isinstance(caught.value, dervo.Rejected)
    assert (caught.value.code, caught.value.name) == (0x20000001, "rejected")


def test_a_write_protected_disc(name: str, edit_disc: Callable[..., None]) -> None:
    edit_disc(lambda s: s["disc"].update(writeProtected=True))
    with dervo.open(name) as r:
        assert r.disc().write_protected
        for change in (lambda: r.delete(1), lambda: r.move(1, 2), lambda: r.rename(1, "X")):
            with pytest.raises(dervo.WriteProtected) as caught:
                change()
            assert caught.value.code == 0x20000001


# ---- The deck ---------------------------------------------------------


def test_play_stop_seek(recorder: dervo.Recorder) -> None:
    recorder.play(3)
    assert recorder.status().state == dervo.DeckState.PLAYING and recorder.status().track == 3
    recorder.stop()
    assert recorder.status().state == dervo.DeckState.STOPPED
    recorder.seek(5, timedelta(seconds=30))
    assert (recorder.status().track, recorder.status().position) == (5, timedelta(seconds=30))
    recorder.seek(2)
    assert recorder.status().track == 2
    recorder.play()
    assert recorder.status().state == dervo.DeckState.PLAYING
    with pytest.raises(dervo.NoSuchTrack):
        recorder.play(20)
    with pytest.raises(dervo.Rejected, match="go to"):
        recorder.seek(5, timedelta(hours=1))


def test_power(recorder: dervo.Recorder) -> None:
    recorder.power(False)
    with pytest.raises(dervo.Rejected):
        recorder.disc()
    recorder.power(None)
    assert len(recorder.disc().tracks) == DEMO_TRACKS
    recorder.power(True)


def test_eject(recorder: dervo.Recorder) -> None:
    recorder.eject()
    with pytest.raises(dervo.Error, match="no disc is loaded"):
        recorder.disc()
    with pytest.raises(dervo.Rejected, match="no disc is loaded"):
        recorder.eject()


def test_raw(recorder: dervo.Recorder) -> None:
    # The unit's POWER status inquiry: STABLE, power on.
    assert recorder.raw(bytes.fromhex("01 FF B2 7F")) == bytes.fromhex("0C FF B2 70")
    assert recorder.raw(bytearray.fromhex("01 FF B2 7F"))[0] == 0x0C
    for frame in (b"", bytes(513)):
        with pytest.raises(dervo.InvalidArgument, match="a frame holds 1 to 512 bytes"):
            recorder.raw(frame)


def test_recording(recorder: dervo.Recorder) -> None:
    recorder.configure_destination_plug("VX3", 2, 132000)
    assert recorder.recording_parameters() == ("VX3", 2, 132000, 0)
    recorder.configure_source_plug(0, 0)
    recorder.exclusive_log_in(0)
    new = recorder.record_new_track()
    assert new == DEMO_TRACKS + 1
    assert recorder.status().state == dervo.DeckState.RECORDING
    recorder.stop_recording()
    assert recorder.disc().tracks[-1].codec == "VX3"


def test_character_codes_are_those_dervo_charcode_shows(recorder: dervo.Recorder, name: str) -> None:
    assert recorder.character_code() == 1 and recorder.character_code(dervo.Width.FULL) == 2
    recorder.set_character_code(7, "full")
    recorder.close()
    assert tool_json(name, "charcode", "--full")["code"] == 7
    assert tool_json(name, "charcode")["code"] == 1
    with dervo.open(name) as r:
        for bad_width in ("both", "auto", None):
            with pytest.raises(dervo.InvalidArgument, match='"half" or "full"'):
                r.character_code(bad_width)
        for bad in (-1, 256, True):
            with pytest.raises(dervo.InvalidArgument, match="0 to 255"):
                r.set_character_code(bad)


def test_rehearsal_mode(recorder: dervo.Recorder) -> None:
    second = timedelta(seconds=1)
    recorder.enter_rehearsal_mode([(2, second), (12, 300 * second)])
    recorder.enter_rehearsal_mode([(1, 0 * second), (1, 61.5 * second), (2, 0 * second), (12, 314 * second)], mode=1)
    recorder.enter_rehearsal_mode([(2, second), (12, second)], dry_run=True)
    with pytest.raises(dervo.NoSuchTrack, match="there is no track 13"):
        recorder.enter_rehearsal_mode([(2, second), (13, 0 * second)])
    with pytest.raises(dervo.InvalidArgument, match="two or four positions"):
        recorder.enter_rehearsal_mode([(2, second)] * 3)


def test_file_size_on_recorder() -> None:
    assert dervo.file_size_on_recorder(1000, "PCM") == 984
    assert dervo.file_size_on_recorder(10**6, "VX3", 132) > 0
    with pytest.raises(dervo.InvalidArgument, match="no size is known"):
        dervo.file_size_on_recorder(1000, "MP3")


# ---- Failures ---------------------------------------------------------


@pytest.mark.parametrize(
    "fault, family, code_name",
    [
        ({"failTransfer": 1}, dervo.TransferFailed, "usb-transfer"),
        ({"rejectNext": True}, dervo.Rejected, "rejected"),
        ({"wrongLengthNext": True}, dervo.NoAnswer, "none"),
    ],
)
def test_a_recorders_failure_raises_its_family(
    name: str, edit_disc: Callable[..., None], fault: dict[str, Any], family: type, code_name: str
) -> None:
    edit_disc(lambda s: s["knobs"]["faults"].update(fault))
    with dervo.open(name) as r:
        with pytest.raises(family) as caught:
            r.stop()
        assert type(caught.value) is family
        r.stop()  # the fault was the one command's
    assert caught.value.name == code_name and caught.value.message.startswith("stop playing: ")


def test_open_failures(name: str, tmp_path: Path) -> None:
    with pytest.raises(dervo.NotFound, match='cannot open the recorder "nothing:here"'):
        dervo.open("nothing:here")
    for bad in ("", name + "\0x", b"sim:"):
        with pytest.raises(dervo.InvalidArgument, match="a recorder's name"):
            dervo.open(bad)  # type: ignore[arg-type]
    with dervo.open(name):
        with pytest.raises(dervo.InUse, match="in use"):
            dervo.open(name)
    (tmp_path / "bad.json").write_text("{")
    with pytest.raises(dervo.NotFound, match="bad.json"):
        dervo.open("sim:" + str(tmp_path / "bad.json"))


CALLS: list[Callable[[dervo.Recorder], Any]] = [
    lambda r: r.disc(),
    lambda r: r.listing(),
    lambda r: r.status(),
    lambda r: r.rename(1, "x"),
    lambda r: r.set_disc_title("x"),
    lambda r: r.move(1, 2),
    lambda r: r.divide(1, timedelta(seconds=1)),
    lambda r: r.combine(1),
    lambda r: r.delete(1),
    lambda r: r.erase(confirm=True),
    lambda r: r.play(),
    lambda r: r.play(1),
    lambda r: r.stop(),
    lambda r: r.seek(1),
    lambda r: r.power(True),
    lambda r: r.eject(),
    lambda r: r.raw(b"\x01\xff\xb2\x7f"),
    lambda r: r.recording_parameters(),
    lambda r: r.configure_destination_plug("VX1", 2, 292000),
    lambda r: r.configure_source_plug(0, 0),
    lambda r: r.record_new_track(),
    lambda r: r.stop_recording(),
    lambda r: r.exclusive_log_in(0),
    lambda r: r.enter_rehearsal_mode([(1, timedelta(0)), (2, timedelta(0))]),
    lambda r: r.character_code(),
    lambda r: r.set_character_code(1),
    lambda r: dervo.titles.plan(__file__, r, format="text", partial=True),
]


def test_a_closed_recorder_raises(name: str, disc_file: Path) -> None:
    r = dervo.open(name)
    r.close()
    r.close()  # a second close does nothing
    assert r.closed and "closed" in repr(r)
    before = disc_file.read_bytes()
    for call in CALLS:
        with pytest.raises(dervo.Closed, match=f'the recorder "{name}" is closed'):
            call(r)
    with pytest.raises(dervo.Closed):
        with r:
            pass
    assert disc_file.read_bytes() == before


def test_a_recorder_dropped_open_is_closed(name: str) -> None:
    dervo.open(name).disc()
    with dervo.open(name):  # the disc file is free again
        pass


def test_the_context_manager_closes(name: str) -> None:
    with dervo.open(name) as r:
        assert not r.closed
    assert r.closed
    with dervo.open(name):  # the disc file is free again
        pass


# ---- Threads ----------------------------------------------------------


def test_threads_share_a_recorder(recorder: dervo.Recorder) -> None:
    failures: list[BaseException] = []

    def work(track: int) -> None:
        try:
            for round in range(5):
                # Each thread owns its track: no other thread's rename may land in between.
                recorder.rename(track, f"T{track} R{round}")
                assert recorder.disc().tracks[track - 1].title == f"T{track} R{round}"
                recorder.status()
        except BaseException as e:  # noqa: B902 - reported below
            failures.append(e)

    threads = [threading.Thread(target=work, args=(t,)) for t in range(1, 9)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    titles = [t.title for t in recorder.disc().tracks]
    assert titles[:8] == [f"T{n} R4" for n in range(1, 9)]


def test_a_close_from_another_thread_leaves_each_call_whole_or_closed(recorder: dervo.Recorder) -> None:
    outcomes: list[str] = []
    started = threading.Event()

    def work() -> None:
        started.set()
        while True:
            try:
                assert len(recorder.disc().tracks) == DEMO_TRACKS
            except dervo.Closed:
                outcomes.append("closed")
                return
            except BaseException as e:  # noqa: B902 - reported below
                outcomes.append(repr(e))
                return

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    started.wait()
    recorder.close()
    for t in threads:
        t.join()
    assert outcomes == ["closed"] * 4


def test_threads_on_two_recorders(name: str, disc_file: Path) -> None:
    other = twin(disc_file)
    failures: list[BaseException] = []

    def work(device: str, track: int) -> None:
        try:
            with dervo.open(device) as r:
                for round in range(5):
                    r.rename(track, f"R{round}")
                    assert r.disc().tracks[track - 1].title == f"R{round}"
                    assert "Summer Drive Mix" in r.listing()
        except BaseException as e:  # noqa: B902 - reported below
            failures.append(e)

    threads = [threading.Thread(target=work, args=(device, 2)) for device in (name, other)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert disc_document(name)["tracks"][1]["title"] == disc_document(other)["tracks"][1]["title"] == "R4"
