"""The simulated board as the tests use it: a Board's program is
``simboard --log FILE [options] -- avrusb``, a simulated board of its own
whose requests go to FILE."""

import contextlib
import os
import signal
import threading
import time

import avrusb

# What serve sends to the board around a session: the selection and the
# claim when it starts, the release at the end of its input.
START = ["set configuration 1", "claim interface 0"]
END = ["release interface 0"]


class Sim:
    """Boards and listings on a simulated board of their own."""

    def __init__(self, tmp_path):
        self.avrusb = os.environ["AVRUSB"]
        self.simboard = os.environ["SIMBOARD"]
        self.log = tmp_path / "requests.log"

    def program(self, *options):
        return [self.simboard, "--log", str(self.log), *options, "--", self.avrusb]

    def board(self, *options, **arguments):
        return avrusb.Board(program=self.program(*options), **arguments)

    def requests(self):
        """The board's requests; read once simboard has ended."""
        return self.log.read_text().splitlines() if self.log.exists() else None

    def wait_for_request(self, line, seconds=30):
        """Waits until the board has received line. Nothing announces a
        request but the log, which is looked at every 10 ms."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.log.exists() and line in self.log.read_text().splitlines():
                return
            time.sleep(0.01)
        raise AssertionError(f"the board did not receive {line!r} within {seconds} s")


def children(pid):
    """The processes that pid started and that have not been reaped."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(child) for child in f.read().split()]
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that has just ended (one joined a moment ago)
    return found


@contextlib.contextmanager
def interrupted_when(condition):
    """Within the block, SIGINT reaches the main thread (as a Ctrl-C) once
    condition() holds. Nothing announces what the conditions wait for: a
    thread looks every 10 ms."""
    over = threading.Event()

    def watch():
        deadline = time.monotonic() + 30
        while not condition():
            if over.wait(0.01) or time.monotonic() > deadline:
                return
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        yield
    finally:
        over.set()
        watcher.join()
