"""The devices with the board's IDs, as ``avrusb --json list`` lists them."""

import json
import subprocess
from typing import List

from ._commands import Program, program_words
from ._errors import Error, error_for
from ._results import BoardInfo
from ._session import without_prefix

_LIST_S = 60.0


def list_boards(program: Program = "avrusb") -> List[BoardInfo]:
    """Every device with the board's IDs (``avrusb --json list``), in the
    order in which the programs look at them; ``chosen`` marks the one they
    take. An empty list when none is plugged in.

    Returns the list whatever the boards' access: a refused or busy board is
    listed with its access. Raises Error when avrusb cannot be run or cannot
    list.
    """
    words = program_words(program) + ["--json", "list"]
    try:
        done = subprocess.run(words, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=_LIST_S)
    except OSError as e:
        raise Error(f"cannot run {words[0]}: {e.strerror or e}", status=1) from e
    except subprocess.TimeoutExpired as e:
        raise Error(f"{' '.join(words)} did not end within {e.timeout:g} s") from e
    said = done.stderr.decode("utf-8", errors="replace").strip()
    try:
        reply = json.loads(done.stdout.decode("utf-8", errors="replace"))
    except ValueError:
        reply = None
    if not isinstance(reply, dict) or not isinstance(reply.get("devices"), list):
        status = done.returncode if done.returncode > 0 else 1
        last = said.splitlines()[-1] if said else f"{' '.join(words)} printed no listing"
        raise error_for(status, without_prefix(last))
    return [BoardInfo(d.get("bus"), d.get("device"), d.get("port"), d.get("node"),
                      d.get("access"), d.get("errno"), d.get("manufacturer"),
                      d.get("product"), bool(d.get("chosen")))
            for d in reply["devices"]]
