#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The screen programs' Windows console layer, run under wine in a pseudo
# terminal: wine's console stands between the program and the terminal, so
# what the program draws with virtual-terminal sequences and reads as key
# records arrives as wine passes it on. Each case types its keys once the
# screen shows what it waits for, and checks the screen, the exit status and
# the files left.
#   windows_console_check.py RUNNER ZEP_DOWN ZEP_UP GOLDEN_DIR WORK_DIR
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_terminal  # noqa: E402  (found beside the other support files)
from wine_terminal import COLUMNS, DEADLINE_SECONDS, ROWS, Step  # noqa: E402

if not wine_terminal.usable():  # pragma: no cover - a POSIX host runs this
    sys.exit(77)


class Grid:
    """The terminal's cells, from the few sequences wine's console sends."""

    SEQUENCE = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z@])|\x1b[()][0-9A-Za-z]|\x1b[=>]|([\r\n\b])|([^\x1b\r\n\b])")

    def __init__(self):
        self.cells = [[(" ", "") for _ in range(COLUMNS)] for _ in range(ROWS)]
        self.row = self.column = 0
        self.attribute = ""

    def feed(self, text):
        for match in self.SEQUENCE.finditer(text):
            parameters, final, control, character = match.groups()
            if final:
                self.sequence(parameters, final)
            elif control == "\r":
                self.column = 0
            elif control == "\n":
                self.row = min(self.row + 1, ROWS - 1)
            elif control == "\b":
                self.column = max(self.column - 1, 0)
            elif character:
                if self.column < COLUMNS:
                    self.cells[self.row][self.column] = (character, self.attribute)
                self.column += 1

    def sequence(self, parameters, final):
        numbers = [int(p) for p in parameters.replace("?", "").split(";") if p]
        if final == "H":
            self.row = min(max((numbers[0] if numbers else 1) - 1, 0), ROWS - 1)
            self.column = min(max((numbers[1] if len(numbers) > 1 else 1) - 1, 0), COLUMNS - 1)
        elif final in "CDG":
            count = numbers[0] if numbers else 1
            target = {"C": self.column + count, "D": self.column - count, "G": count - 1}[final]
            self.column = min(max(target, 0), COLUMNS - 1)
        elif final == "K":
            for column in range(self.column, COLUMNS):
                self.cells[self.row][column] = (" ", self.attribute)
        elif final == "J" and numbers[:1] == [2]:
            self.cells = [[(" ", self.attribute) for _ in range(COLUMNS)] for _ in range(ROWS)]
        elif final == "m":
            self.attribute = parameters

    def text(self):
        return "\n".join("".join(cell[0] for cell in row).rstrip() for row in self.cells)

    def attribute_at(self, text):
        for row in self.cells:
            line = "".join(cell[0] for cell in row)
            column = line.find(text)
            if column >= 0:
                return row[column][1]
        return None


def run(command, cwd, steps):
    """Runs `command` on the terminal; each step is a text to wait for on
    the screen and the keys to type then."""
    finished = wine_terminal.run(
        command, cwd, [Step(lambda received, _, text=text: text in grid_text(received), keys) for text, keys in steps])
    return finished.status, screen_of(finished.received), finished.steps_left


def run_to_file(command, cwd, keys, screen_file):
    """Runs `command` with its output going to `screen_file` and the keys
    typed at wine's console, which reads the line itself: the run draws
    nothing, so the keys go in after a pause, and wait in the console's
    input until the line is read."""
    return wine_terminal.run(command, cwd, [Step(lambda _, __: True, [keys], pause=1.0)], output_path=screen_file).status


