# SPDX-License-Identifier: MIT
"""dervo.titles: the import planned and applied as `dervo titles import` plans and applies it."""

from __future__ import annotations

import io
import json
import shutil
import threading
from pathlib import Path
from typing import Any, Callable

import pytest

import dervo

from conftest import run_tool, tool_json

NEW_TITLES = ["Dawn", "Shore", "ラジオ", "Night", "Sleep", "ｻｸﾗ", "Blue", "Talk", "Rain", "Live", "Harbor", "Bye"]
SOURCE = "\n".join(NEW_TITLES) + "\n"


@pytest.fixture
def source(tmp_path: Path) -> Path:
    path = tmp_path / "titles.txt"
    path.write_text(SOURCE, encoding="utf-8")
    return path


def test_the_plan_is_the_tools(recorder: dervo.Recorder, name: str, source: Path) -> None:
    plan = dervo.titles.plan(source, recorder)
    recorder.close()
    tool = tool_json(name, "titles", "import", "--dry-run", str(source))
    assert json.loads(plan.to_json()) == tool["plan"]
    assert plan.format == tool["format"] == "text"
    assert (plan.disc_tracks, plan.source_tracks, plan.titles, plan.ok) == (12, 12, 12, True)
    assert plan.changes[0] == dervo.titles.Change(1, dervo.Width.HALF, "Morning Light", "Dawn")
    assert plan.changes[2] == dervo.titles.Change(3, dervo.Width.FULL, "ラジオ・デイズ（モノ）", "ラジオ")
    assert len(plan.changes) == len(tool["plan"]["changes"])


def test_an_open_text_file_is_its_content(recorder: dervo.Recorder, source: Path) -> None:
    from_path = dervo.titles.plan(source, recorder)
    with source.open(encoding="utf-8") as f:
        from_file = dervo.titles.plan(f, recorder)
    assert from_file == from_path
    assert dervo.titles.plan(io.StringIO(SOURCE), recorder, format="text") == from_path
    with pytest.raises(dervo.InvalidArgument, match="text file"):
        dervo.titles.plan(io.BytesIO(SOURCE.encode()), recorder)  # type: ignore[arg-type]


def test_apply_writes_what_the_tool_writes(name: str, disc_file: Path, source: Path) -> None:
    other = disc_file.with_name("twin.json")
    shutil.copyfile(disc_file, other)
    tool = tool_json("sim:" + str(other), "titles", "import", str(source))
    with dervo.open(name) as r:
        plan = dervo.titles.plan(source, r)
        report = dervo.titles.apply(plan)
        assert report.written == plan.changes and report.left == 0
        assert len(report.written) == len(tool["outcome"]["written"])
        assert dervo.titles.apply(dervo.titles.plan(source, r)).written == ()  # nothing left to change
    assert json.loads(disc_file.read_text())["disc"] == json.loads(other.read_text())["disc"]


def test_options(recorder: dervo.Recorder, tmp_path: Path) -> None:
    csv = tmp_path / "titles.csv"
    csv.write_text("track,title,performer\n1,Dawn,Ann\n2,Shore,Bob\n", encoding="utf-8")
    plan = dervo.titles.plan(csv, recorder, width="full", template="{performer} - {title}", partial=True)
    assert plan.format == "csv" and plan.ok
    assert [(c.track, c.width, c.new) for c in plan.changes] == [
        (1, dervo.Width.FULL, "Ａｎｎ　－　Ｄａｗｎ"),
        (2, dervo.Width.FULL, "Ｂｏｂ　－　Ｓｈｏｒｅ"),
    ]
    dervo.titles.apply(plan)
    assert recorder.disc().tracks[0].full_width_title == "Ａｎｎ　－　Ｄａｗｎ"


def test_a_plan_with_problems_writes_nothing(recorder: dervo.Recorder, disc_file: Path, tmp_path: Path) -> None:
    bad = tmp_path / "bad.txt"
    bad.write_text("One\nTwo 😀\n", encoding="utf-8")
    plan = dervo.titles.plan(bad, recorder)
    assert not plan.ok
    whys = [p.why for p in plan.problems]
    assert any("has no code page 932 form" in why for why in whys)
    assert any("the source has titles for 2 tracks, the disc has 12 tracks" in why for why in whys)
    emoji = next(p for p in plan.problems if p.character)
    assert (emoji.where, emoji.track, emoji.character) == ("line 2", 2, "😀")
    before = disc_file.read_bytes()
    with pytest.raises(dervo.InvalidArgument, match="problem"):
        dervo.titles.apply(plan)
    assert disc_file.read_bytes() == before


def test_a_plan_the_disc_no_longer_matches_writes_nothing(recorder: dervo.Recorder, source: Path) -> None:
    plan = dervo.titles.plan(source, recorder)
    recorder.rename(5, "Changed meanwhile")
    with pytest.raises(dervo.Error, match="changed since the plan was made; nothing was written"):
        dervo.titles.apply(plan)
    assert recorder.disc().tracks[0].title == "Morning Light"


