"""The avrusb module driving the real ``avrusb serve`` against the simulated
board: the requests its calls put on the wire, and the failure that each
cause raises. Every Board runs ``simboard --log FILE -- avrusb ... serve``,
a simulated board of its own whose requests go to FILE."""

import os
import signal
import subprocess
import sys

import pytest

import avrusb
from simulated import END, START


def test_servo_loop_is_one_session(sim):
    """200 servo calls: one selection, one claim, exactly those 200 requests,
    and the release when the session ends with status 0."""
    positions = [i * 37 % 101 for i in range(200)]
    with sim.board() as board:
        values = [board.servo(position) for position in positions]
    assert values == [1500 + 15 * position for position in positions]
    assert sim.requests() == (START + [f"request 9 (servo value) value {1500 + 15 * p}"
                                       for p in positions] + END)
    assert board.closed and board.returncode == 0


def test_calls_send_their_requests(sim):
    """Each call's requests on the wire, and what it returns."""
    calls = [
        (lambda b: b.mode("half"), None, ["request 4 (stepping mode) value 1"]),
        (lambda b: b.turn("right", 30), avrusb.Motion(416, 30.0481),
         ["request 5 (direction) value 0 (right)", "request 6 (step period) value 416"]),
        (lambda b: b.turn("left", 7, steps=10, mode="half"), avrusb.Motion(8571, 7.00035),
         ["request 5 (direction) value 1 (left)", "request 6 (step period) value 8571"]),
        (lambda b: b.turn("left", 1, steps=1), avrusb.Motion(65535, 9.15541),
         ["request 5 (direction) value 1 (left)", "request 6 (step period) value 65535"]),
        (lambda b: b.stop(), None, ["request 6 (step period) value 0"]),
        (lambda b: b.outputs("A+", "b-"), avrusb.Outputs(9, ("A+", "B-")),
         ["request 1 (output pattern) value 9 (A+ B-)"]),
        (lambda b: b.outputs(pattern=6), avrusb.Outputs(6, ("A-", "B+")),
         ["request 1 (output pattern) value 6 (A- B+)"]),
        (lambda b: b.outputs(), avrusb.Outputs(0, ()),
         ["request 1 (output pattern) value 0 (all off)"]),
        # Every vendor reply but the echo's is 0x2a here.
        (lambda b: b.send(9, 2250), 42, ["request 9 (servo value) value 2250"]),
        (lambda b: b.send(200, 65535), 42, ["request 200 value 65535"]),
        (lambda b: b.echo(count=2, seed=7), avrusb.EchoResult(2, 7, 2, 0, 0),
         ["request 0 (echo) value 57333", "request 0 (echo) value 57923"]),
    ]
    wire = list(START)
    with sim.board("--reply", "2a") as board:
        for call, expected, requests in calls:
            assert call(board) == expected
            wire += requests
    assert sim.requests() == wire + END


def test_send_without_one_reply_byte(sim):
    with sim.board("--reply", "0102") as board:
        assert board.send(6, 0) is None
    assert sim.requests() == START + ["request 6 (step period) value 0"] + END


