# SPDX-License-Identifier: MIT
"""Fixtures of the Python package's tests: this build's library called
through ctypes, the program zep, and the damaged archives' table."""

import os

import pytest
from hypothesis import settings

import library_calls

# No example database in the build tree; a run under the sanitizers is
# slower by far, so no deadline.
settings.register_profile("zep", database=None, deadline=None, max_examples=80)
settings.load_profile("zep")


@pytest.fixture(scope="session")
def clib() -> library_calls.CLibrary:
    return library_calls.CLibrary(os.environ["ZEP_LIBRARY"])


@pytest.fixture(scope="session")
def zep_program() -> str:
    return os.environ["ZEP_PROGRAM"]


@pytest.fixture(scope="session")
def damaged() -> list:
    return library_calls.damaged_archives()
