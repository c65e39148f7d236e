"""What the Board's calls and list_boards() return: named tuples, so that
``period, speed = board.turn("left", 30)`` unpacks them."""

from typing import NamedTuple, Optional, Tuple


def _document_fields(cls: type, **docs: str) -> None:
    # What pydoc shows for each field, instead of "Alias for field number N".
    for name, doc in docs.items():
        getattr(cls, name).__doc__ = doc


class Motion(NamedTuple):
    """What turn() set: ``period, speed = board.turn("left", 30)``."""

    step_period: int
    achievable_speed: float


_document_fields(
    Motion,
    step_period="the step period sent (request 6), 0 when the motor stands",
    achievable_speed=("the speed in revolutions per minute that the board achieves with "
                      "it, with the digits the dialog shows"),
)


class Outputs(NamedTuple):
    """What outputs() switched."""

    pattern: int
    on: Tuple[str, ...]


_document_fields(
    Outputs,
    pattern="the pattern sent (request 1): 8 A+, 4 B+, 2 A-, 1 B-",
    on="the names of the outputs that are on, in the order A+, A-, B+, B-",
)


class EchoResult(NamedTuple):
    """The echo test's outcome when every value came back."""

    # Named as avrusb names it, over tuple.count(), which it hides.
    count: int  # type: ignore[assignment]
    seed: Optional[int]
    iterations: int
    short_replies: int
    failed_transfers: int


_document_fields(
    EchoResult,
    count="the values sent",
    seed="the seed of the values, or None for unseeded values",
    iterations="the values that came back",
    short_replies="replies shorter than two bytes",
    failed_transfers="transfers that failed",
)


class Mismatch(NamedTuple):
    """The echo value that did not come back as it was sent."""

    iteration: int
    sent: int
    received: Optional[int]
    echoed: int
    failure: Optional[str]


_document_fields(
    Mismatch,
    iteration="the value's number, from 1",
    sent="the value sent",
    received="bytes received, or None when the transfer failed",
    echoed="the value that the first two reply bytes held",
    failure="why the transfer failed, or None",
)


class BoardInfo(NamedTuple):
    """One device with the board's IDs, as ``avrusb list`` shows it."""

    bus: int
    device: int
    port: str
    node: str
    access: str
    errno: Optional[str]
    manufacturer: Optional[str]
    product: Optional[str]
    chosen: bool
    dialogs: bool = False
    serial: Optional[str] = None
    other_product: Optional[str] = None


_document_fields(
    BoardInfo,
    bus="the bus number",
    device="the device number on its bus",
    port=("the port path, ``1-2.3``, which stays when the board is plugged into the "
          "same port again; Board(device=...) takes it"),
    node="the device node, ``/dev/bus/usb/001/005``",
    access="ok, refused, busy, gone, failed, or not-used for another product",
    errno="the error behind the access (``EACCES``), or None",
    manufacturer="the string descriptor, or None when it was not read",
    product="the string descriptor, or None when it was not read",
    chosen=("True for the board that a Board (with the same manufacturer and product) "
            "takes; none is when several could be the board"),
    dialogs="True for the device that the dialog programs take: the first that opens",
    serial="the serial number as the kernel read it, or None",
    other_product=("the known other product with the board's IDs that it is "
                   "(``USB programmer USBasp``), which nothing here touches; or None"),
)

for _cls in (Motion, Outputs, EchoResult, Mismatch, BoardInfo):
    _cls.__module__ = "avrusb"
