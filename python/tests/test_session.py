"""The Board's hold on its serve process when serve misbehaves: a serve that
stops answering, answers out of protocol, ends, or does not end. A small
stand-in plays serve here; the real one cannot be made to misbehave so."""

import gc
import os
import sys

import pytest

import avrusb
import avrusb._session
from simulated import children, interrupted_when

# Answers the Board's opening blank line as serve does, then behaves as its
# first argument says with the lines that follow and at the end of its input.
STAND_IN = r"""
import json, signal, sys
behaviour = sys.argv[1]
if behaviour == "stubborn":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
for number, line in enumerate(sys.stdin, start=1):
    if number == 1:
        answer = {"command": None, "ok": True, "status": 0, "error": None, "line": 1}
        print(json.dumps(answer), flush=True)
    elif behaviour == "silent":
        pass
    elif behaviour == "garbage":
        print("Segmentation fault", flush=True)
    elif behaviour == "refuses":
        error = {"cause": "usage", "message": f"line {number}: stop takes no arguments"}
        answer = {"command": "stop", "ok": False, "status": 2, "error": error, "line": number}
        print(json.dumps(answer), flush=True)
    elif behaviour == "wrong-line":
        print(json.dumps({"command": "stop", "ok": True, "status": 0, "line": 7}), flush=True)
    elif behaviour == "exits":
        sys.stderr.write("avrusb: the end\n")
        sys.exit(0)
    elif behaviour == "dies":
        sys.stderr.write("avrusb: no board (USB ID 16c0:05dc) is plugged in\n")
        sys.exit(3)
if behaviour == "lingers":
    open(sys.argv[2], "w").close()
while behaviour in ("stubborn", "lingers"):
    signal.pause()
"""


def stand_in(behaviour, *arguments):
    return [sys.executable, "-c", STAND_IN, behaviour, *arguments]


@pytest.fixture(autouse=True)
def short_graces(monkeypatch):
    # The stand-in never needs serve's own time-outs.
    monkeypatch.setattr(avrusb._session, "_ANSWER_SLACK_S", 0.2)
    monkeypatch.setattr(avrusb._session, "_CLOSE_GRACE_S", 0.2)
    monkeypatch.setattr(avrusb._session, "_KILL_GRACE_S", 0.2)


@pytest.mark.parametrize("behaviour, error, said, returncode", [
    pytest.param(behaviour, error, said, returncode, id=behaviour)
    for behaviour, error, said, returncode in [
        ("silent", avrusb.Error, "did not answer 'stop' in time", -15),
        ("garbage", avrusb.Error, "'Segmentation fault', not the JSON object", -15),
        ("wrong-line", avrusb.Error, "answered line 2 ('stop')", -15),
        ("exits", avrusb.Error, "ended before it answered line 2; it said: avrusb: the end", 0),
        ("dies", avrusb.NoBoard, "no board (USB ID 16c0:05dc) is plugged in", 3),
    ]
])
def test_broken_serve(behaviour, error, said, returncode):
    """A serve that stops answering or breaks the protocol is stopped; one
    that ends is reported with its last words and its status."""
    board = avrusb.Board(program=stand_in(behaviour), timeout_ms=1)
    with pytest.raises(error) as raised:
        board.stop()
    assert type(raised.value) is error
    assert said in raised.value.message
    assert board.closed and board.returncode == returncode
    with pytest.raises(avrusb.Error, match="closed"):
        board.servo(1)


def test_usage_error_from_serve_goes_without_its_line_number():
    with avrusb.Board(program=stand_in("refuses")) as board:
        for _ in range(2):
            with pytest.raises(avrusb.UsageError) as raised:
                board.stop()
            assert raised.value.message == "stop takes no arguments"
            assert raised.value.reply["line"] in (2, 3) and not board.closed
    assert board.returncode == 0


def test_serve_that_does_not_end():
    with pytest.raises(avrusb.Error, match="did not end at the end of its input"):
        with avrusb.Board(program=stand_in("stubborn")) as board:
            pass
    assert board.closed and board.returncode == -9