def test_wrong_arguments_send_nothing(sim):
    """A wrong type or range raises UsageError before anything is sent, and
    the session goes on; a Board's own wrong arguments start nothing."""
    calls = [
        lambda b: b.servo(101),
        lambda b: b.servo(-1),
        lambda b: b.servo(50.0),
        lambda b: b.servo("50"),
        lambda b: b.servo(True),
        lambda b: b.servo(None),
        lambda b: b.mode("quarter"),
        lambda b: b.mode(1),
        lambda b: b.turn("up", 30),
        lambda b: b.turn("left", 101),
        lambda b: b.turn("left", 30, steps=-1),
        lambda b: b.turn("left", 30, mode="Full"),
        lambda b: b.outputs("C+"),
        lambda b: b.outputs("A+ B-"),
        lambda b: b.outputs("A+", "a+"),
        lambda b: b.outputs(8),
        lambda b: b.outputs("A+", pattern=8),
        lambda b: b.outputs(pattern=16),
        lambda b: b.echo(0),
        lambda b: b.echo(1000001),
        lambda b: b.echo(10, seed=-1),
        lambda b: b.echo(10, seed=2 ** 32),
        lambda b: b.send(256, 0),
        lambda b: b.send(0, 65536),
        lambda b: b.send("9", 0),
    ]
    with sim.board() as board:
        for call in calls:
            with pytest.raises(avrusb.UsageError) as raised:
                call(board)
            assert raised.value.status == 2 and raised.value.message
        assert board.servo(0) == 1500  # the session goes on
    assert sim.requests() == START + ["request 9 (servo value) value 1500"] + END

    for arguments in [{"timeout_ms": 0}, {"timeout_ms": 600001}, {"timeout_ms": "5000"},
                      {"device": 5}, {"device": ""}, {"wait": -1}, {"wait": 1.5},
                      {"stop_at_end": 1}, {"stop_at_end": "yes"}]:
        with pytest.raises(avrusb.UsageError):
            sim.board(**arguments)
    with pytest.raises(avrusb.UsageError):
        avrusb.Board(program=[])
    # Refused before simboard started, or the log would be there.
    sim.log.unlink()
    with pytest.raises(avrusb.UsageError):
        sim.board(timeout_ms=0)
    assert sim.requests() is None


def test_device_that_avrusb_refuses(sim):
    """What only avrusb checks (the form of a device) ends serve at once with
    status 2: UsageError with avrusb's message."""
    with pytest.raises(avrusb.UsageError) as raised:
        sim.board(device="nowhere")
    assert raised.value.status == 2
    assert "--device" in raised.value.message and "nowhere" in raised.value.message
    assert not any(line.startswith("request ") for line in sim.requests())


@pytest.mark.parametrize("options, arguments, call, error, status, wire, said", [
    pytest.param(["--no-board"], {}, lambda b: b.servo(50), avrusb.NoBoard, 3, [],
                 "no board", id="no-board"),
    pytest.param(["--refuse"], {}, lambda b: b.stop(), avrusb.AccessRefused, 4, [],
                 "/dev/bus/usb/001/002", id="refused"),
    pytest.param(["--fail"], {}, lambda b: b.stop(), avrusb.TransferFailed, 6,
                 START + ["request 6 (step period) value 0"] * 2 + END, "stalled", id="stalling"),
    pytest.param(["--hang"], {"timeout_ms": 100}, lambda b: b.servo(0), avrusb.TransferFailed, 6,
                 START + ["request 9 (servo value) value 1500"] * 2 + END, "timed out after 100 ms",
                 id="hanging"),
    pytest.param(["--swap-echo"], {}, lambda b: b.echo(5, seed=7), avrusb.EchoMismatch, 7,
                 START + ["request 0 (echo) value 57333"] * 2 + END, "sent 0xdff5, got 0xf5df",
                 id="swapped-echo"),
])
def test_failure_raises_its_class(sim, options, arguments, call, error, status, wire, said):
    """Each failure raises its class, carrying avrusb's message and status;
    the session goes on after it."""
    with sim.board(*options, **arguments) as board:
        for _ in range(2):
            with pytest.raises(error) as raised:
                call(board)
            assert type(raised.value) is error and isinstance(raised.value, avrusb.Error)
            assert raised.value.status == status
            assert said in raised.value.message and said in str(raised.value)
            assert raised.value.reply["status"] == status
            assert not board.closed
    assert board.returncode == 0
    if error is avrusb.AccessRefused:
        assert raised.value.node == "/dev/bus/usb/001/002"
    if error is avrusb.EchoMismatch:
        assert raised.value.mismatch == avrusb.Mismatch(1, 0xdff5, 2, 0xf5df, None)
    if wire:
        assert sim.requests() == wire
    else:
        assert not any(line.startswith("request ") for line in sim.requests())


