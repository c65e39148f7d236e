"""The session with one ``avrusb serve`` process: its start, one line
written and its JSON answer read for each command, its end.

serve answers every line with one JSON object on one line that carries the
line's number; the session keeps the count and takes the answer of its own
line."""

import errno as _errno
import json
import os
import re
import select
import signal
import subprocess
import threading
import time
from typing import Any, Dict, List, Optional

from ._errors import Error, error_for, is_status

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


def signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


def without_prefix(said: str) -> str:
    """avrusb's message without the "avrusb: " that starts its lines."""
    return said[len("avrusb: "):] if said.startswith("avrusb: ") else said


class Session:
    """One ``avrusb serve`` process started with words, and the lines
    written to it. Not safe for threads by itself: the caller holds lock
    around every call."""

    def __init__(self, words: List[str], timeout_ms: int, wait_s: int) -> None:
        self._process: Optional[subprocess.Popen] = None
        self._closed = True
        self._timeout_ms = timeout_ms
        self.lock = threading.Lock()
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
        with self.lock:
            self._exchange("", _START_SLACK_S + wait_s)

    # -- the session's life

    @property
    def pid(self) -> Optional[int]:
        return self._process.pid if self._process else None

    @property
    def returncode(self) -> Optional[int]:
        return self._process.returncode if self._process else None

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        with self.lock:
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

    def abandon(self) -> bool:
        """Kills a serve that was never closed; True if there was one."""
        process = self._process
        if process is None or self._closed:
            return False
        process.kill()
        process.wait()
        for pipe in (process.stdin, process.stdout):
            pipe.close()
        return True

    # -- the protocol

    def command(self, line: str, transfers: int) -> Dict[str, Any]:
        """serve's answer to line, whose command makes up to transfers
        vendor requests; a failure raises its class."""
        with self.lock:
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
        raise error_for(status if isinstance(status, int) else 1,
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
            return f" (avrusb serve was ended by {signal_name(-status)})"
        return f" (avrusb serve ended with status {status})"

    def _ended_error(self) -> Error:
        status = self._process.returncode
        if status is not None and status > 0:
            # avrusb's own failure: its message is the last line it wrote,
            # without its "avrusb: ".
            lines = [l for l in self._stderr_text().splitlines() if l.strip()]
            said = without_prefix(lines[-1] if lines else "")
            if said and is_status(status):
                return error_for(status, said)
            return error_for(status, f"avrusb serve ended with status {status}"
                             f"{self._last_words()}")
        how = (f"was ended by {signal_name(-status)}" if status is not None and status < 0
               else "ended")
        return Error(f"avrusb serve {how} before it answered line {self._line}"
                     f"{self._last_words()}")
