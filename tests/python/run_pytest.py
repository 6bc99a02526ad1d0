# SPDX-License-Identifier: MIT
"""Runs one file of the Python package's tests under pytest for CTest.

A file whose tools are missing is a skipped test, not a passed or a failed
one: where pytest or hypothesis cannot be imported, or where pytest ran
and every test of the file was skipped (a module-level importorskip, which
pytest itself ends with exit status 5, "no tests collected"), this prints
the reasons and exits SKIPPED, the SKIP_RETURN_CODE the tests are
registered with. Any other outcome is pytest's own exit status.

Usage: run_pytest.py PYTEST_ARGUMENT...
"""

import sys

SKIPPED = 77

# The modules every test file needs (conftest.py imports hypothesis), with
# the Debian packages that hold them.
NEEDED = (("pytest", "python3-pytest"), ("hypothesis", "python3-hypothesis"))


def missing_modules():
    missing = []
    for module, package in NEEDED:
        try:
            __import__(module)
        except ImportError as error:
            missing.append(f"{module} cannot be imported ({error}); Debian package {package}")
    return missing


class Outcomes:
    """What pytest reported: the tests that ran, and why others were skipped."""

    def __init__(self):
        self.ran = 0
        self.skip_reasons = []

    def _note_skip(self, report):
        longrepr = report.longrepr
        reason = longrepr[2] if isinstance(longrepr, tuple) and len(longrepr) == 3 else str(longrepr)
        self.skip_reasons.append(f"{report.nodeid}: {reason}")

    def pytest_collectreport(self, report):
        if report.skipped:
            self._note_skip(report)

    def pytest_runtest_logreport(self, report):
        if report.when == "call":
            self.ran += 1
        elif report.skipped:
            self._note_skip(report)


def main(arguments):
    missing = missing_modules()
    if missing:
        print("SKIPPED: the Python tests need pytest and hypothesis:")
        for line in missing:
            print(f"  {line}")
        return SKIPPED

    import pytest

    outcomes = Outcomes()
    status = pytest.main(arguments, plugins=[outcomes])
    everything_skipped = outcomes.ran == 0 and outcomes.skip_reasons
    if everything_skipped and status in (pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED):
        print("SKIPPED: every test of this file was skipped:")
        for line in outcomes.skip_reasons:
            print(f"  {line}")
        return SKIPPED
    return int(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