def test_a_write_protected_disc(name: str, source: Path, edit_disc: Callable[..., None]) -> None:
    edit_disc(lambda s: s["disc"].update(writeProtected=True))
    with dervo.open(name) as r:
        plan = dervo.titles.plan(source, r)
        with pytest.raises(dervo.WriteProtected, match="nothing was written"):
            dervo.titles.apply(plan)


@pytest.mark.parametrize(
    "options, words",
    [
        ({"format": "xml"}, 'the format must be text, csv, tsv, json, cue or tags, not "xml"'),
        ({"width": "wide"}, "width must be one of"),
        ({"template": "no fields"}, "the template must name a field in braces"),
    ],
)
def test_refused_requests(recorder: dervo.Recorder, source: Path, options: dict[str, Any], words: str) -> None:
    with pytest.raises(dervo.InvalidArgument, match=words):
        dervo.titles.plan(source, recorder, **options)


def test_a_source_that_cannot_be_read(recorder: dervo.Recorder, tmp_path: Path) -> None:
    with pytest.raises(dervo.InvalidArgument, match="cannot read"):
        dervo.titles.plan(tmp_path / "missing.txt", recorder)
    with pytest.raises(dervo.InvalidArgument, match="name the format"):
        dervo.titles.plan(tmp_path / "titles.xyz", recorder)


def test_the_tool_reads_the_export_python_plans_from(recorder: dervo.Recorder, name: str, tmp_path: Path) -> None:
    recorder.close()
    exported = tmp_path / "export.json"
    assert run_tool("--device", name, "titles", "export", str(exported)).returncode == 0
    with dervo.open(name) as r:
        plan = dervo.titles.plan(exported, r)
        assert plan.ok and plan.changes == () and plan.titles > 12


def test_a_failure_among_the_writes_says_what_was_written(
    name: str, disc_file: Path, demo_disc: Path, source: Path, edit_disc: Callable[..., None]
) -> None:
    # The plan reads every title; apply reads them again, then writes.
    reads = run_tool("--sim=" + str(disc_file), "--trace", "titles", "import", "--dry-run", str(source))
    plan_transfers = reads.stderr.count("\n")
    for extra in range(10, 2000, 23):
        shutil.copyfile(demo_disc, disc_file)
        edit_disc(lambda s: s["knobs"]["faults"].update(failTransfer=2 * plan_transfers + extra))
        with dervo.open(name) as r:
            plan = dervo.titles.plan(source, r)
            try:
                dervo.titles.apply(plan)
            except dervo.titles.ImportIncomplete as e:
                if e.report.written:
                    incomplete = e
                    break
    else:
        pytest.fail("no fault landed among the writes")
    written = incomplete.report.written
    assert written == plan.changes[: len(written)] and incomplete.report.left == len(plan.changes) - len(written)
    assert incomplete.message.endswith(f"{len(written)} written, {incomplete.report.left} left")
    with dervo.open(name) as r:
        titles = [t.title for t in r.disc().tracks]
        assert titles[: len(written)] == [c.new for c in written]
        again = dervo.titles.plan(source, r)
        assert len(again.changes) == incomplete.report.left
        assert dervo.titles.apply(again).left == 0


def flac_album(folder: Path, titles: list[str]) -> Path:
    """FLAC files tagged with `titles`, tracks 1 on."""
    import subprocess

    folder.mkdir()
    wav = folder / "tone.wav"
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", str(wav), "trim", "0", "0.05"], check=True)
    for n, title in enumerate(titles, 1):
        subprocess.run(
            ["flac", "-s", "-f", "-o", str(folder / f"{n:02d}.flac"), "-T", f"TITLE={title}", "-T", "ARTIST=Band",
             "-T", f"TRACKNUMBER={n}", str(wav)],
            check=True,
        )
    wav.unlink()
    return folder


def test_tags_and_cue_sheets_are_read_in_threads(recorder: dervo.Recorder, name: str, tmp_path: Path) -> None:
    # The tags and sheets are read in child processes: forked from a process with threads running.
    album = flac_album(tmp_path / "album", ["曲一", "Two"])
    cue = tmp_path / "album.cue"
    cue.write_text(
        'TITLE "Album"\nFILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "Uno"\n    INDEX 01 00:00:00\n'
        '  TRACK 02 AUDIO\n    TITLE "Dos"\n    INDEX 01 03:00:00\n',
        encoding="utf-8",
    )
    plans: dict[str, dervo.titles.Plan] = {}
    failures: list[BaseException] = []

    def make(key: str, source: Path) -> None:
        try:
            plans[key] = dervo.titles.plan(source, recorder, partial=True, template="{title} ({performer})"
                                           if key == "tags" else "")
        except BaseException as e:  # noqa: B902 - reported below
            failures.append(e)

    threads = [threading.Thread(target=make, args=a) for a in (("tags", album), ("cue", cue))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert plans["tags"].format == "tags" and plans["cue"].format == "cue"
    assert [c.new for c in plans["tags"].changes] == ["曲一\u3000（Ｂａｎｄ）", "Two (Band)"]
    assert [(c.track, c.new) for c in plans["cue"].changes] == [(None, "Album"), (1, "Uno"), (2, "Dos")]
    dervo.titles.apply(plans["cue"])
    assert [t.title for t in recorder.disc().tracks[:2]] == ["Uno", "Dos"]
