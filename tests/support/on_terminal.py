#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs a test program on a new pseudo terminal and passes on its output and
# exit status: wine gives a Windows program a console only when it starts on
# a terminal, and CI has none. A run in which GoogleTest skipped a test is a
# failure here, since a console was the one thing this run was for.
import os
import pty
import re
import sys

# What the console draws besides the text: cursor moves, colours, and the
# cursor forward that stands for a space.
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def main() -> int:
    if len(sys.argv) < 2:
        print("usage: on_terminal.py PROGRAM [ARGUMENT...]", file=sys.stderr)
        return 2
    output = bytearray()
    child, terminal = pty.fork()
    if child == 0:
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    while True:
        try:
            piece = os.read(terminal, 65536)
        except OSError:  # EIO: every holder of the terminal side has closed it
            break
        if not piece:
            break
        output += piece
    _, status = os.waitpid(child, 0)
    text = ESCAPES.sub("", output.decode("utf-8", "replace"))
    sys.stdout.write(text)
    code = os.waitstatus_to_exitcode(status)
    if code == 0 and "SKIPPED" in text:
        print("\non_terminal.py: a test was skipped on the terminal", file=sys.stderr)
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
