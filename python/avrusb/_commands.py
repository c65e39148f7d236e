"""The Board's calls: each checks its arguments' types and ranges, so that
a wrong one raises UsageError before anything is written, and writes the
command line of avrusb's own command."""

from __future__ import annotations

import os

from . import _limits  # avrusb's ranges, words and defaults, from its command table
from ._errors import Error, UsageError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Type

    from ._results import EchoResult, Motion, Outputs
    from ._session import Session



def whole(value: Any, what: str, low: int, high: int) -> int:
    # bool is an int to Python, never a number to the board.
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise UsageError(f"{what} is a whole number from {low} to {high}, "
                         f"not {value!r} ({type(value).__name__})")
    number: int = value.__index__()
    if not low <= number <= high:
        raise UsageError(f"{what} is a whole number from {low} to {high}, not {number}")
    return number


def word(value: Any, what: str, choices: Sequence[str]) -> str:
    if not isinstance(value, str) or value not in choices:
        listed = ", ".join(choices[:-1]) + " or " + choices[-1]
        raise UsageError(f"{what} is {listed}, not {value!r}")
    return value


def argument(value: Any, what: str) -> str:
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
    if not isinstance(value, str) or not value or "\0" in value:
        raise UsageError(f"{what} is a non-empty string, not {value!r}")
    return value


def program_words(program: object) -> List[str]:
    """The words that run avrusb: program checked, as a list."""
    if isinstance(program, (str, os.PathLike)):
        return [argument(program, "program")]
    if isinstance(program, (list, tuple)) and program:
        return [argument(word, "each word of program") for word in program]
    raise UsageError(f"program is a command (a string or a path) or a non-empty list of "
                     f"words, not {program!r}")


def field(reply: Dict[str, Any], name: str) -> Any:
    """A field of serve's answer, which a serve older than the module may
    lack."""
    if name not in reply:
        raise Error(f"avrusb serve's answer to {reply.get('command')!r} has no field {name!r}; "
                    f"is avrusb older than this module?", reply=reply)
    return reply[name]


def _motion(reply: Dict[str, Any]) -> Motion:
    from ._results import Motion
    return Motion(field(reply, "stepPeriod"), float(field(reply, "achievableSpeed")))


def _servo_value(reply: Dict[str, Any]) -> int:
    value: int = field(reply, "servoValue")
    return value


def _outputs(reply: Dict[str, Any]) -> Outputs:
    from ._results import Outputs
    return Outputs(field(reply, "pattern"), tuple(field(reply, "on")))


def _echo(reply: Dict[str, Any]) -> EchoResult:
    from ._results import EchoResult
    return EchoResult(*(field(reply, name) for name in
                        ("count", "seed", "iterations", "shortReplies", "failedTransfers")))


def _reply_byte(reply: Dict[str, Any]) -> Optional[int]:
    byte: Optional[int] = field(reply, "replyByte")
    return byte


# What a command's answer gives, by the command's name: the result of the
# Board's call, or of speed; None for the others.
_RESULTS: Dict[str, Callable[[Dict[str, Any]], Any]] = {
    "turn": _motion, "speed": _motion, "servo": _servo_value, "outputs": _outputs,
    "echo": _echo, "send": _reply_byte}

# serve takes at most this many lines in one batch.
_MAX_BATCH = 100000


def script_lines(lines: object) -> List[bytes]:
    """The lines of a script, as Board.run() takes them, checked and
    encoded; UsageError for what cannot be one line of serve's input."""
    if isinstance(lines, str):
        texts = lines.split("\n")
        if texts[-1] == "":
            texts.pop()
    elif isinstance(lines, (bytes, bytearray)) or not hasattr(lines, "__iter__"):
        raise UsageError(f"lines is a script's text or its lines (strings), not {lines!r}")
    else:
        texts = []
        for index, item in enumerate(lines):
            if not isinstance(item, str):
                raise UsageError(f"lines[{index}] is a string, not {item!r}")
            texts.append(item[:-1] if item.endswith("\n") else item)
    if len(texts) > _MAX_BATCH:
        raise UsageError(f"run() takes at most {_MAX_BATCH} lines at a time, not {len(texts)}")
    encoded = []
    for index, text in enumerate(texts):
        if "\n" in text:
            raise UsageError(f"lines[{index}] holds a line break: {text!r}")
        try:
            encoded.append(text.encode("utf-8"))
        except UnicodeEncodeError:
            raise UsageError(f"lines[{index}] is not text that UTF-8 can carry: {text!r}") from None
    return encoded