# Runs under simboard itself, so that its sessions share one board: a Board
# tries it while another Board of the same process holds it, then while an
# avrusb serve of another program does. Prints the holder's pid and the
# message, a line each.
HOLD_AND_TRY = """
import subprocess, sys, avrusb
def attempt(holder):
    with avrusb.Board(program=sys.argv[1]) as other:
        try:
            other.servo(50)
        except avrusb.Error as e:
            print(type(e).__name__, e.status, holder, e.message, flush=True)
with avrusb.Board(program=sys.argv[1]) as holder:
    attempt(holder.pid)
    holder.stop()
serve = subprocess.Popen([sys.argv[1], "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
serve.stdin.write(b"\\n")
serve.stdin.flush()
serve.stdout.readline()  # answered once the board is claimed
attempt(serve.pid)
serve.stdin.close()
serve.wait()
"""


def test_busy(sim):
    """A second session on a board that a first one holds: Busy, in
    Python's words, naming this process's own open Board when it has one."""
    done = subprocess.run([sim.simboard, "--log", str(sim.log), "--", sys.executable, "-c",
                           HOLD_AND_TRY, sim.avrusb], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    own, other = [line.split(" ", 3) for line in done.stdout.splitlines()]
    for name, status, _, message in (own, other):
        assert (name, status) == ("Busy", "5")
        assert message.startswith("the board at port 1-1 (bus 1, device 2) is busy: ")
        assert message.endswith("pick another board with device=") and "--device" not in message
    assert f"another avrusb.Board of this process that is still open (serve pid {own[2]})" in own[3]
    assert "another program" in other[3] and "this process" not in other[3]
    vendor = [line for line in sim.requests() if line.startswith("request ")]
    assert vendor == ["request 6 (step period) value 0"]  # the holder's alone


def test_vanished_serve(sim):
    """A serve that is killed: the next call says so, and the Board is
    closed."""
    board = sim.board()
    board.stop()
    # The Board's child is simboard; the serve under it is its only child.
    with open(f"/proc/{board.pid}/task/{board.pid}/children") as f:
        (serve,) = f.read().split()
    os.kill(int(serve), signal.SIGKILL)
    with pytest.raises(avrusb.Error) as raised:
        board.servo(50)
    assert type(raised.value) is avrusb.Error and raised.value.status == 1
    assert "ended with status 137" in raised.value.message  # simboard's 128 + SIGKILL
    assert board.closed and board.returncode == 128 + signal.SIGKILL
    with pytest.raises(avrusb.Error, match="closed"):
        board.stop()
    board.close()  # already over: nothing more to say


@pytest.mark.parametrize("options, listed", [
    # Either could be the board: a Board takes neither, the dialogs the first.
    pytest.param(["--boards", "2"], [
        avrusb.BoardInfo(1, 2, "1-1", "/dev/bus/usb/001/002", "ok", None, "simboard", "AVR USB",
                         False, True),
        avrusb.BoardInfo(1, 3, "1-2", "/dev/bus/usb/001/003", "ok", None, "simboard", "AVR USB",
                         False, False)], id="two-boards"),
    pytest.param(["--refuse"], [
        avrusb.BoardInfo(1, 2, "1-1", "/dev/bus/usb/001/002", "refused", "EACCES", None, None,
                         True, False)], id="refused"),
    pytest.param(["--usbasp", "first"], [
        avrusb.BoardInfo(1, 2, "1-1", "/dev/bus/usb/001/002", "not-used", None, "www.fischl.de",
                         "USBasp", False, True, None, "USB programmer USBasp"),
        avrusb.BoardInfo(1, 3, "1-2", "/dev/bus/usb/001/003", "ok", None, "simboard", "AVR USB",
                         True, False)], id="usbasp-first"),
    pytest.param(["--no-board"], [], id="no-board"),
])
def test_list_boards(sim, options, listed):
    """Every board whatever its access; none is an empty list."""
    assert avrusb.list_boards(program=sim.program(*options)) == listed


def test_list_boards_that_cannot_list(sim):
    """An avrusb that cannot list: its failure's class and message."""
    with pytest.raises(avrusb.UsageError) as raised:
        avrusb.list_boards(program=sim.program() + ["--timeout", "0"])
    assert "--timeout" in raised.value.message
