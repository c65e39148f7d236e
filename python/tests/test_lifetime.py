"""A Board's serve process never outlives the Board, and a Board never
hangs its caller: a Board that is not closed is collected and releases the
board, also at the interpreter's exit; an interrupted start leaves no
process; a call from a signal handler during a call is refused at once; a
call from another thread waits its turn. Against the real avrusb serve on
the simulated board."""

import gc
import os
import select
import signal
import subprocess
import sys
import threading
import weakref

import pytest

import avrusb
from simulated import END, START, children, interrupted_when

SERVO_1 = "request 9 (servo value) value 1515"


def run_under_simboard(sim, script, *options):
    """Runs a Python script under simboard, so that all its Boards share
    one board; sys.argv[1] is avrusb."""
    return subprocess.run([sim.simboard, "--log", str(sim.log), *options, "--", sys.executable,
                           "-W", "always::ResourceWarning", "-c", script, sim.avrusb],
                          capture_output=True, text=True, timeout=60)


def test_unclosed_board_is_freed_by_its_last_reference(sim):
    """No reference cycle keeps a Board: with the collector off, dropping
    the last reference ends serve, which releases the board."""
    gc.disable()
    try:
        board = sim.board()
        board.servo(1)
        pid, collected = board.pid, weakref.ref(board)
        with pytest.warns(ResourceWarning, match=rf"unclosed avrusb.Board \(serve pid {pid}\)"):
            del board
        assert collected() is None
    finally:
        gc.enable()
    assert pid not in children(os.getpid())
    assert sim.requests() == START + [SERVO_1] + END


# A Board made and dropped twice, and a name given a new Board, as a
# notebook cell run again does: each earlier one releases the board for the
# next.
DROPPED = """
import sys, avrusb
def once(position):
    return avrusb.Board(program=sys.argv[1]).servo(position)
print(once(1), once(2))
board = avrusb.Board(program=sys.argv[1])
board.servo(3)
board = avrusb.Board(program=sys.argv[1])
print(board.servo(4))
board.close()
"""


def test_dropped_boards_release_the_board(sim):
    done = run_under_simboard(sim, DROPPED)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["1515", "1530", "1560"]
    assert done.stderr.count("ResourceWarning: unclosed avrusb.Board") == 3
    servo = [f"request 9 (servo value) value {1500 + 15 * p}" for p in (1, 2, 3, 4)]
    # The last Board started while the one before still held the board (its
    # serve's selection then found it busy), and opened it at its first
    # command, once the Board before had been dropped.
    assert sim.requests() == (START + [servo[0]] + END + START + [servo[1]] + END +
                              START + [servo[2], "set configuration 1"] + END +
                              START + [servo[3]] + END)


def test_board_left_at_exit_is_ended(sim):
    """A Board still open when the interpreter exits: serve ends at the end
    of its input and releases the board, with a ResourceWarning."""
    done = run_under_simboard(sim, "import sys, avrusb\n"
                                   "board = avrusb.Board(program=sys.argv[1])\n"
                                   "board.servo(1)\n")
    assert done.returncode == 0, done.stderr
    assert "ResourceWarning: unclosed avrusb.Board" in done.stderr
    assert sim.requests() == START + [SERVO_1] + END


def test_interrupted_wait_leaves_no_process(sim):
    """Ctrl-C while Board(wait=30) starts, or while its first call waits for a
    board that is not plugged in (serve answers the lines before it
    meanwhile): KeyboardInterrupt at once, and once the Board is closed
    neither simboard nor its serve is left."""
    started = {}

    def serve_waits():
        # The Board's child is simboard; it has started serve once it has a
        # child of its own.
        for child in children(os.getpid()):
            serve = children(child)
            if serve:
                started["simboard"], started["serve"] = child, os.pidfd_open(serve[0])
                return True
        return False

    with interrupted_when(serve_waits), pytest.raises(KeyboardInterrupt):
        with sim.board("--no-board", wait=30) as board:
            board.stop()
    assert started["simboard"] not in children(os.getpid())
    # serve, simboard's child, has ended too.
    try:
        assert select.select([started["serve"]], [], [], 10)[0]
    finally:
        os.close(started["serve"])