class Board:
    """One session with the board through an ``avrusb serve`` process.

    device:     None for the one device with the board's IDs that is the
                board; or "BUS:DEV" ("1:5") or a port path ("1-2.3"), which
                stays the same when the board is plugged into the same port
                again
    manufacturer, product:
                None, or only a device whose manufacturer (product) string
                is this text, exactly and whole, as list_boards() shows it;
                they tell apart several boards and combine with device
    timeout_ms: how long one vendor request may take, 1 to 600000
    program:    the avrusb to run, a name looked up in PATH or a path; or a
                list of words (a wrapper and then avrusb), after which the
                options and "serve" are put
    wait:       seconds (0 to 86400), from serve's start, for a board that
                is not plugged in yet: a call that needs the board waits for
                it until then (one that needs none is answered at once);
                None waits for none. Later, serve opens a board as soon as
                it is plugged in
    stop_at_end: True: however the session ends (close(), the Board
                collected or left at the interpreter's exit, serve stopped
                by a signal), serve stops the motor (request 6 with 0) and
                switches the outputs off (request 1 with 0) before it
                releases the board. False (the default) sends nothing at
                the end, as the dialogs do

    The process starts at once; the board is opened when it starts and
    stays open and claimed between commands. If there is no board, each
    command raises NoBoard until one is plugged in; if more than one device
    could be the board, SeveralBoards, and nothing is sent. A device that
    is another product with the board's IDs (the USBasp programmer) is never
    touched. Once it has opened a board, a Board stays with it: after the
    board is unplugged it takes back only that board (at its port, or the
    one device with its strings at another), never another device. A Board is a context
    manager: the ``with`` block's end calls close(). Its methods may be
    called from several threads; one command is carried out at a time.
    """

    def __init__(self, device: Optional[str] = None,
                 timeout_ms: int = _limits.BOARD_TIMEOUT_MS_DEFAULT,
                 program: str | os.PathLike[str] | Sequence[str] = "avrusb", *,
                 wait: Optional[int] = None, manufacturer: Optional[str] = None,
                 product: Optional[str] = None, stop_at_end: bool = False) -> None:
        self._session: Optional[Session] = None
        words = program_words(program)
        if device is not None:
            words += ["--device", argument(device, "device")]
        if manufacturer is not None:
            words += ["--manufacturer", argument(manufacturer, "manufacturer")]
        if product is not None:
            words += ["--product", argument(product, "product")]
        timeout_ms = whole(timeout_ms, "timeout_ms", *_limits.BOARD_TIMEOUT_MS)
        words += ["--timeout", str(timeout_ms)]
        wait_s = 0
        if wait is not None:
            wait_s = whole(wait, "wait", *_limits.BOARD_WAIT)
            words += ["--wait", str(wait_s)]
        if not isinstance(stop_at_end, bool):
            raise UsageError(f"stop_at_end is True or False, not {stop_at_end!r}")
        if stop_at_end:
            words.append("--stop-at-end")
        words.append("serve")
        from ._session import Session
        self._session = Session(words, timeout_ms, wait_s)

    # -- the session's life

    @property
    def pid(self) -> Optional[int]:
        """The process id of the serve process (of the program's first word)."""
        return self._session.pid if self._session else None

    @property
    def returncode(self) -> Optional[int]:
        """The serve process's exit status once it has ended, else None;
        minus the signal's number when a signal ended it."""
        return self._session.returncode if self._session else None

    @property
    def closed(self) -> bool:
        """True once close() was called or the serve process ended."""
        return self._session.closed if self._session else True

    def close(self) -> None:
        """End the session: serve's input ends, serve releases and closes
        the board and exits with status 0.

        A serve that does not end within a few seconds is killed, and Error
        says so; a serve that ended with another status raises that
        status's class. Calling close() again does nothing.
        """
        if self._session:
            self._session.close()

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: object) -> None:
        if exc_type is None:
            self.close()
            return
        # The block's own exception is the one to see.
        try:
            self.close()
        except Error:
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<avrusb.Board pid={self.pid} {state}>"

    # -- commands

    def mode(self, name: str) -> None:
        """Select the stepping mode: "full", "half" or "wave" (request 4)."""
        self._command(f"mode {word(name, 'the mode', _limits.MODE_NAME)}")

    def turn(self, direction: str, rpm: int, steps: int = _limits.TURN_STEPS_DEFAULT,
             mode: str = _limits.TURN_MODE_DEFAULT) -> Motion:
        """Turn the motor "left" or "right" at rpm (0 to 100) revolutions per
        minute with steps (0 to 100) steps per revolution (requests 5 and 6).

        mode ("full", "half", "wave") only chooses the base of the step
        period, as the dialog's mode choice does: mode() sends the mode.
        Returns the Motion: the step period sent and the achievable speed.
        """
        line = (f"turn {word(direction, 'the direction', _limits.TURN_DIRECTION)}"
                f" --rpm {whole(rpm, 'rpm', *_limits.TURN_RPM)}"
                f" --steps {whole(steps, 'steps', *_limits.TURN_STEPS)}"
                f" --mode {word(mode, 'mode', _limits.TURN_MODE)}")
        return _motion(self._command(line))

    def stop(self) -> None:
        """Stop the motor (request 6 with 0)."""
        self._command("stop")

    def servo(self, position: int) -> int:
        """Move the servo to the slider position (0 to 100) (request 9).

        Returns the value sent, 1500 + 15 * position.
        """
        return _servo_value(self._command(
            f"servo {whole(position, 'the servo position', *_limits.SERVO_POSITION)}"))

    def outputs(self, *names: str, pattern: Optional[int] = None) -> Outputs:
        """Switch on the outputs named ("A+", "A-", "B+", "B-", in any case),
        the others off; or set them all from pattern (0 to 15: 8 A+, 4 B+,
        2 A-, 1 B-) (request 1). No names and no pattern: all off.
        """
        if pattern is not None:
            if names:
                raise UsageError("outputs takes either names or pattern, not both")
            line = f"outputs --pattern {whole(pattern, 'pattern', *_limits.OUTPUTS_PATTERN)}"
        else:
            chosen: List[str] = []
            for name in names:
                upper = name.upper() if isinstance(name, str) else name
                word(upper, "an output", _limits.OUTPUTS_NAMES)
                if upper in chosen:
                    raise UsageError(f"output {upper} is named twice")
                chosen.append(upper)
            line = " ".join(["outputs"] + chosen)
        return _outputs(self._command(line))

    def echo(self, count: int = _limits.ECHO_COUNT_DEFAULT,
             seed: Optional[int] = None) -> EchoResult:
        """Run the echo test: count values (1 to 1000000) sent with request 0
        must come back; seed (0 to 4294967295) makes the values repeatable.

        Returns the EchoResult; raises EchoMismatch at the first value that
        comes back wrong.
        """
        line = f"echo --count {whole(count, 'count', *_limits.ECHO_COUNT)}"
        if seed is not None:
            line += f" --seed {whole(seed, 'seed', *_limits.ECHO_SEED)}"
        return _echo(self._command(line))

    def send(self, request: int, value: int) -> Optional[int]:
        """Send one raw vendor request (0 to 255) with value (0 to 65535).

        Returns the reply byte (0 to 255), or None when the reply was not
        exactly one byte.
        """
        line = (f"send {whole(request, 'the request', *_limits.SEND_REQUEST)}"
                f" {whole(value, 'the value', *_limits.SEND_VALUE)}")
        return _reply_byte(self._command(line))

    def run(self, lines: str | Iterable[str]) -> List[Any]:
        """Carry out a script's lines in one go, as ``avrusb run`` does, and
        return one result for each line.

        lines: the script's text, or its lines (a list of strings, an open
        file), in avrusb's words: "servo 50", "turn right --rpm 30",
        "wait 500", "# a comment"; at most 100000 lines. Every line is
        checked before anything is sent: a line that is not a command
        raises UsageError, and nothing of the script is carried out. Then
        all the lines are written at once and carried out in order, with
        no round trip between them.

        Each result is what the Board's call of that name returns: the
        value sent by servo, the Motion of turn (and of speed), the Outputs
        of outputs, the EchoResult of echo, the reply byte of send; None
        for mode, stop, wait, a blank line and a comment. The first line
        that fails raises its failure and the lines after it are skipped;
        the exception says which line failed: ``index`` (its place in
        lines, from 0), ``line`` (its text) and ``results`` (those of the
        lines before it).

        An interruption (Ctrl-C) while the lines are being written closes
        the session; once they are written, serve goes on with them, and
        the next call waits for their end.
        """
        encoded = script_lines(lines)
        if not encoded:
            return []
        session = self._open()
        texts = [line.decode("utf-8") for line in encoded]
        answers = session.batch(encoded)
        batch, replies = answers[0], answers[1:]
        failed = [(index, reply) for index, reply in enumerate(replies)
                  if reply.get("status") != 0 and _cause(reply) != "skipped"]
        results: List[Any] = []
        if batch.get("status") == 0:
            for index, reply in enumerate(replies):
                if failed and index == failed[0][0]:
                    break
                command = reply.get("command")
                build = _RESULTS.get(command) if isinstance(command, str) else None
                results.append(build(reply) if build else None)
        if failed:
            index, reply = failed[0]
            error = session.failure(reply, texts[index])
            assert error is not None
            raise _at_line(error, index, texts[index], results)
        error = session.failure(batch, f"batch {len(texts)}")
        if error is not None:
            raise error
        return results

    def _open(self) -> Session:
        if self._session is None:
            raise Error("the session with avrusb serve is closed")
        return self._session

    def _command(self, line: str) -> Dict[str, Any]:
        return self._open().command(line)


def _cause(reply: Dict[str, Any]) -> object:
    error = reply.get("error")
    return error.get("cause") if isinstance(error, dict) else None


def _at_line(error: Error, index: int, line: str, results: List[Any]) -> Error:
    """error, saying that it is that of lines[index] of a run()."""
    error.message = f"lines[{index}] ({line!r}): {error.message}"
    error.args = (error.message,)
    error.index, error.line, error.results = index, line, results
    return error


Board.__module__ = "avrusb"
