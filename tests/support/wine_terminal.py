# SPDX-License-Identifier: MIT
# Runs a program under wine on a new pseudo terminal: wine gives a Windows
# program a console only when it starts on a terminal, and the test runs
# have none. The run types the keys it is given once what the console has
# drawn is ready for them, gathers what the console draws, and is over when
# the program is (wine's own processes may hold the terminal open for
# seconds after it), not when the terminal closes.
import os
import select
import struct
import time
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Sequence

try:
    import fcntl
    import pty
    import termios
except ImportError:  # pragma: no cover - a POSIX host runs this
    fcntl = pty = termios = None

# The console is the size of the screen programs' screens.
ROWS, COLUMNS = 25, 80
DEADLINE_SECONDS = 120
# Once the program has ended, what wine still writes for it on the terminal
# comes before a pause this long.
SETTLE_SECONDS = 0.5
# Keys typed at once after the screen shows a prompt may reach the console
# before the program reads them: a pause before them and between them.
PAUSE_BEFORE_KEYS = 0.3
PAUSE_BETWEEN_KEYS = 0.1


@dataclass
class Step:
    """Keys to type once `ready(received, elapsed)` holds for what the
    terminal has received so far and the seconds since the start: `pause`
    seconds later, each key (a bytes) written on its own."""

    ready: Callable[[bytes, float], bool]
    keys: Sequence[bytes]
    pause: float = PAUSE_BEFORE_KEYS


@dataclass
class Finished:
    status: int  # the exit code, or minus the signal that ended the program
    received: bytes  # what the terminal received, as it came
    steps_left: List[Step] = field(default_factory=list)


def usable() -> bool:
    """Whether this host has the pseudo terminals the runs need."""
    return fcntl is not None


def run(command: Sequence[str], cwd: Optional[str] = None, steps: Sequence[Step] = (),
        output_path: Optional[str] = None, deadline_seconds: float = DEADLINE_SECONDS) -> Finished:
    """Runs `command` on a pseudo terminal of ROWS x COLUMNS in `cwd`, its
    standard output going to `output_path` when one is given (the keyboard
    stays the terminal's), typing the keys of `steps` in turn."""
    started = time.monotonic()
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            # The size first: wine's console takes it when it starts.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            if cwd is not None:
                os.chdir(cwd)
            if output_path is not None:
                output = os.open(output_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(output, 1)
            os.execvp(command[0], list(command))
        finally:
            os._exit(127)
    # With the output in a file, nothing more comes on the terminal for it.
    settle = 0.0 if output_path is not None else SETTLE_SECONDS
    deadline = started + deadline_seconds
    received = bytearray()
    pending = list(steps)
    ended_at = None
    status = 0
    while time.monotonic() < deadline:
        if pending and pending[0].ready(bytes(received), time.monotonic() - started):
            step = pending.pop(0)
            time.sleep(step.pause)
            for number, key in enumerate(step.keys):
                if number:
                    time.sleep(PAUSE_BETWEEN_KEYS)
                os.write(terminal, key)
        if ended_at is None:
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended:
                ended_at = time.monotonic()
        settled = ended_at is not None and time.monotonic() - ended_at >= settle
        data = _read(terminal, 0 if settled else 0.1)
        if data is None:
            break
        received += data
        if settled and not data:
            break
    if ended_at is None:
        status = _end(pid, deadline)
    os.close(terminal)
    return Finished(os.waitstatus_to_exitcode(status), bytes(received), pending)


def _read(terminal: int, wait: float) -> Optional[bytes]:
    """What the terminal has within `wait` seconds (nothing if it has
    nothing yet), or None once every holder of its other side has closed it."""
    ready, _, _ = select.select([terminal], [], [], wait)
    if not ready:
        return b""
    try:
        data = os.read(terminal, 65536)
    except OSError:  # EIO: the terminal's other side is closed
        return None
    return data or None


def _end(pid: int, deadline: float) -> int:
    """The wait status of a program whose terminal may already be closed:
    it is waited for until the deadline, then killed."""
    while time.monotonic() < deadline:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            return status
        time.sleep(0.01)
    os.kill(pid, 9)
    return os.waitpid(pid, 0)[1]