def test_call_from_a_signal_handler_during_a_call(sim):
    """A handler that calls stop() while servo() waits for the board: Error
    at once, naming both; servo() ends as it would, and the session goes
    on."""
    refused = []

    def handler(number, frame):
        # Waiting for servo() here would never end.
        try:
            board.stop()
        except avrusb.Error as e:
            refused.append(e)

    previous = signal.signal(signal.SIGUSR1, handler)
    try:
        with sim.board("--hang", timeout_ms=1000) as board:
            line = "request 9 (servo value) value 1500"
            watcher = threading.Thread(target=lambda: (
                sim.wait_for_request(line),
                signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)))
            watcher.start()
            with pytest.raises(avrusb.TransferFailed, match="timed out after 1000 ms"):
                board.servo(0)
            watcher.join()
            assert not board.closed
            with pytest.raises(avrusb.TransferFailed):
                board.stop()  # on the wire now
    finally:
        signal.signal(signal.SIGUSR1, previous)
    (error,) = refused
    assert type(error) is avrusb.Error and error.status == 1
    assert "stop() was called while servo() is still in progress on the same thread" in str(error)
    assert sim.requests() == (START + ["request 9 (servo value) value 1500",
                                       "request 6 (step period) value 0"] + END)


def test_calls_from_threads_take_turns(sim):
    """Calls from several threads at once: each is carried out whole, in
    turn; one from another thread while a call waits is not refused."""
    results = {}

    def moves(name, positions):
        results[name] = [board.servo(position) for position in positions]

    with sim.board() as board:
        threads = [threading.Thread(target=moves, args=(name, range(first, 101, 2)))
                   for name, first in (("even", 0), ("odd", 1))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert results == {"even": [1500 + 15 * p for p in range(0, 101, 2)],
                       "odd": [1500 + 15 * p for p in range(1, 101, 2)]}
    wire = sim.requests()
    assert wire[:2] == START and wire[-1:] == END
    assert sorted(wire[2:-1]) == sorted(f"request 9 (servo value) value {1500 + 15 * p}"
                                        for p in range(101))


def test_call_from_another_thread_waits_for_a_hanging_call(sim):
    with sim.board("--hang", timeout_ms=1000) as board:
        outcome = []

        def stop():
            sim.wait_for_request("request 9 (servo value) value 1500")
            try:
                board.stop()
            except avrusb.Error as e:
                outcome.append(e)

        thread = threading.Thread(target=stop)
        thread.start()
        with pytest.raises(avrusb.TransferFailed):
            board.servo(0)
        thread.join()
    (error,) = outcome
    assert type(error) is avrusb.TransferFailed  # its turn came, on the wire
    assert sim.requests() == (START + ["request 9 (servo value) value 1500",
                                       "request 6 (step period) value 0"] + END)


# The stop and the outputs switched off that serve sends before the release
# with --stop-at-end.
STOPPED = ["request 6 (step period) value 0", "request 1 (output pattern) value 0 (all off)"]


@pytest.mark.parametrize("end", ["close", "collected", "exit"])
def test_stop_at_end(sim, end):
    """Board(stop_at_end=True): however the session ends, the motor is
    stopped and the outputs switched off before the board is released."""
    if end == "close":
        with sim.board(stop_at_end=True) as board:
            board.servo(1)
    elif end == "collected":
        board = sim.board(stop_at_end=True)
        board.servo(1)
        with pytest.warns(ResourceWarning):
            del board
            gc.collect()
    else:
        done = run_under_simboard(sim, "import sys, avrusb\n"
                                       "board = avrusb.Board(program=sys.argv[1], "
                                       "stop_at_end=True)\n"
                                       "board.servo(1)\n")
        assert done.returncode == 0, done.stderr
    assert sim.requests() == START + [SERVO_1] + STOPPED + END


# The caller's own standard input and error closed: the pipes to serve then
# get descriptors 0 and 2 in the caller, and must still reach serve's 0 to 2.
CLOSED_STREAMS = """
import os, sys, avrusb
os.close(0)
os.close(2)
with avrusb.Board(program=sys.argv[1]) as board:
    value = board.servo(1)
os.write(1, b"%d" % value)
"""


def test_caller_with_closed_standard_streams(sim):
    done = run_under_simboard(sim, CLOSED_STREAMS)
    assert (done.returncode, done.stdout) == (0, "1515")
    assert sim.requests() == START + [SERVO_1] + END
