#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs a test program on a new pseudo terminal and passes on its output and
# exit status: wine gives a Windows program a console only when it starts on
# a terminal, and CI has none. A run in which GoogleTest skipped a test is a
# failure here, since a console was the one thing this run was for.
import re
import sys

import wine_terminal

# What the console draws besides the text: cursor moves, colours, and the
# cursor forward that stands for a space.
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
# Within CTest's limit for the test, so that a run that hangs still shows
# what it printed.
DEADLINE_SECONDS = 270


def main() -> int:
    if len(sys.argv) < 2:
        print("usage: on_terminal.py PROGRAM [ARGUMENT...]", file=sys.stderr)
        return 2
    finished = wine_terminal.run(sys.argv[1:], deadline_seconds=DEADLINE_SECONDS)
    text = ESCAPES.sub("", finished.received.decode("utf-8", "replace"))
    sys.stdout.write(text)
    code = finished.status
    if code == 0 and "SKIPPED" in text:
        print("\non_terminal.py: a test was skipped on the terminal", file=sys.stderr)
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
