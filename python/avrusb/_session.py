"""The session with one ``avrusb serve`` process: its start, one line
written and its JSON answer read for each command, its end.

serve answers every line with one JSON object on one line that carries the
line's number; the session keeps the count and takes the answer of its own
line. The modules that only a running session needs are imported by it, so
that ``import avrusb`` stays cheap."""

from __future__ import annotations

import _thread
import os
import time

from . import _limits
from ._errors import Error, error_for, in_python_words, is_status

TYPE_CHECKING = False
if TYPE_CHECKING:
    import signal as _signals
    from typing import Any, Callable, Dict, List, Optional
else:
    try:
        # The signals' numbers from the module under signal, whose import
        # (enum) takes longer than all the rest of a session's start.
        import _signal as _signals
    except ImportError:
        import signal as _signals

# How long serve may take beyond its own time-outs: starting and opening
# the board, answering a line, ending at the end of its input.
_START_SLACK_S = 10.0
_ANSWER_SLACK_S = 10.0
_CLOSE_GRACE_S = 5.0
_KILL_GRACE_S = 2.0
# How long the last words on standard error are awaited once the child has
# ended: a grandchild that keeps the pipe open must not hold the caller.
_STDERR_GRACE_S = 2.0
# Kept of the child's standard error for the messages, and the longest
# answer line read before serve is taken to be broken.
_STDERR_KEPT = 16384
_LONGEST_ANSWER = 1 << 20
_CHUNK = 65536

# The serve processes of this process's sessions that are open, for the
# text of Busy.
_open_pids: set[int] = set()


def signal_name(number: int) -> str:
    import signal  # only for a message
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


def without_prefix(said: str) -> str:
    """avrusb's message without the "avrusb: " that starts its lines."""
    return said[len("avrusb: "):] if said.startswith("avrusb: ") else said


class _Strict:
    """What CPython's JSON scanner takes of json's decoder: strict JSON
    (NaN and Infinity are none), Python's own numbers."""

    strict = True
    object_hook = None
    object_pairs_hook = None
    parse_int = int
    parse_float = float

    @staticmethod
    def parse_constant(name: str) -> None:
        raise ValueError(f"{name} is not JSON")


def _json_reader() -> Callable[[str], Any]:
    # The scanner in C that json.loads() uses, without json itself, which
    # imports re: the whole import would take as long as serve's start.
    # It is CPython's private module: one that is missing, takes other
    # arguments or reads a line otherwise gives way to json itself.
    try:
        from _json import make_scanner
        context: Any = _Strict()
        scan = make_scanner(context)
        if scan('{"line": 1, "ok": [true, null, 2.5]}', 0) != (
                {"line": 1, "ok": [True, None, 2.5]}, 36):
            raise TypeError("another scanner")
    except (ImportError, AttributeError, TypeError, ValueError, StopIteration):
        import json
        return json.loads

    def read(text: str) -> Any:
        try:
            value, end = scan(text, 0)
        except StopIteration:
            raise ValueError("not a JSON value") from None
        if end != len(text):
            raise ValueError("more than one JSON value")
        return value
    return read


_read_json: Optional[Callable[[str], Any]] = None


def read_json(text: str) -> Any:
    """The JSON value that is the whole of text; ValueError when it is
    none."""
    global _read_json
    if _read_json is None:
        _read_json = _json_reader()
    return _read_json(text)


def _child_side(fd: int) -> int:
    # A descriptor that goes to the child is moved above 2 when the caller's
    # own 0 to 2 were closed: a spawn action that dup2()s a descriptor onto
    # itself keeps its close-on-exec flag in C libraries older than
    # POSIX.1-2017, and none of the child's ends can then be overwritten by
    # the dup2() of another.
    if fd > 2:
        return fd
    import fcntl
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 3)
    os.close(fd)
    return moved


