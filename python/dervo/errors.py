# SPDX-License-Identifier: MIT
"""The exceptions of the package: every failure raises one, nothing returns a status.

Each carries ``code`` (the library's last-error code, or None when the failure
is not one of the library's), ``name`` (the code's short name from the
library's table, such as ``"rejected"``, or a name of this package's own such
as ``"closed"``) and ``message`` (what failed and why, in a sentence).

The classes are families to catch: :class:`Rejected` (and below it
:class:`WriteProtected` and :class:`NoSuchTrack`), :class:`Unsupported`,
:class:`TransferFailed`, :class:`NoAnswer`, :class:`NotFound`, :class:`InUse`,
:class:`Closed`, :class:`InvalidArgument` and :class:`Unavailable`. A code the
library gains later raises a plain :class:`Error` with its name and message,
read from the library's table.
"""

from __future__ import annotations

from typing import Any, Optional

from ._error_table import ERROR_TABLE


class Error(Exception):
    """A failure of the recorder, the library or a call of this package."""

    def __init__(self, message: str, code: Optional[int] = None, name: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.code = code
        # The error document of the tool's rules, when they failed: `dervo --json`'s.
        self.document: Optional[dict[str, Any]] = None
        if name is None:
            name = error_name(code) if code is not None else "failure"
        self.name = name

    def __repr__(self) -> str:
        code = "None" if self.code is None else f"0x{self.code:08X}"
        return f"{type(self).__name__}({self.message!r}, code={code}, name={self.name!r})"


class Rejected(Error):
    """The recorder refused the command in its present state."""


class WriteProtected(Rejected):
    """The recorder refused a change because the disc is write-protected."""


class NotFound(Error):
    """No recorder could be opened by that name (the message says the transport's reason), none is
    attached, or (NoSuchTrack) the disc lacks a track."""


class NoSuchTrack(Rejected, NotFound):
    """The recorder refused a command about a track the disc does not have."""


class Unsupported(Error):
    """The recorder does not implement the command."""


class TransferFailed(Error):
    """A USB transfer failed, or the recorder kept the library waiting past a time limit."""


class NoAnswer(Error):
    """The recorder's answer had the wrong shape, or the busy gate was not free within 10 s."""


class CloseFailed(Error):
    """The transport refused to close the recorder."""


class InUse(Error):
    """Another program holds the recorder (or its disc file); trying later may succeed."""


class Closed(Error):
    """The recorder was closed: no call goes to it any more."""

    def __init__(self, message: str) -> None:
        super().__init__(message, None, "closed")


class InvalidArgument(Error, ValueError):
    """The call asks for something impossible; nothing was sent to the recorder."""

    def __init__(self, message: str) -> None:
        super().__init__(message, None, "usage")


class Unavailable(Error):
    """A library the package needs cannot be loaded on this system."""

    def __init__(self, message: str) -> None:
        super().__init__(message, None, "unavailable")


# The families by the table's names: a code without a family is a plain Error.
_FAMILIES: dict[str, type[Error]] = {
    "rejected": Rejected,
    "not-implemented": Unsupported,
    "usb-transfer": TransferFailed,
    "none": NoAnswer,
    "close-failed": CloseFailed,
}


def error_name(code: int) -> str:
    """The short name of a last-error code from the library's table; ``"unknown"`` for another."""
    row = ERROR_TABLE.get(code)
    return row[1] if row else "unknown"


def error_message(code: int) -> str:
    """The message of a last-error code from the library's table; ``""`` for another."""
    row = ERROR_TABLE.get(code)
    return row[2] if row else ""


def error_class(code: Optional[int]) -> type[Error]:
    """The class a failure with this last-error code raises."""
    if code is None:
        return Error
    return _FAMILIES.get(error_name(code), Error)


def library_error(what: str, code: int, cls: Optional[type[Error]] = None, detail: str = "") -> Error:
    """The exception for an export that failed doing `what` with `code`: "<what>: <why> (error 0x...)",
    and `detail` after it ("; there is no track 9")."""
    why = error_message(code) or "the library failed with an unknown code"
    if error_name(code) == "none":
        # After a failure, no code of its own is what this code means.
        why = "the recorder gave no usable answer"
    message = f"{what}: {why} (error 0x{code:08X}){detail}"
    return (cls or error_class(code))(message, code)
