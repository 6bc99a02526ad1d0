#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs a test program through its emulator (the words before it), once more
# when the run failed without a word on either stream: under a loaded
# machine one wine start in some hundreds ends so before the program runs,
# and CTest's own rerun of a failed test does not cover the listing of a
# program's tests. A GoogleTest program always says something, so a real
# failure, even one at start, is seen again and reported as it is.
import subprocess
import sys


def main() -> int:
    if len(sys.argv) < 2:
        print("usage: start_again.py [EMULATOR...] PROGRAM [ARGUMENT...]", file=sys.stderr)
        return 2
    for _ in range(2):
        finished = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, capture_output=True)
        if finished.returncode == 0 or finished.stdout or finished.stderr:
            break
    sys.stdout.buffer.write(finished.stdout)
    sys.stderr.buffer.write(finished.stderr)
    # A run ended by a signal reads as the shell tells it.
    return finished.returncode if finished.returncode >= 0 else 128 - finished.returncode


if __name__ == "__main__":
    sys.exit(main())