class Child:
    """A child process with its standard output and error on pipes, and
    its standard input on a pipe (``stdin``) or /dev/null.

    Started with posix_spawn(): the caller's descriptors stay out of it
    (Python opens every descriptor close-on-exec), and the signals that
    Python ignores (SIGPIPE, SIGXFSZ) are back to their default in it. With
    session, it runs in a session (and process group) of its own, so that a
    Ctrl-C at the terminal reaches the caller only.
    """

    def __init__(self, words: List[str], *, session: bool) -> None:
        import select
        self.pid = -1
        self.returncode: Optional[int] = None
        self.stdin = self.stdout = self.stderr = self.pidfd = -1
        self.said = bytearray()
        self.poller = select.poll()
        given: List[int] = []  # the child's ends, closed here once it has them
        try:
            if session:
                read_end, self.stdin = os.pipe()
                given.append(_child_side(read_end))
            else:
                given.append(_child_side(os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)))
            self.stdout, write_end = os.pipe()
            given.append(_child_side(write_end))
            self.stderr, write_end = os.pipe()
            given.append(_child_side(write_end))
            actions = [(os.POSIX_SPAWN_DUP2, fd, target) for target, fd in enumerate(given)]
            restored = [getattr(_signals, name) for name in ("SIGPIPE", "SIGXFSZ")
                        if hasattr(_signals, name)]
            self.pid = os.posix_spawnp(words[0], words, os.environ, file_actions=actions,
                                       setsid=session, setsigdef=restored)
        except BaseException:
            self._close_pipes()
            raise
        finally:
            for fd in given:
                os.close(fd)
        try:
            if self.stdin >= 0:
                os.set_blocking(self.stdin, False)
            self.poller.register(self.stdout, select.POLLIN)
            self.poller.register(self.stderr, select.POLLIN)
            try:
                # Its end, as an event to wait for.
                self.pidfd = os.pidfd_open(self.pid)
            except (AttributeError, OSError):
                self.pidfd = -1
        except BaseException:
            self.stop()
            self._close_pipes()
            raise

    # Each descriptor is forgotten before it is closed: an interruption
    # (Ctrl-C) in between leaves it open, never to be closed a second time,
    # when its number may belong to something opened since.

    def _close_pipes(self) -> None:
        fds = (self.stdin, self.stdout, self.stderr)
        self.stdin = self.stdout = self.stderr = -1
        for fd in fds:
            if fd >= 0:
                os.close(fd)

    @property
    def running(self) -> bool:
        return self.returncode is None

    def close_stdin(self) -> None:
        fd, self.stdin = self.stdin, -1
        if fd >= 0:
            os.close(fd)

    def close_stdout(self) -> None:
        fd, self.stdout = self.stdout, -1
        if fd >= 0:
            self.poller.unregister(fd)
            os.close(fd)

    def close_stderr(self) -> None:
        fd, self.stderr = self.stderr, -1
        if fd >= 0:
            self.poller.unregister(fd)
            os.close(fd)

    def keep_stderr(self) -> bool:
        """Reads what standard error holds now; False at its end."""
        try:
            chunk = os.read(self.stderr, _CHUNK)
        except BlockingIOError:
            return True
        if not chunk:
            self.close_stderr()
            return False
        self.said += chunk
        del self.said[:-_STDERR_KEPT]
        return True

    def said_text(self) -> str:
        return self.said.decode("utf-8", errors="replace").strip()

    def reap(self) -> bool:
        """True once the child has ended, its status taken."""
        if self.returncode is not None:
            return True
        try:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            # Reaped elsewhere (SIGCHLD ignored): its status is lost.
            pid, status = self.pid, 0
        if pid == 0:
            return False
        self.returncode = os.waitstatus_to_exitcode(status) if status else 0
        pidfd, self.pidfd = self.pidfd, -1
        if pidfd >= 0:
            os.close(pidfd)
        _open_pids.discard(self.pid)
        return True

    def wait(self, seconds: float) -> bool:
        """Waits up to seconds for the child's end, reading (and dropping)
        its output meanwhile so that it never blocks on a full pipe; True
        once it has ended."""
        import select
        deadline = time.monotonic() + seconds
        # The child's end closes the pidfd (reap()): it is taken out of the
        # poller by its number, as it was put in.
        watched = self.pidfd
        if watched >= 0:
            self.poller.register(watched, select.POLLIN)
        try:
            pause = 0.001
            while not self.reap():
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                # Without a pidfd the end shows only to waitpid(): look
                # again after a growing pause.
                timeout = remaining if self.pidfd >= 0 else min(remaining, pause)
                pause = min(pause * 2, 0.05)
                for fd, _ in self.poller.poll(timeout * 1000):
                    if fd == self.stdout:
                        try:
                            if not os.read(self.stdout, _CHUNK):
                                self.close_stdout()
                        except BlockingIOError:
                            pass
                    elif fd == self.stderr:
                        self.keep_stderr()
            return True
        finally:
            if watched >= 0:
                self.poller.unregister(watched)

    def finish_stderr(self) -> None:
        """Reads standard error to its end, or for a short time when
        something else still holds it."""
        deadline = time.monotonic() + _STDERR_GRACE_S
        self.close_stdout()
        while self.stderr >= 0:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not self.poller.poll(remaining * 1000):
                break
            self.keep_stderr()

    def end(self, grace_s: float) -> bool:
        """Ends the child: its input closed, grace_s seconds for it to end
        by itself, then SIGTERM and at last SIGKILL. False when it had to
        be stopped."""
        self.close_stdin()
        by_itself = self.wait(grace_s)
        if not by_itself:
            self.stop()
        self.release()
        return by_itself

    def stop(self) -> None:
        """SIGTERM, and SIGKILL if that does not end it; then reaped."""
        if self.reap():
            return
        os.kill(self.pid, _signals.SIGTERM)
        if not self.wait(_KILL_GRACE_S):
            os.kill(self.pid, _signals.SIGKILL)
            while not self.wait(_KILL_GRACE_S):
                pass

    def release(self) -> None:
        """Closes the pipes once the child has ended, its last words kept."""
        self.close_stdin()
        self.finish_stderr()
        self.close_stderr()


