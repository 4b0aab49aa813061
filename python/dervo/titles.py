# SPDX-License-Identifier: MIT
"""The title import of `dervo titles import`: a source set against the disc, then written.

    plan = dervo.titles.plan("titles.csv", recorder)
    for change in plan.changes:
        print(change.track, change.old, "->", change.new)
    dervo.titles.apply(plan)

The rules are the tool's own (libDervoApp): the same sources (text, CSV/TSV, JSON, CUE, a folder of
tagged audio files), the same checks of each title as a rename makes, the same problems.
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass, field
from typing import IO, Any, Optional, Union

from .disc import Width
from .errors import Error, InvalidArgument, WriteProtected
from .recorder import Recorder, WidthLike, _width_word

Source = Union[str, "os.PathLike[str]", IO[str]]


@dataclass(frozen=True)
class Change:
    """A title the plan changes: the disc's (track None) or a track's, of one width, from `old` to `new`."""

    track: Optional[int]
    width: Width
    old: str
    new: str  # as the recorder will give it back


@dataclass(frozen=True)
class Problem:
    """Something the source gets wrong, or a title the recorder cannot hold."""

    where: Optional[str]  # "line 4", "file 04 Song.flac"; None for the source as a whole
    track: Optional[int]
    character: Optional[str]  # the one character the problem is about, if it is one
    why: str


@dataclass(frozen=True)
class Plan:
    """A source set against the disc. Applied only without problems; it writes only what changes."""

    format: str
    disc_tracks: int
    source_tracks: int
    titles: int  # the titles the source sets
    changes: tuple[Change, ...]
    left_out: tuple[int, ...]  # with partial: tracks the source names that the disc lacks
    problems: tuple[Problem, ...]
    recorder: Recorder = field(repr=False, compare=False)
    _request: dict[str, Any] = field(repr=False, compare=False, default_factory=dict)
    _document: str = field(repr=False, compare=False, default="")

    @property
    def ok(self) -> bool:
        """Whether the plan may be applied: the source has no problem."""
        return not self.problems

    def to_json(self) -> str:
        """The plan as `dervo --json titles import` gives it (its "plan" member)."""
        return self._document


@dataclass(frozen=True)
class ApplyReport:
    """What an apply wrote: every title of `written` was written and read back as planned."""

    written: tuple[Change, ...]
    left: int  # titles not written


class ImportIncomplete(Error):
    """A write failed midway: `report` says what was written before it. Applying the same plan made again
    writes only what still differs."""

    def __init__(self, message: str, report: ApplyReport) -> None:
        super().__init__(message)
        self.report = report


def _change(d: dict[str, Any]) -> Change:
    return Change(track=d.get("track"), width=Width(d["width"]), old=str(d.get("old", "")), new=str(d["new"]))


def _plan_of(value: dict[str, Any], recorder: Recorder, request: dict[str, Any]) -> Plan:
    p = value["plan"]
    return Plan(
        format=str(value["format"]),
        disc_tracks=int(p["discTracks"]),
        source_tracks=int(p["sourceTracks"]),
        titles=int(p["titles"]),
        changes=tuple(_change(c) for c in p["changes"]),
        left_out=tuple(int(t) for t in p["leftOut"]),
        problems=tuple(Problem(q["where"], q["track"], q["character"], str(q["why"])) for q in p["problems"]),
        recorder=recorder,
        _request=request,
        _document=json.dumps(p, ensure_ascii=False, indent=2),
    )


def _import(recorder: Recorder, request: dict[str, Any]) -> dict[str, Any]:
    text = json.dumps(request).encode("utf-8")
    value, _ = recorder._app(lambda f, h, n: f.DervoAppImportTitles(h, n, text))
    return value


def plan(
    source: Source,
    recorder: Recorder,
    *,
    format: Optional[str] = None,  # noqa: A002 - the tool's --format
    width: WidthLike = None,
    template: str = "",
    partial: bool = False,
) -> Plan:
    """The plan of an import of `source` into `recorder`'s disc; nothing is written.

    `source`: a file's path, a folder of tagged audio files, or an open text file (its content is read).
    `format`: "text", "csv", "tsv", "json", "cue" or "tags"; None takes the one a path's extension names.
    `width`: which title plain titles fill (None: as a rename decides). `template`: a title formed from the
    source's fields, such as "{performer} - {title}". `partial`: let in a source with other tracks than
    the disc's. Problems of the source are in the plan (`plan.problems`); a source that cannot be read
    raises InvalidArgument."""
    request: dict[str, Any] = {
        "source": None,
        "text": None,
        "format": format,
        "width": _width_word(width),
        "template": template,
        "partial": bool(partial),
    }
    if hasattr(source, "read"):
        content = source.read()
        if not isinstance(content, str):
            raise InvalidArgument("an open source must be a text file (opened without \"b\")")
        request["text"] = content
    elif isinstance(source, (str, os.PathLike)):
        request["source"] = os.fspath(source)
    else:
        raise InvalidArgument(f"source must be a path or an open text file, not {type(source).__name__}")
    return _plan_of(_import(recorder, request), recorder, request)


def apply(plan: Plan, recorder: Optional[Recorder] = None) -> ApplyReport:
    """Writes the titles `plan` changes into the recorder it was made on (or `recorder`), each read back.

    Nothing is written when the plan has problems (InvalidArgument), the disc is write-protected
    (WriteProtected), or the disc's titles changed since the plan was made (Error: make the plan again).
    A write that fails midway raises ImportIncomplete with what was written."""
    target = recorder or plan.recorder
    if not plan.ok:
        raise InvalidArgument(f"the plan has {len(plan.problems)} problem(s): nothing was written")

    def write(h: int) -> ApplyReport:
        if plan.changes and target._write_protected(h):
            raise WriteProtected("cannot import the titles: the disc is write-protected; nothing was written")
        request = dict(plan._request, apply=True, plan=json.loads(plan._document))
        outcome = _import(target, request)["outcome"]
        if outcome is None:
            return ApplyReport(written=(), left=0)
        # The library names each title written; the plan, which it checked is the one it made, has the rest.
        planned = {(c.track, c.width): c for c in plan.changes}
        written = tuple(planned[(w.get("track"), Width(w["width"]))] for w in outcome["written"])
        report = ApplyReport(written=written, left=int(outcome["left"]))
        if outcome["failure"] is not None:
            raise ImportIncomplete(
                f"{outcome['failure']['message']}; {len(report.written)} written, {report.left} left", report
            )
        return report

    return target._run(write)
