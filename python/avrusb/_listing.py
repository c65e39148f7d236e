"""The devices with the board's IDs, as ``avrusb --json list`` lists them."""

from __future__ import annotations

import os
import time

from ._commands import program_words
from ._errors import Error, error_for
from ._session import Child, without_prefix

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import List, Sequence

    from ._results import BoardInfo

_LIST_S = 60.0


def list_boards(program: str | os.PathLike[str] | Sequence[str] = "avrusb") -> List[BoardInfo]:
    """Every device with the board's IDs (``avrusb --json list``), in the
    order in which the programs look at them; ``chosen`` marks the one a
    Board takes, ``dialogs`` the one the dialog programs take, and
    ``other_product`` names a known other product that shares the IDs. An
    empty list when none is plugged in.

    Returns the list whatever the boards' access: a refused or busy board is
    listed with its access. Raises Error when avrusb cannot be run or cannot
    list.
    """
    import json
    words = program_words(program) + ["--json", "list"]
    try:
        child = Child(words, session=False)
    except OSError as e:
        raise Error(f"cannot run {words[0]}: {e.strerror or e}", status=1) from e
    listing = bytearray()
    try:
        deadline = time.monotonic() + _LIST_S
        while child.stdout >= 0:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Error(f"{' '.join(words)} did not end within {_LIST_S:g} s")
            for fd, _ in child.poller.poll(remaining * 1000):
                if fd == child.stdout:
                    chunk = os.read(child.stdout, 65536)
                    if not chunk:
                        child.close_stdout()
                    listing += chunk
                elif fd == child.stderr:
                    child.keep_stderr()
        if not child.wait(max(deadline - time.monotonic(), 0)):
            raise Error(f"{' '.join(words)} did not end within {_LIST_S:g} s")
        child.release()
    finally:
        # Also when interrupted: nothing is left running.
        child.stop()
        child.release()
    said = child.said_text()
    try:
        reply = json.loads(listing.decode("utf-8", errors="replace"))
    except ValueError:
        reply = None
    status = child.returncode or 0
    if not isinstance(reply, dict) or not isinstance(reply.get("devices"), list):
        last = said.splitlines()[-1] if said else f"{' '.join(words)} printed no listing"
        raise error_for(status if status > 0 else 1, without_prefix(last))
    from ._results import BoardInfo
    return [BoardInfo(d.get("bus"), d.get("device"), d.get("port"), d.get("node"),
                      d.get("access"), d.get("errno"), d.get("manufacturer"),
                      d.get("product"), bool(d.get("chosen")), bool(d.get("dialogs")),
                      d.get("serial"), d.get("otherProduct"))
            for d in reply["devices"]]
