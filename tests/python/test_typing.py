# SPDX-License-Identifier: MIT
"""The package's types: its stubs describe the extension module as built
(mypy's stubtest), and the package and the example pass mypy --strict."""

import os
import subprocess
import sys

import pytest

pytest.importorskip("mypy", reason="mypy (Debian's python3-mypy) checks the types")


def run_mypy(tool, arguments, directory):
    return subprocess.run(
        [sys.executable, "-m", tool, *arguments], capture_output=True, text=True, cwd=directory, timeout=300
    )


def test_the_stubs_match_the_extension_module(tmp_path):
    ran = run_mypy("mypy.stubtest", ["zep._zep"], tmp_path)
    assert ran.returncode == 0, ran.stdout + ran.stderr


def test_the_package_and_the_example_pass_strict_checks(tmp_path):
    import zep

    package = os.path.dirname(zep.__file__)
    example = os.path.join(os.environ["ZEP_SOURCE_DIR"], "examples", "round_trip.py")
    ran = run_mypy("mypy", ["--strict", "--no-incremental", "--cache-dir=/dev/null", package, example], tmp_path)
    assert ran.returncode == 0, ran.stdout + ran.stderr
