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

``avrusb.list_boards()`` lists the devices that carry the board's IDs.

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

A failed command leaves the session open: when the board comes back, the
next command opens it again. Only a ``serve`` process that ends or stops
answering closes the Board.
"""

import errno as _errno
import json
import operator
import os
import re
import select
import signal
import subprocess
import threading
import time
import warnings
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

# avrusb's ranges and words, from its command table.
from . import _limits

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
]


# How long serve may take beyond its own time-outs: starting and opening
# the board, answering a line, ending at the end of its input.
_START_SLACK_S = 10.0
_ANSWER_SLACK_S = 10.0
_CLOSE_GRACE_S = 5.0
_KILL_GRACE_S = 2.0
_STDERR_GRACE_S = 2.0
# Kept of serve's standard error for the messages, and the longest answer
# line read before serve is taken to be broken.
_STDERR_KEPT = 16384
_LONGEST_ANSWER = 1 << 20
_LIST_S = 60.0


def _document_fields(cls, **docs: str) -> None:
    # What pydoc shows for each field, instead of "Alias for field number N".
    for name, doc in docs.items():
        getattr(cls, name).__doc__ = doc


# ---------------------------------------------------------------- failures


class Error(Exception):
    """A failure of avrusb (exit status 1) and the base of every failure here.

    Also raised, with status 1, when the ``serve`` process cannot be
    started, ends, does not answer in time or answers something that is not
    its protocol.

    Attributes:
        message: what went wrong and what to do, as avrusb says it
        status:  avrusb's exit status for this failure (1 to 7)
        reply:   serve's answer as a dict, or None when there was none
    """

    status = 1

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


class EchoMismatch(Error):
    """The echo test got back a value it did not send (status 7).

    Attribute ``mismatch``: the Mismatch, or None when avrusb gave none.
    """

    status = 7

    def __init__(self, message: str, *, status: Optional[int] = None,
                 reply: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message, status=status, reply=reply)
        found = (reply or {}).get("mismatch")
        self.mismatch = None
        if isinstance(found, dict):
            self.mismatch = Mismatch(found.get("iteration"), found.get("sent"),
                                     found.get("received"), found.get("echoed"),
                                     found.get("failure"))


_ERRORS = {cls.status: cls for cls in
           (Error, UsageError, NoBoard, AccessRefused, Busy, TransferFailed, EchoMismatch)}


def _error(status: int, message: str, reply: Optional[Dict[str, Any]] = None) -> Error:
    cls = _ERRORS.get(status, Error)
    if cls is AccessRefused:
        node = ((reply or {}).get("error") or {}).get("node")
        return AccessRefused(message, status=status, reply=reply, node=node)
    return cls(message, status=status if status in _ERRORS else 1, reply=reply)


# ----------------------------------------------------------------- results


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

    count: int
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


_document_fields(
    BoardInfo,
    bus="the bus number",
    device="the device number on its bus",
    port=("the port path, ``1-2.3``, which stays when the board is plugged into the "
          "same port again; Board(device=...) takes it"),
    node="the device node, ``/dev/bus/usb/001/005``",
    access="ok, refused, busy, gone or failed",
    errno="the error behind the access (``EACCES``), or None",
    manufacturer="the string descriptor, or None when it was not read",
    product="the string descriptor, or None when it was not read",
    chosen="True for the board that the programs, and a Board without a device, take",
)


# --------------------------------------------------------------- arguments


def _whole(value: Any, what: str, low: int, high: int) -> int:
    # bool is an int to Python, never a number to the board.
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise UsageError(f"{what} is a whole number from {low} to {high}, "
                         f"not {value!r} ({type(value).__name__})")
    number = operator.index(value)
    if not low <= number <= high:
        raise UsageError(f"{what} is a whole number from {low} to {high}, not {number}")
    return number


def _word(value: Any, what: str, choices: Sequence[str]) -> str:
    if not isinstance(value, str) or value not in choices:
        listed = ", ".join(choices[:-1]) + " or " + choices[-1]
        raise UsageError(f"{what} is {listed}, not {value!r}")
    return value


def _argument(value: Any, what: str) -> str:
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
    if not isinstance(value, str) or not value or "\0" in value:
        raise UsageError(f"{what} is a non-empty string, not {value!r}")
    return value


def _program(program: Any) -> List[str]:
    if isinstance(program, (str, os.PathLike)):
        return [_argument(program, "program")]
    if isinstance(program, (list, tuple)) and program:
        return [_argument(word, "each word of program") for word in program]
    raise UsageError(f"program is a command (a string or a path) or a non-empty list of "
                     f"words, not {program!r}")


def _field(reply: Dict[str, Any], name: str) -> Any:
    if name not in reply:
        raise Error(f"avrusb serve's answer to {reply.get('command')!r} has no field {name!r}; "
                    f"is avrusb older than this module?", reply=reply)
    return reply[name]


def _signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


# ------------------------------------------------------------------- board


class Board:
    """One session with the board through an ``avrusb serve`` process.

    device:     None for the first board that opens, as the dialogs take it;
                or "BUS:DEV" ("1:5") or a port path ("1-2.3"), which stays
                the same when the board is plugged into the same port again
    timeout_ms: how long one vendor request may take, 1 to 600000
    program:    the avrusb to run, a name looked up in PATH or a path; or a
                list of words (a wrapper and then avrusb), after which the
                options and "serve" are put
    wait:       seconds (0 to 86400) that serve waits at its start for a
                board that is not plugged in yet; None waits for none.
                Later, serve opens a board as soon as it is plugged in

    The process starts at once; the board is opened when it starts and
    stays open and claimed between commands. If there is no board, each
    command raises NoBoard until one is plugged in. A Board is a context
    manager: the ``with`` block's end calls close(). Its methods may be
    called from several threads; one command is carried out at a time.
    """

    def __init__(self, device: Optional[str] = None,
                 timeout_ms: int = _limits.BOARD_TIMEOUT_MS_DEFAULT,
                 program: Union[str, os.PathLike, Sequence[str]] = "avrusb", *,
                 wait: Optional[int] = None) -> None:
        self._process: Optional[subprocess.Popen] = None
        self._closed = True
        words = _program(program)
        if device is not None:
            words += ["--device", _argument(device, "device")]
        self._timeout_ms = _whole(timeout_ms, "timeout_ms", *_limits.BOARD_TIMEOUT_MS)
        words += ["--timeout", str(self._timeout_ms)]
        self._wait_s = 0
        if wait is not None:
            self._wait_s = _whole(wait, "wait", *_limits.BOARD_WAIT)
            words += ["--wait", str(self._wait_s)]
        words.append("serve")
        self._lock = threading.Lock()
        self._line = 0
        self._buffer = bytearray()
        self._stderr = bytearray()
        self._stderr_lock = threading.Lock()
        self._killed = False
        try:
            # A session of its own: Ctrl-C interrupts the caller, whose
            # close() then ends serve cleanly, at the end of its input.
            self._process = subprocess.Popen(words, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                             bufsize=0, close_fds=True, start_new_session=True)
        except OSError as e:
            raise Error(f"cannot run {words[0]}: {e.strerror or e}", status=1) from e
        self._closed = False
        self._stderr_reader = threading.Thread(target=self._keep_stderr, daemon=True,
                                               name=f"avrusb serve {self._process.pid} stderr")
        self._stderr_reader.start()
        self._poller = select.poll()
        self._poller.register(self._process.stdout.fileno(), select.POLLIN)
        # A blank line is answered without touching the board: the answer
        # shows that serve runs and speaks its protocol.
        with self._lock:
            self._exchange("", _START_SLACK_S + self._wait_s)

    # -- the session's life

    @property
    def pid(self) -> Optional[int]:
        """The process id of the serve process (of the program's first word)."""
        return self._process.pid if self._process else None

    @property
    def returncode(self) -> Optional[int]:
        """The serve process's exit status once it has ended, else None;
        minus the signal's number when a signal ended it."""
        return self._process.returncode if self._process else None

    @property
    def closed(self) -> bool:
        """True once close() was called or the serve process ended."""
        return self._closed

    def close(self) -> None:
        """End the session: serve's input ends, serve releases and closes
        the board and exits with status 0.

        A serve that does not end within a few seconds is killed, and Error
        says so; a serve that ended with another status raises that
        status's class. Calling close() again does nothing.
        """
        with self._lock:
            if self._closed:
                return
            self._closed = True
            self._end(_CLOSE_GRACE_S)
            status = self._process.returncode
            if self._killed:
                raise Error(f"avrusb serve did not end at the end of its input within "
                            f"{_CLOSE_GRACE_S:g} s, and was killed{self._last_words()}")
            if status != 0:
                raise self._ended_error()

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, exc_type, exc, tb) -> None:
        if exc_type is None:
            self.close()
            return
        # The block's own exception is the one to see.
        try:
            self.close()
        except Error:
            pass

    def __del__(self) -> None:
        process = getattr(self, "_process", None)
        if process is None or getattr(self, "_closed", True):
            return
        warnings.warn(f"{self!r} was not closed; its serve process is killed",
                      ResourceWarning, source=self)
        process.kill()
        process.wait()
        for pipe in (process.stdin, process.stdout):
            pipe.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<avrusb.Board pid={self.pid} {state}>"

    # -- commands

    def mode(self, name: str) -> None:
        """Select the stepping mode: "full", "half" or "wave" (request 4)."""
        self._command(f"mode {_word(name, 'the mode', _limits.MODE_NAME)}", 1)

    def turn(self, direction: str, rpm: int, steps: int = _limits.TURN_STEPS_DEFAULT,
             mode: str = _limits.TURN_MODE_DEFAULT) -> Motion:
        """Turn the motor "left" or "right" at rpm (0 to 100) revolutions per
        minute with steps (0 to 100) steps per revolution (requests 5 and 6).

        mode ("full", "half", "wave") only chooses the base of the step
        period, as the dialog's mode choice does: mode() sends the mode.
        Returns the Motion: the step period sent and the achievable speed.
        """
        line = (f"turn {_word(direction, 'the direction', _limits.TURN_DIRECTION)}"
                f" --rpm {_whole(rpm, 'rpm', *_limits.TURN_RPM)}"
                f" --steps {_whole(steps, 'steps', *_limits.TURN_STEPS)}"
                f" --mode {_word(mode, 'mode', _limits.TURN_MODE)}")
        reply = self._command(line, 2)
        return Motion(_field(reply, "stepPeriod"), float(_field(reply, "achievableSpeed")))

    def stop(self) -> None:
        """Stop the motor (request 6 with 0)."""
        self._command("stop", 1)

    def servo(self, position: int) -> int:
        """Move the servo to the slider position (0 to 100) (request 9).

        Returns the value sent, 1500 + 15 * position.
        """
        reply = self._command(f"servo {_whole(position, 'the servo position', *_limits.SERVO_POSITION)}", 1)
        return _field(reply, "servoValue")

    def outputs(self, *names: str, pattern: Optional[int] = None) -> Outputs:
        """Switch on the outputs named ("A+", "A-", "B+", "B-", in any case),
        the others off; or set them all from pattern (0 to 15: 8 A+, 4 B+,
        2 A-, 1 B-) (request 1). No names and no pattern: all off.
        """
        if pattern is not None:
            if names:
                raise UsageError("outputs takes either names or pattern, not both")
            line = f"outputs --pattern {_whole(pattern, 'pattern', *_limits.OUTPUTS_PATTERN)}"
        else:
            chosen = []
            for name in names:
                upper = name.upper() if isinstance(name, str) else name
                _word(upper, "an output", _limits.OUTPUTS_NAMES)
                if upper in chosen:
                    raise UsageError(f"output {upper} is named twice")
                chosen.append(upper)
            line = " ".join(["outputs"] + chosen)
        reply = self._command(line, 1)
        return Outputs(_field(reply, "pattern"), tuple(_field(reply, "on")))

    def echo(self, count: int = _limits.ECHO_COUNT_DEFAULT,
             seed: Optional[int] = None) -> EchoResult:
        """Run the echo test: count values (1 to 1000000) sent with request 0
        must come back; seed (0 to 4294967295) makes the values repeatable.

        Returns the EchoResult; raises EchoMismatch at the first value that
        comes back wrong.
        """
        line = f"echo --count {_whole(count, 'count', *_limits.ECHO_COUNT)}"
        if seed is not None:
            line += f" --seed {_whole(seed, 'seed', *_limits.ECHO_SEED)}"
        reply = self._command(line, count)
        return EchoResult(*(_field(reply, name) for name in
                            ("count", "seed", "iterations", "shortReplies", "failedTransfers")))

    def send(self, request: int, value: int) -> Optional[int]:
        """Send one raw vendor request (0 to 255) with value (0 to 65535).

        Returns the reply byte (0 to 255), or None when the reply was not
        exactly one byte.
        """
        line = (f"send {_whole(request, 'the request', *_limits.SEND_REQUEST)}"
                f" {_whole(value, 'the value', *_limits.SEND_VALUE)}")
        return _field(self._command(line, 1), "replyByte")

    # -- the protocol

    def _command(self, line: str, transfers: int) -> Dict[str, Any]:
        with self._lock:
            if self._closed:
                raise Error(f"the session with avrusb serve is closed{self._ended_how()}")
            # Every transfer may take its whole time-out.
            answer_s = transfers * self._timeout_ms / 1000 + _ANSWER_SLACK_S
            reply = self._exchange(line, answer_s)
        status = reply.get("status")
        if status == 0:
            return reply
        error = reply.get("error") or {}
        message = error.get("message") if isinstance(error, dict) else None
        if isinstance(message, str):
            # The session's line numbers mean nothing to the caller.
            message = re.sub(r"^line [0-9]+: ", "", message)
        raise _error(status if isinstance(status, int) else 1,
                     message or f"avrusb serve answered {line!r} with status {status}", reply)

    def _exchange(self, line: str, answer_s: float) -> Dict[str, Any]:
        """Sends one line and reads its answer; closes the session when
        serve has ended, does not answer in time or breaks the protocol."""
        self._line += 1
        try:
            os.write(self._process.stdin.fileno(), line.encode("ascii") + b"\n")
        except BrokenPipeError:
            self._lost()
        deadline = time.monotonic() + answer_s
        while True:
            text = self._read_line(deadline, line)
            try:
                reply = json.loads(text.decode("utf-8", errors="replace"))
            except ValueError:
                reply = None
            answered = reply.get("line") if isinstance(reply, dict) else None
            if answered == self._line:
                return reply
            # The answer to a command whose caller was interrupted (Ctrl-C)
            # before it came.
            if isinstance(answered, int) and 0 < answered < self._line:
                continue
            self._broken(f"avrusb serve answered line {self._line} ({line!r}) with "
                         f"{text[:200].decode('utf-8', errors='replace')!r}, not the "
                         f"JSON object of that line")

    def _read_line(self, deadline: float, sent: str) -> bytes:
        fd = self._process.stdout.fileno()
        while True:
            newline = self._buffer.find(b"\n")
            if newline >= 0:
                text = bytes(self._buffer[:newline])
                del self._buffer[:newline + 1]
                return text
            if len(self._buffer) > _LONGEST_ANSWER:
                self._broken(f"avrusb serve sent more than {_LONGEST_ANSWER} bytes "
                             f"without ending the line")
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                self._closed = True
                self._stop()
                raise Error(f"avrusb serve did not answer {sent!r} in time and was "
                            f"stopped{self._last_words()}")
            try:
                if not self._poller.poll(remaining * 1000):
                    continue
                chunk = os.read(fd, 65536)
            except InterruptedError:
                continue
            if not chunk:
                self._lost()
            self._buffer += chunk

    def _lost(self) -> None:
        """serve has gone: its output ended or its input is closed."""
        self._closed = True
        self._end(_KILL_GRACE_S)
        raise self._ended_error()

    def _broken(self, message: str) -> None:
        self._closed = True
        self._stop()
        raise Error(message + self._last_words())

    def _end(self, grace_s: float) -> None:
        """Ends serve's input and waits grace_s seconds for serve to end,
        then stops it."""
        try:
            self._process.stdin.close()
        except OSError:
            pass
        try:
            self._process.wait(grace_s)
        except subprocess.TimeoutExpired:
            self._stop()
        self._release()

    def _stop(self) -> None:
        """Stops a serve that is not to be waited for: SIGTERM, and SIGKILL
        if that does not end it."""
        process = self._process
        if process.poll() is None:
            self._killed = True
            process.terminate()
            try:
                process.wait(_KILL_GRACE_S)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self._release()

    def _release(self) -> None:
        for pipe in (self._process.stdin, self._process.stdout):
            try:
                pipe.close()
            except OSError:
                pass
        # The reader ends with the last writer of standard error; a
        # grandchild that keeps it open must not hold the caller.
        self._stderr_reader.join(_STDERR_GRACE_S)

    def _keep_stderr(self) -> None:
        fd = self._process.stderr.fileno()
        while True:
            try:
                chunk = os.read(fd, 4096)
            except InterruptedError:
                continue
            except OSError as e:
                if e.errno == _errno.EINTR:
                    continue
                break
            if not chunk:
                break
            with self._stderr_lock:
                self._stderr += chunk
                del self._stderr[:-_STDERR_KEPT]
        self._process.stderr.close()

    def _stderr_text(self) -> str:
        with self._stderr_lock:
            return self._stderr.decode("utf-8", errors="replace").strip()

    def _last_words(self) -> str:
        text = self._stderr_text()
        return f"; it said: {text}" if text else ""

    def _ended_how(self) -> str:
        status = self.returncode
        if status is None:
            return ""
        if status < 0:
            return f" (avrusb serve was ended by {_signal_name(-status)})"
        return f" (avrusb serve ended with status {status})"

    def _ended_error(self) -> Error:
        status = self._process.returncode
        if status is not None and status > 0:
            # avrusb's own failure: its message is the last line it wrote,
            # without its "avrusb: ".
            lines = [l for l in self._stderr_text().splitlines() if l.strip()]
            said = lines[-1] if lines else ""
            said = said[len("avrusb: "):] if said.startswith("avrusb: ") else said
            if said and status in _ERRORS:
                return _error(status, said)
            return _error(status, f"avrusb serve ended with status {status}"
                          f"{self._last_words()}")
        how = (f"was ended by {_signal_name(-status)}" if status is not None and status < 0
               else "ended")
        return Error(f"avrusb serve {how} before it answered line {self._line}"
                     f"{self._last_words()}")


# ------------------------------------------------------------------ listing


def list_boards(program: Union[str, os.PathLike, Sequence[str]] = "avrusb") -> List[BoardInfo]:
    """Every device with the board's IDs (``avrusb --json list``), in the
    order in which the programs look at them; ``chosen`` marks the one they
    take. An empty list when none is plugged in.

    Returns the list whatever the boards' access: a refused or busy board is
    listed with its access. Raises Error when avrusb cannot be run or cannot
    list.
    """
    words = _program(program) + ["--json", "list"]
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
        raise _error(status, last[len("avrusb: "):] if last.startswith("avrusb: ") else last)
    return [BoardInfo(d.get("bus"), d.get("device"), d.get("port"), d.get("node"),
                      d.get("access"), d.get("errno"), d.get("manufacturer"),
                      d.get("product"), bool(d.get("chosen")))
            for d in reply["devices"]]
