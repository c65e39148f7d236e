"""Board.run(): a script's lines in one batch of serve's. A stand-in plays
serve's batch mode where the case is the module's (its checks, its answers'
order, a serve that answers while it reads or stops reading, one without a
batch mode); the real serve on the simulated board gives the requests on
the wire."""

import re
import signal
import sys

import pytest

import avrusb
import avrusb._session
from simulated import END, START, interrupted_when

# Plays serve with a few commands: "servo P" (P a whole number), "fail"
# (fails as a transfer does), blank lines and comments; anything else is a
# usage error. Each line carried out is written to the file of its second
# argument. Its first says how it takes a batch:
#   batch  as serve does: the whole batch read, refused whole for a usage
#          error, the rest skipped after a failure
#   old    without a batch mode: "batch" is an unknown command
#   eager  each line carried out and answered as it is read, with a long
#          answer
#   stuck  stops reading after the line of a batch of more than one line
#          (and says so in the file of its third argument)
STAND_IN = r"""
import json, os, signal, sys
behaviour, carried, stuck = sys.argv[1], open(sys.argv[2], "a"), sys.argv[3]
count = 0

def line():
    global count
    text = sys.stdin.readline()
    if not text:
        sys.exit(0)
    count += 1
    return count, text.rstrip("\n")

def parse(number, text):
    words = text.split("#")[0].split()
    if not words or words[0] == "fail" or (words[0] == "servo" and len(words) == 2
                                            and words[1].isdigit()):
        return words[0] if words else None, None
    return words[0], {"command": words[0], "ok": False, "status": 2, "line": number,
                      "error": {"cause": "usage", "node": None,
                                "message": f'line {number}: unknown command "{words[0]}"'}}

def carry(number, name, text):
    if name is None:
        return {"command": None, "ok": True, "status": 0, "error": None, "line": number}
    carried.write(text + "\n")
    carried.flush()
    if name == "fail":
        return {"command": "fail", "ok": False, "status": 6, "line": number,
                "error": {"cause": "transfer-failed", "node": None,
                          "message": f"line {number}: request 9 (servo value) failed: stalled"}}
    answer = {"command": "servo", "ok": True, "status": 0, "error": None,
              "servoValue": 1500 + 15 * int(text.split()[1]), "line": number}
    if behaviour == "eager":
        answer["padding"] = "x" * 8000
    return answer

def skipped(number, name, status, cause):
    return {"command": name, "ok": False, "status": status, "line": number,
            "error": {"cause": "skipped", "node": None,
                      "message": f"line {number}: skipped: line {cause} failed"}}

def send(answer):
    print(json.dumps(answer), flush=True)

while True:
    number, text = line()
    words = text.split()
    if not (words[:1] == ["batch"] and behaviour != "old"):
        name, refused = parse(number, text)
        send(refused or carry(number, name, text))
        continue
    size = int(words[1])
    if behaviour == "stuck" and size > 1:
        open(stuck, "w").close()
        signal.pause()
    if behaviour == "eager":
        send({"command": "batch", "ok": True, "status": 0, "error": None, "count": size,
              "line": number})
        for _ in range(size):
            at, text = line()
            name, refused = parse(at, text)
            send(refused or carry(at, name, text))
        continue
    lines = [line() for _ in range(size)]
    parsed = [parse(at, text) for at, text in lines]
    first = next((refused for _, refused in parsed if refused), None)
    if first:
        send({"command": "batch", "ok": False, "status": 2, "error": first["error"],
              "line": number})
        for (at, _), (name, refused) in zip(lines, parsed):
            send(refused or skipped(at, name, 2, number))
        continue
    send({"command": "batch", "ok": True, "status": 0, "error": None, "count": size,
          "line": number})
    failed = None
    for (at, text), (name, _) in zip(lines, parsed):
        if failed:
            send(skipped(at, name, failed[1], failed[0]))
            continue
        answer = carry(at, name, text)
        send(answer)
        if answer["status"] != 0:
            failed = (at, answer["status"])
"""


class StandIn:
    def __init__(self, tmp_path, behaviour):
        self.carried = tmp_path / "carried"
        self.stuck = tmp_path / "stuck"
        self.carried.touch()
        self.program = [sys.executable, "-c", STAND_IN, behaviour, str(self.carried),
                        str(self.stuck)]

    def board(self):
        return avrusb.Board(program=self.program)

    def lines_carried(self):
        return self.carried.read_text().splitlines()


@pytest.fixture
def serve(tmp_path):
    return StandIn(tmp_path, "batch")


def servo(position):
    return 1500 + 15 * position


def test_results_in_order(serve):
    with serve.board() as board:
        assert board.run(["servo 1", "", "# a comment", "servo 2\n"]) == [servo(1), None, None,
                                                                         servo(2)]
        assert board.run("servo 3\nservo 4\n") == [servo(3), servo(4)]
        assert board.run([]) == [] and board.run("") == []
        assert board.servo(5) == servo(5)  # the session's count of lines holds
    assert serve.lines_carried() == [f"servo {p}" for p in range(1, 6)]


def test_failure_skips_the_rest(serve):
    """The first failing line raises its class, saying which line it is;
    the lines after it are not carried out; the session goes on."""
    with serve.board() as board:
        with pytest.raises(avrusb.TransferFailed) as raised:
            board.run(["servo 1", "servo 2", "fail", "servo 3"])
        error = raised.value
        assert (error.index, error.line, error.results) == (2, "fail", [servo(1), servo(2)])
        # Serve's line 7: the opening blank line, the check of the batch
        # mode's two, the batch line, then lines[2] is the third.
        assert error.status == 6 and error.reply["line"] == 7
        assert str(error) == error.message == \
            "lines[2] ('fail'): request 9 (servo value) failed: stalled"
        assert board.run(["servo 4"]) == [servo(4)]
    assert serve.lines_carried() == ["servo 1", "servo 2", "fail", "servo 4"]


