"""The failures: one class for each of avrusb's exit statuses, all derived
from Error."""

from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, List, Optional, Tuple, Type

    from ._results import Mismatch


class Error(Exception):
    """A failure of avrusb (exit status 1) and the base of every failure here.

    Also raised, with status 1, when the ``serve`` process cannot be
    started, ends, does not answer in time or answers something that is not
    its protocol.

    Attributes:
        message: what went wrong and what to do, as avrusb says it
        status:  avrusb's exit status for this failure (1 to 7)
        reply:   serve's answer as a dict, or None when there was none
        index:   for a line of Board.run(): its place in the lines, from 0;
                 else None
        line:    that line's text, or None
        results: the results of the lines before it, or None
    """

    status = 1
    index: Optional[int] = None
    line: Optional[str] = None
    results: Optional[List[Any]] = None

    def __init__(self, message: str, *, status: Optional[int] = None,
                 reply: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message)
        self.message = message
        if status is not None:
            self.status = status
        self.reply = reply


class UsageError(Error):
    """A wrong argument (status 2); nothing was sent."""

    status = 2


class NoBoard(Error):
    """No board is plugged in, none at the device asked for, or it went
    away while it was being opened (status 3)."""

    status = 3


class AccessRefused(Error):
    """Access to the board's node is refused (status 4).

    Attribute ``node``: the refused node (``/dev/bus/usb/001/005``), as
    avrusb names it in its answer, or None when it names none.
    """

    status = 4

    def __init__(self, message: str, *, status: Optional[int] = None,
                 reply: Optional[Dict[str, Any]] = None,
                 node: Optional[str] = None) -> None:
        super().__init__(message, status=status, reply=reply)
        self.node = node


class Busy(Error):
    """Another program (Ostrevan, Lumivor, another avrusb) has claimed the
    board (status 5)."""

    status = 5


class TransferFailed(Error):
    """A vendor request failed: timed out, stalled, or the board went away
    (status 6)."""

    status = 6


class EchoMismatch(Error):
    """The echo test got back a value it did not send (status 7).

    Attribute ``mismatch``: the Mismatch, or None when avrusb gave none.
    """

    status = 7

    def __init__(self, message: str, *, status: Optional[int] = None,
                 reply: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message, status=status, reply=reply)
        found = (reply or {}).get("mismatch")
        self.mismatch: Optional[Mismatch] = None
        if isinstance(found, dict):
            from ._results import Mismatch
            if all(name in found for name in Mismatch._fields):
                self.mismatch = Mismatch(**{name: found[name] for name in Mismatch._fields})


class SeveralBoards(Error):
    """More than one device could be the board (status 8): give a device,
    or a manufacturer and product that tell them apart. Nothing was sent;
    the message names each device with its port, its strings and what picks
    it."""

    status = 8


_CLASSES: Tuple[Type[Error], ...] = (Error, UsageError, NoBoard, AccessRefused, Busy,
                                     TransferFailed, EchoMismatch, SeveralBoards)
_ERRORS = {cls.status: cls for cls in _CLASSES}

for _cls in _ERRORS.values():
    # Tracebacks name them as they are used: avrusb.NoBoard.
    _cls.__module__ = "avrusb"


def is_status(status: object) -> bool:
    """True for one of avrusb's exit statuses that has a class here."""
    return status in _ERRORS


def error_for(status: int, message: str, reply: Optional[Dict[str, Any]] = None) -> Error:
    """The failure of avrusb's exit status, with its message and answer."""
    cls = _ERRORS.get(status, Error)
    if cls is AccessRefused:
        node = ((reply or {}).get("error") or {}).get("node")
        return AccessRefused(message, status=status, reply=reply, node=node)
    return cls(message, status=status if status in _ERRORS else 1, reply=reply)
