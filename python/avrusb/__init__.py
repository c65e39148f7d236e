"""Drive the AVR USB board (USB ID 16c0:05dc) from Python.

A Board runs one ``avrusb serve`` process and talks to it line by line, so
the board is opened and claimed once for the whole session, however many
commands follow. The arithmetic, the requests on the wire and the failures
are avrusb's own: see ``man avrusb``.

    import avrusb

    with avrusb.Board() as board:
        board.mode("half")
        period, speed = board.turn("right", rpm=30)
        board.outputs("A+", "B-")
        board.stop()

``board.run(lines)`` carries out a script's lines ("servo 50", "wait 500")
in one go, without a round trip between them, and stops at the first that
fails. ``avrusb.list_boards()`` lists the devices that carry the board's
IDs.

Failures raise a subclass of ``avrusb.Error`` named after avrusb's exit
status, with the message avrusb printed (``.message``) and that status
(``.status``):

    1  Error           another failure; also a serve process that ended,
                       did not answer or could not be started
    2  UsageError      a wrong argument: raised before anything is sent
    3  NoBoard         no board, none at the device asked for, or it went away
    4  AccessRefused   the board's node refuses access (``.node`` names it)
    5  Busy            another program has claimed the board
    6  TransferFailed  a vendor request failed: timed out, stalled, gone
    7  EchoMismatch    the echo test got back a value it did not send
    8  SeveralBoards   more than one device could be the board: give
                       device, or manufacturer and product

A failed command leaves the session open: when the board comes back, the
next command opens it again. Only a ``serve`` process that ends or stops
answering closes the Board.
"""

# The project's version, the one place for it: the Python project
# (pyproject.toml) and CMake's PROJECT_VERSION read it here.
__version__ = "1.1.0"

from ._commands import Board
from ._errors import (AccessRefused, Busy, EchoMismatch, Error, NoBoard, SeveralBoards,
                      TransferFailed, UsageError)

TYPE_CHECKING = False
if TYPE_CHECKING:
    from ._listing import list_boards
    from ._results import BoardInfo, EchoResult, Mismatch, Motion, Outputs

__all__ = [
    "Board",
    "list_boards",
    "Motion",
    "Outputs",
    "EchoResult",
    "Mismatch",
    "BoardInfo",
    "Error",
    "UsageError",
    "NoBoard",
    "AccessRefused",
    "Busy",
    "TransferFailed",
    "EchoMismatch",
    "SeveralBoards",
]

# Imported when first used, to keep `import avrusb` short: the listing, and
# the results, named tuples, for which typing takes longer to import than
# the whole package.
_LATER = {"list_boards": "_listing", "Motion": "_results", "Outputs": "_results",
          "EchoResult": "_results", "Mismatch": "_results", "BoardInfo": "_results"}

if not TYPE_CHECKING:
    def __getattr__(name):
        """list_boards and the result types, imported when first used."""
        module = _LATER.get(name)
        if module is None:
            raise AttributeError(f"module 'avrusb' has no attribute {name!r}")
        import importlib
        return getattr(importlib.import_module("." + module, __name__), name)

    def __dir__():
        """The module's names, those imported when first used among them."""
        return sorted(set(globals()) | set(__all__))