def test_usage_error_carries_out_nothing(serve):
    with serve.board() as board:
        with pytest.raises(avrusb.UsageError) as raised:
            board.run(["servo 1", "# fine", "fly", "servo 2", "swim"])
        error = raised.value
        assert (error.index, error.line, error.results) == (2, "fly", [])
        assert error.message == "lines[2] ('fly'): unknown command \"fly\""
        assert board.run(["servo 3"]) == [servo(3)]
    assert serve.lines_carried() == ["servo 3"]


@pytest.mark.parametrize("lines, said", [
    pytest.param(b"servo 1\n", "lines is a script's text or its lines", id="bytes"),
    pytest.param(7, "lines is a script's text or its lines", id="number"),
    pytest.param(["servo 1", 2], "lines[1] is a string, not 2", id="not-a-string"),
    pytest.param(["servo 1", "servo 2\nservo 3"], "lines[1] holds a line break", id="break"),
    pytest.param(["servo 1\n\n"], "lines[0] holds a line break", id="two-newlines"),
    pytest.param(["servo \ud800"], "lines[0] is not text that UTF-8 can carry", id="surrogate"),
    pytest.param(["servo 1"] * 100001, "at most 100000 lines at a time, not 100001",
                 id="too-many"),
])
def test_refused_before_anything_is_written(serve, lines, said):
    with serve.board() as board:
        with pytest.raises(avrusb.UsageError, match=re.escape(said)):
            board.run(lines)
        assert board.servo(1) == servo(1)
    assert serve.lines_carried() == ["servo 1"]


def test_serve_without_a_batch_mode(tmp_path):
    """An older serve would carry out the lines one by one, and on after a
    failure: the module finds out first, and sends none of them."""
    old = StandIn(tmp_path, "old")
    with old.board() as board:
        with pytest.raises(avrusb.Error, match="has no batch mode") as raised:
            board.run(["servo 1", "fail", "servo 2"])
        assert type(raised.value) is avrusb.Error
        assert 'unknown command "batch"' in raised.value.message
        assert board.servo(3) == servo(3)
    assert old.lines_carried() == ["servo 3"]


def test_written_and_read_at_once(tmp_path, monkeypatch):
    """A serve that answers while it still reads: megabytes both ways, with
    no pipe between them left full."""
    monkeypatch.setattr(avrusb._session, "_ANSWER_SLACK_S", 60.0)
    eager = StandIn(tmp_path, "eager")
    lines = [f"servo {i % 101}  # {'y' * 3000}" for i in range(3000)]
    with eager.board() as board:
        assert board.run(lines) == [servo(i % 101) for i in range(3000)]
    assert len(eager.lines_carried()) == 3000


def test_interrupted_while_written(tmp_path, monkeypatch):
    """Ctrl-C while serve has part of a batch: the session is closed (serve
    would take the next line for one of the batch), serve is ended."""
    monkeypatch.setattr(avrusb._session, "_ANSWER_SLACK_S", 60.0)
    monkeypatch.setattr(avrusb._session, "_KILL_GRACE_S", 0.2)
    stuck = StandIn(tmp_path, "stuck")
    board = stuck.board()

    with interrupted_when(stuck.stuck.exists), pytest.raises(KeyboardInterrupt):
        board.run([f"servo 1  # {'z' * 1000}"] * 1000)  # more than a pipe holds
    assert board.closed and board.returncode == -signal.SIGTERM
    with pytest.raises(avrusb.Error, match="closed"):
        board.servo(1)


# Against the real serve on the simulated board.
def test_run_on_the_wire(sim):
    lines = ["mode half", "turn right --rpm 30", "servo 50", "outputs A+ B-",
             "speed --rpm 7 --steps 10 --mode half", "wait 0", "", "# done", "send 200 65535",
             "echo --count 2 --seed 7", "stop"]
    with sim.board("--reply", "2a") as board:
        assert board.run(lines) == [
            None, avrusb.Motion(416, 30.0481), 2250, avrusb.Outputs(9, ("A+", "B-")),
            avrusb.Motion(8571, 7.00035), None, None, None, 42, avrusb.EchoResult(2, 7, 2, 0, 0),
            None]
    assert sim.requests() == START + [
        "request 4 (stepping mode) value 1", "request 5 (direction) value 0 (right)",
        "request 6 (step period) value 416", "request 9 (servo value) value 2250",
        "request 1 (output pattern) value 9 (A+ B-)", "request 200 value 65535",
        "request 0 (echo) value 57333", "request 0 (echo) value 57923",
        "request 6 (step period) value 0"] + END


def test_run_stops_at_the_first_failure_on_the_wire(sim):
    with sim.board("--fail") as board:
        with pytest.raises(avrusb.TransferFailed) as raised:
            board.run(["speed --rpm 30", "servo 1", "servo 2"])
        assert (raised.value.index, raised.value.line) == (1, "servo 1")
        assert raised.value.results == [avrusb.Motion(416, 30.0481)]
        assert raised.value.message.startswith("lines[1] ('servo 1'): ")
    assert sim.requests() == START + ["request 9 (servo value) value 1515"] + END


def test_run_with_a_usage_error_sends_nothing(sim):
    with sim.board() as board:
        with pytest.raises(avrusb.UsageError) as raised:
            board.run(["servo 1", "servo 101", "stop"])
        assert (raised.value.index, raised.value.line) == (1, "servo 101")
        assert raised.value.message == ("lines[1] ('servo 101'): the servo position is a whole "
                                        "number from 0 to 100, not \"101\"")
    assert sim.requests() == START + END