def test_exception_in_the_block_is_kept():
    with pytest.raises(KeyError):
        with avrusb.Board(program=stand_in("stubborn")) as board:
            raise KeyError("the caller's own")
    assert board.returncode == -9


def test_program_that_cannot_run():
    with pytest.raises(avrusb.Error) as raised:
        avrusb.Board(program="/nonexistent/avrusb")
    assert raised.value.status == 1 and "cannot run /nonexistent/avrusb" in raised.value.message
    with pytest.raises(avrusb.Error, match="cannot run"):
        avrusb.list_boards(program="/nonexistent/avrusb")


def test_interrupted_close_leaves_serve_to_the_finalizer(tmp_path, monkeypatch):
    """Ctrl-C while close() waits for a serve that does not end: the Board
    is closed, and serve is still ended once the Board is collected."""
    ended = tmp_path / "input-ended"
    board = avrusb.Board(program=stand_in("lingers", str(ended)))
    pid = board.pid
    monkeypatch.setattr(avrusb._session, "_CLOSE_GRACE_S", 60.0)

    with interrupted_when(ended.exists), pytest.raises(KeyboardInterrupt):
        board.close()
    assert board.closed and pid in children(os.getpid())
    monkeypatch.setattr(avrusb._session, "_CLOSE_GRACE_S", 0.2)
    with pytest.warns(ResourceWarning, match=f"serve pid {pid}"):
        del board
        gc.collect()
    assert pid not in children(os.getpid())


def test_an_interrupt_just_after_its_input_is_closed_closes_nothing_twice(tmp_path, monkeypatch):
    """Ctrl-C that lands as close() has just closed serve's input: the
    descriptor's number, in use again by then, is not closed once more when
    the Board is collected, and serve is still ended."""
    board = avrusb.Board(program=stand_in("lingers", str(tmp_path / "input-ended")))
    pid = board.pid
    stdin = board._session._child.stdin
    close = os.close

    def close_then_interrupt(fd):
        close(fd)
        if fd == stdin:
            monkeypatch.setattr(os, "close", close)
            raise KeyboardInterrupt

    monkeypatch.setattr(os, "close", close_then_interrupt)
    with pytest.raises(KeyboardInterrupt):
        board.close()
    # The number taken again, as anything the process opens next may take it.
    spare = os.open(os.devnull, os.O_RDONLY)
    if spare != stdin:
        os.dup2(spare, stdin)
        os.close(spare)
    try:
        with pytest.warns(ResourceWarning, match=f"serve pid {pid}"):
            del board
            gc.collect()
        os.fstat(stdin)
    finally:
        os.close(stdin)
    assert pid not in children(os.getpid())


def test_a_closed_board_watches_no_descriptor():
    """Waiting for serve's end watches its pidfd, which the end closes: once
    the Board is closed, none of its descriptors is left to poll()."""
    board = avrusb.Board(program=stand_in("silent"))
    child = board._session._child
    board.close()
    assert child.pidfd == child.stdin == child.stdout == child.stderr == -1
    assert child.poller.poll(0) == []


def _without_json_module(monkeypatch):
    monkeypatch.setitem(sys.modules, "_json", None)


def _with_another_scanner(monkeypatch):
    import types
    other = types.ModuleType("_json")
    other.make_scanner = lambda: None  # takes no context
    monkeypatch.setitem(sys.modules, "_json", other)


@pytest.mark.parametrize("scanner", [None, _without_json_module, _with_another_scanner],
                         ids=["c-scanner", "no-json-module", "another-json-module"])
def test_answers_are_read_alike_whichever_reader(scanner, monkeypatch):
    if scanner is not None:
        scanner(monkeypatch)
    monkeypatch.setattr(avrusb._session, "_read_json", None)
    read = avrusb._session.read_json
    answer = '{"command": "servo", "ok": true, "status": 0, "error": null, "line": 12}'
    assert read(answer) == {"command": "servo", "ok": True, "status": 0, "error": None,
                            "line": 12}
    for garbage in ["Segmentation fault", "", '{"line": 1}{"line": 2}', '{"line": 1']:
        with pytest.raises(ValueError):
            read(garbage)