def windows_process_in(directory, program):
    """The process of this machine that runs `program` (a name ending in
    .exe) with `directory` as its working directory, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            command = open(f"/proc/{entry}/cmdline", "rb").read()
            place = os.readlink(f"/proc/{entry}/cwd")
        except OSError:
            continue
        if program.encode() in command and os.path.samefile(place, directory):
            return int(entry)
    return None


def work_file_written(folder):
    try:
        return os.path.getsize(os.path.join(folder, "output.zep")) > 0
    except OSError:
        return False


def runs_take_turns(runner, zep_up, work):
    """Two zep-up runs in one folder: the first is held (stopped) while its
    work file is locked; the second must wait for it, say so, and finish
    only after the first has let the name go. Returns what went wrong."""
    folder = os.path.join(work, "turns")
    os.makedirs(folder)
    with open(os.path.join(folder, "big"), "wb") as big:
        block = os.urandom(16 << 20)
        for _ in range(8):
            big.write(block)
    shutil.copy(os.path.join(folder, "big"), os.path.join(folder, "small"))
    with open(os.path.join(folder, "small"), "r+b") as small:
        small.truncate(1 << 20)
    first_screen = open(os.path.join(folder, "first.screen"), "wb")
    first = subprocess.Popen([runner, zep_up, "big"], cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=first_screen, stderr=subprocess.STDOUT)
    # The run locks its work file after creating it and writes to it only
    # under the lock: held while the file is still empty, it may not have the
    # lock yet, and the second run would rightly take the file for a leftover.
    deadline = time.monotonic() + DEADLINE_SECONDS
    while not work_file_written(folder) and first.poll() is None and time.monotonic() < deadline:
        time.sleep(0.005)
    held = windows_process_in(folder, os.path.basename(zep_up))
    if held is None:
        first.wait()
        return "the first run was over before it could be held: " + ", ".join(sorted(os.listdir(folder)))
    os.kill(held, signal.SIGSTOP)
    try:
        if not os.path.exists(os.path.join(folder, "output.zep")):
            return "the first run renamed its archive before it was held"
        second_screen = open(os.path.join(folder, "second.screen"), "wb")
        second = subprocess.Popen([runner, zep_up, "small"], cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=second_screen, stderr=subprocess.STDOUT)
        time.sleep(3)
        if second.poll() is not None:
            return f"the second run ended ({second.returncode}) while the first held the work file"
    finally:
        os.kill(held, signal.SIGCONT)
    if first.wait() != 0 or second.wait() != 0:
        return f"exit statuses {first.returncode} and {second.returncode}"
    screen = open(os.path.join(folder, "second.screen"), "rb").read().decode("utf-8", "replace")
    if "Waiting for another ZEP-UP in this directory..." not in screen:
        return "the second run did not say it waits:\n" + screen
    archives = sorted(name for name in os.listdir(folder) if name.endswith(".zep"))
    if archives != ["BIG.zep", "SMALL.zep"]:
        return "archives left: " + ", ".join(archives)
    return None


def screen_of(received):
    # The frames place every cell with a cursor position and hold no line
    # ends: the ones in the stream are wine's, written at its own idea of
    # where a row ends (even inside a sequence), and the terminal's line
    # discipline put a carriage return before each.
    grid = Grid()
    grid.feed(received.replace(b"\r\r\n", b"").decode("utf-8", "replace"))
    return grid


def grid_text(received):
    return screen_of(received).text()


def main():
    runner, zep_down, zep_up, golden, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []

    def check(name, condition, detail):
        if not condition:
            failures.append(f"{name}: {detail}")

    # The usage screen: drawn in colour through virtual-terminal sequences,
    # its frame's code page 437 lines as their Unicode characters.
    status, grid, _ = run([runner, zep_down], work, [])
    check("usage", status == 0, f"exit status {status}")
    check("usage", "ZeP-Down Requires A Filename" in grid.text(), grid.text())
    check("usage", "\u2500" in grid.text() and "\u2510" in grid.text(), "no box-drawing characters:\n" + grid.text())
    attribute = grid.attribute_at("ZeP-Down Requires")
    check("usage", attribute is not None and "47" in attribute.split(";"),
          f"the text is not drawn on grey (attribute {attribute!r}): no virtual-terminal drawing")

    # A name typed key by key, with a typo rubbed out: the restore takes it.
    shutil.copy(os.path.join(golden, "text.zep"), os.path.join(work, "typed.zep"))
    status, grid, left = run([runner, zep_down, "typed.zep"], work,
                             [("Enter Original Filename:", [b"ab", b"x", b"\x7f", b"c", b"\r"])])
    check("typed name", status == 0 and not left, f"exit status {status}, steps left {len(left)}\n{grid.text()}")
    check("typed name", "Enter Original Filename:abc" in grid.text().replace(" Enter", "Enter"), grid.text())
    restored = os.path.join(work, "abc")
    check("typed name", os.path.exists(restored) and os.path.getsize(restored) == 307201,
          "abc is not the restored text: " + ", ".join(sorted(os.listdir(work))))

    # The break key at the prompt: *Break*, a key to return, status 130, and
    # the restored file left under the archive's name.
    shutil.copy(os.path.join(golden, "text.zep"), os.path.join(work, "broken.zep"))
    status, grid, left = run([runner, zep_down, "broken.zep"], work,
                             [("Enter Original Filename:", [b"ab", b"\x03"]), ("Hit any key", [b"q"])])
    check("break", status == 130 and not left, f"exit status {status}, steps left {len(left)}\n{grid.text()}")
    check("break", "*Break*" in grid.text(), grid.text())
    check("break", os.path.getsize(os.path.join(work, "broken.zep")) == 307201 and
          not os.path.exists(os.path.join(work, "ab")), ", ".join(sorted(os.listdir(work))))

    # Output to a file and the keyboard a console: the line is the console's
    # own to edit (ReadConsoleW), and a name beyond ASCII arrives whole.
    shutil.copy(os.path.join(golden, "text.zep"), os.path.join(work, "line.zep"))
    status = run_to_file([runner, zep_down, "line.zep"], work, "r\u00e9sum\u00e9.txt\r".encode(),
                         os.path.join(work, "line.screen"))
    named = os.path.join(work, "r\u00e9sum\u00e9.txt")
    check("console line", status == 0 and os.path.exists(named) and os.path.getsize(named) == 307201,
          f"exit status {status}: " + ", ".join(sorted(os.listdir(work))))

    # The lock on zep-up's work file (LockFileEx): a second run waits.
    turns = runs_take_turns(runner, zep_up, work)
    check("two runs", turns is None, turns)

    if failures:
        print("\n".join(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("the console layer under wine: the usage screen, a typed name, the break key, a console line, and two zep-up runs taking turns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
