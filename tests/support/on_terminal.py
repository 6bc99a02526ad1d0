#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs a test program on a new pseudo terminal and passes on its output and
# exit status: wine gives a Windows program a console only when it starts on
# a terminal, and CI has none. A run in which GoogleTest skipped a test is a
# failure here, since a console was the one thing this run was for, and so
# is one that never said that tests ran and passed (a program that printed
# nothing, or a filter that chose none).
import re
import sys

import wine_terminal

# What the console draws besides the text: cursor moves and colours; the
# cursor forward stands for as many spaces.
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
CURSOR_FORWARD = re.compile(r"\x1b\[([0-9]*)C")
# GoogleTest's last word on a run in which tests ran and all passed.
PASSED = re.compile(r"\[  PASSED  \] [1-9][0-9]* tests?\.")
# Within CTest's limit for the test, so that a run that hangs still shows
# what it printed.
DEADLINE_SECONDS = 270


def main() -> int:
    if len(sys.argv) < 2:
        print("usage: on_terminal.py PROGRAM [ARGUMENT...]", file=sys.stderr)
        return 2
    finished = wine_terminal.run(sys.argv[1:], deadline_seconds=DEADLINE_SECONDS)
    text = finished.received.decode("utf-8", "replace")
    text = CURSOR_FORWARD.sub(lambda forward: " " * int(forward.group(1) or 1), text)
    text = ESCAPES.sub("", text)
    sys.stdout.write(text)
    code = finished.status
    if code == 0 and "SKIPPED" in text:
        print("\non_terminal.py: a test was skipped on the terminal", file=sys.stderr)
        return 1
    if code == 0 and not PASSED.search(text):
        print("\non_terminal.py: the program never said that tests ran and passed", file=sys.stderr)
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