def _abandoned(child: Child) -> None:
    """The end of a session whose Board was collected, or is left at the
    interpreter's exit, without close(): serve ends at the end of its input
    and so releases the board. Nothing for a serve that has been ended
    (only its pipes, if that end was interrupted)."""
    if not child.running:
        child.release()
        return
    import warnings
    warnings.warn(f"unclosed avrusb.Board (serve pid {child.pid}): its avrusb serve is ended",
                  ResourceWarning)
    child.end(_CLOSE_GRACE_S)


class Session:
    """One ``avrusb serve`` process started with words, and the lines
    written to it.

    One call at a time: a call from another thread waits for its turn; a
    call made while one is in progress on the same thread (from a signal
    handler) raises Error at once, since it would wait for itself.
    """

    def __init__(self, words: List[str], timeout_ms: int, wait_s: int) -> None:
        self._timeout_ms = timeout_ms
        # With wait=, serve holds a line that needs the board until one comes,
        # answering those before it meanwhile: up to that long more.
        self._wait_s = wait_s
        self._lock = _thread.allocate_lock()
        self._calls: Dict[int, str] = {}  # thread → the call it makes
        self._line = 0
        self._answers = bytearray()
        self._batches = False  # serve's batch mode seen
        self._closed = True
        self._child: Optional[Child] = None
        try:
            child = Child(words, session=True)
        except OSError as e:
            raise Error(f"cannot run {words[0]}: {e.strerror or e}", status=1) from e
        try:
            self._child = child
            self._closed = False
            _open_pids.add(child.pid)
            # Imported while serve starts. The finalizer holds the child,
            # never the session: an unclosed session is still collected,
            # and the finalizer then ends serve.
            import weakref
            weakref.finalize(self, _abandoned, child)
            # A blank line is answered without touching the board: the
            # answer shows that serve runs and speaks its protocol.
            self._turn("Board()", lambda: self._exchange("", _START_SLACK_S + wait_s))
        except BaseException:
            # Interrupted (Ctrl-C while serve waits for a board) or failed:
            # no serve is left behind.
            self._shut()
            raise

    # -- the session's life

    @property
    def pid(self) -> Optional[int]:
        return self._child.pid if self._child else None

    @property
    def returncode(self) -> Optional[int]:
        return self._child.returncode if self._child else None

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        self._turn("close()", self._close)

    def _close(self) -> None:
        child = self._child
        if self._closed or child is None:
            return
        self._over()
        if not child.end(_CLOSE_GRACE_S):
            raise Error(f"avrusb serve did not end at the end of its input within "
                        f"{_CLOSE_GRACE_S:g} s, and was killed{self._last_words()}")
        if child.returncode != 0:
            raise self._ended_error()

    def _over(self) -> None:
        """The session is closed. The finalizer stays: if ending serve is
        interrupted, it ends serve later."""
        self._closed = True

    def _shut(self) -> None:
        """Stops serve at once, whatever it is doing."""
        self._over()
        if self._child is not None:
            self._child.stop()
            self._child.release()

    # -- one call at a time

    def _turn(self, call: str, work: Callable[[], Any]) -> Any:
        me = _thread.get_ident()
        current = self._calls.get(me)
        if current is not None:
            raise Error(f"{call} was called while {current} is still in progress on the same "
                        f"thread (from a signal handler?), and cannot wait for a call that waits "
                        f"for it; make it after {current} has returned")
        self._calls[me] = call
        try:
            with self._lock:
                return work()
        finally:
            # After the lock's release: a signal handler in between finds
            # the call still here and is refused, instead of waiting for a
            # lock that this thread holds.
            del self._calls[me]

    # -- the protocol

    def answer_seconds(self, line: str) -> float:
        """How long serve may take to answer line: each vendor request of
        its command its whole time-out, its pause, the wait for a board
        (wait=) when it needs one, and the margin."""
        words = line.split("#", 1)[0].split()
        transfers, pause_ms = 1, 0
        if not words or words[0] in ("speed", "wait"):
            transfers = 0
            if words[1:2] and words[0] == "wait" and words[1].isdigit():
                pause_ms = int(words[1])
        elif words[0] == "turn":
            transfers = 2  # the direction, the step period
        elif words[0] == "echo":
            transfers = _limits.ECHO_COUNT_DEFAULT
            for at, word in enumerate(words):
                count = (words[at + 1:at + 2] if word == "--count" else
                         [word[8:]] if word.startswith("--count=") else [])
                if count and count[0].isdigit():
                    transfers = int(count[0])
        waits_s = self._wait_s if transfers else 0
        return (transfers * self._timeout_ms + pause_ms) / 1000 + waits_s + _ANSWER_SLACK_S

    def command(self, line: str) -> Dict[str, Any]:
        """serve's answer to line; a failure raises its class."""
        answer_s = self.answer_seconds(line)
        reply: Dict[str, Any] = self._turn(line.split(" ", 1)[0] + "()",
                                           lambda: self._exchange(line, answer_s))
        failure = self.failure(reply, line)
        if failure is not None:
            raise failure
        return reply

    def failure(self, reply: Dict[str, Any], line: str,
                script: bool = False) -> Optional[Error]:
        """The failure that serve's answer to line reports, or None. With
        script, line is the caller's own (Board.run()): a line refused as
        a usage error keeps avrusb's words, which are those of the line."""
        status = reply.get("status")
        if status == 0:
            return None
        error = reply.get("error")
        message = error.get("message") if isinstance(error, dict) else None
        if isinstance(message, str):
            # The session's line numbers mean nothing to the caller.
            head, colon, rest = message.partition(": ")
            if colon and head.startswith("line ") and head[5:].isdigit():
                message = rest
        else:
            message = f"avrusb serve answered {line!r} with status {status}"
        if not (script and status == 2):
            message = in_python_words(message)
        if status == 5:
            message = self._busy(message)
        return error_for(status if isinstance(status, int) else 1, message, reply)

    def _busy(self, said: str) -> str:
        # avrusb names the holders that avrusb can think of; from Python,
        # a Board of this very process may be one.
        place, is_busy, _ = said.partition(" is busy")
        if not is_busy:
            return said
        others = sorted(pid for pid in _open_pids if pid != self.pid)
        if others:
            held = ", ".join(str(pid) for pid in others)
            return (f"{place} is busy: another program (Ostrevan, Lumivor, another avrusb) "
                    f"has claimed it, or another avrusb.Board of this process that is still "
                    f"open (serve pid {held}); close() that Board first (or use it in a with "
                    f"block), close the other program, or pick another board with device=")
        return (f"{place} is busy: another program has claimed it (Ostrevan, Lumivor, another "
                f"avrusb, or an avrusb.Board of another Python program); close that program, "
                f"or pick another board with device=")

    def _exchange(self, line: str, answer_s: float) -> Dict[str, Any]:
        """Sends one line and reads its answer; closes the session when
        serve has ended, does not answer in time or breaks the protocol."""
        if self._closed:
            raise Error(f"the session with avrusb serve is closed{self._ended_how()}")
        # Counted before it is written: an interruption in between leaves
        # the count ahead of serve, which is caught, never behind it.
        self._line += 1
        number = self._line
        deadline = time.monotonic() + answer_s
        pending = bytearray(line.encode("utf-8") + b"\n")
        return self.answer(number, line, deadline, pending)

    def answer(self, number: int, sent: str, deadline: float,
               pending: bytearray) -> Dict[str, Any]:
        """serve's answer to line number, written by pending (what of it is
        still to be written)."""
        while True:
            text = self._next_line(deadline, sent, pending)
            try:
                reply = read_json(text.decode("utf-8", errors="replace"))
            except ValueError:
                reply = None
            answered = reply.get("line") if isinstance(reply, dict) else None
            if answered == number and isinstance(reply, dict):
                return reply
            # The answer to a line whose caller was interrupted (Ctrl-C)
            # before it came.
            if isinstance(answered, int) and 0 < answered < number:
                continue
            self._broken(f"avrusb serve answered line {number} ({sent!r}) with "
                         f"{text[:200].decode('utf-8', errors='replace')!r}, not the "
                         f"JSON object of that line")

    def batch(self, lines: List[bytes]) -> List[Dict[str, Any]]:
        """serve's answers to the batch of lines: that of the ``batch N``
        line, then one for each line, in order, each awaited from the one
        before.

        serve reads the whole batch before it carries out any of it, and
        after a failure skips the rest: all is written at once, and read
        meanwhile, so that neither side waits for the other's pipe.
        """
        answers: List[Dict[str, Any]] = self._turn("run()", lambda: self._batch(lines))
        return answers

    def _batch(self, lines: List[bytes]) -> List[Dict[str, Any]]:
        if self._closed:
            raise Error(f"the session with avrusb serve is closed{self._ended_how()}")
        if not self._batches:
            self._probe()
        header = f"batch {len(lines)}"
        pending = bytearray(header.encode("ascii") + b"\n" + b"".join(line + b"\n"
                                                                      for line in lines))
        self._line += 1
        first = self._line
        self._line += len(lines)
        answers: List[Dict[str, Any]] = []
        try:
            answers.append(self.answer(first, header, time.monotonic() + _ANSWER_SLACK_S,
                                       pending))
            for number, line in enumerate(lines, start=first + 1):
                text = line.decode("utf-8")
                answers.append(self.answer(number, text,
                                           time.monotonic() + self.answer_seconds(text),
                                           pending))
        except BaseException:
            if pending and not self._closed:
                # serve holds part of the batch, and would take the next
                # call's line for one of it: the session ends.
                self._over()
                assert self._child is not None
                self._child.end(_KILL_GRACE_S)
            raise
        return answers

    def _probe(self) -> None:
        """Makes sure that serve has the batch mode: a serve without it
        would carry out a batch's lines one by one."""
        self._line += 2
        first = self._line - 1
        pending = bytearray(b"batch 1\n\n")
        deadline = time.monotonic() + _ANSWER_SLACK_S
        reply = self.answer(first, "batch 1", deadline, pending)
        self.answer(first + 1, "", deadline, pending)
        if reply.get("command") != "batch" or reply.get("status") != 0:
            error = reply.get("error")
            said = error.get("message") if isinstance(error, dict) else None
            raise Error(f"this avrusb serve has no batch mode, which Board.run() needs (it "
                        f"answered 'batch 1' with {said or reply!r}); update avrusb",
                        reply=reply)
        self._batches = True

    def _next_line(self, deadline: float, sent: str, pending: bytearray) -> bytes:
        """The next line of serve's output, without its newline; writes
        pending meanwhile, as serve reads it."""
        import select
        child = self._child
        assert child is not None
        while True:
            newline = self._answers.find(b"\n")
            if newline >= 0:
                text = bytes(self._answers[:newline])
                del self._answers[:newline + 1]
                return text
            if len(self._answers) > _LONGEST_ANSWER:
                self._broken(f"avrusb serve sent more than {_LONGEST_ANSWER} bytes "
                             f"without ending the line")
            if pending:
                try:
                    del pending[:os.write(child.stdin, pending[:_CHUNK])]
                    # The answer's time starts once the line is written.
                    deadline = max(deadline, time.monotonic() + _ANSWER_SLACK_S)
                except BlockingIOError:
                    pass
                except BrokenPipeError:
                    self._lost()
                if pending:
                    child.poller.register(child.stdin, select.POLLOUT)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                self._over()
                child.stop()
                child.release()
                raise Error(f"avrusb serve did not answer {sent!r} in time and was "
                            f"stopped{self._last_words()}")
            try:
                ready = child.poller.poll(remaining * 1000)
            finally:
                if pending:
                    child.poller.unregister(child.stdin)
            for fd, events in ready:
                if fd == child.stdout:
                    chunk = os.read(child.stdout, _CHUNK)
                    if not chunk:
                        self._lost()
                    self._answers += chunk
                elif fd == child.stderr:
                    child.keep_stderr()
                elif fd == child.stdin and events & (select.POLLERR | select.POLLHUP):
                    self._lost()

    def _lost(self) -> None:
        """serve has gone: its output ended or its input is closed."""
        assert self._child is not None
        self._over()
        self._child.end(_KILL_GRACE_S)
        raise self._ended_error()

    def _broken(self, message: str) -> None:
        assert self._child is not None
        self._over()
        self._child.stop()
        self._child.release()
        raise Error(message + self._last_words())

    def _last_words(self) -> str:
        text = self._child.said_text() if self._child else ""
        return f"; it said: {text}" if text else ""

    def _ended_how(self) -> str:
        status = self.returncode
        if status is None:
            return ""
        if status < 0:
            return f" (avrusb serve was ended by {signal_name(-status)})"
        return f" (avrusb serve ended with status {status})"

    def _ended_error(self) -> Error:
        status = self.returncode
        if status is not None and status > 0:
            # avrusb's own failure: its message is the last line it wrote,
            # without its "avrusb: ".
            said = self._child.said_text() if self._child else ""
            lines = [line for line in said.splitlines() if line.strip()]
            last = without_prefix(lines[-1] if lines else "")
            if last and is_status(status):
                return error_for(status, in_python_words(last))
            return error_for(status, f"avrusb serve ended with status {status}"
                             f"{self._last_words()}")
        how = (f"was ended by {signal_name(-status)}" if status is not None and status < 0
               else "ended")
        return Error(f"avrusb serve {how} before it answered line {self._line}"
                     f"{self._last_words()}")
