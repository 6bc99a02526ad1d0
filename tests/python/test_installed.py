# SPDX-License-Identifier: MIT
"""The installed package: this build installed into a scratch prefix, the
Python example and a script on the known archives run with the package from
there (its extension module finding the installed library by itself), and
the installed library called through ctypes on the same archives."""

import glob
import os
import subprocess
import sys

import pytest

from library_calls import KNOWN_ARCHIVES, CLibrary


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("installed") / "prefix"
    installed = subprocess.run(
        [os.environ["ZEP_CMAKE_COMMAND"], "--install", os.environ["ZEP_BUILD_DIR"], "--prefix", str(prefix)],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert installed.returncode == 0, installed.stdout + installed.stderr
    return prefix


def run_with_installed_package(prefix, arguments, given=None):
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(prefix / os.environ["ZEP_PYTHON_INSTALL_DIR"])
    return subprocess.run(
        [sys.executable, *arguments], input=given, capture_output=True, text=True, env=environment, timeout=120
    )


def test_the_example_runs_on_the_installed_package(prefix):
    ran = run_with_installed_package(prefix, [os.path.join(os.environ["ZEP_SOURCE_DIR"], "examples", "round_trip.py")])
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert "\nrestored\n" in ran.stdout
    assert "originalSize 76, lastNode " in ran.stdout
    assert "a cut archive: " in ran.stdout and "(CUT_OFF)" in ran.stdout


def test_the_installed_module_and_library_are_the_ones_imported(prefix):
    ran = run_with_installed_package(
        prefix,
        ["-c", "import zep, zep._zep; print(zep._zep.__file__); "
               "print(*[l.split()[-1] for l in open('/proc/self/maps') if '/libzep.so' in l][:1])"],
    )
    assert ran.returncode == 0, ran.stderr
    module, library = ran.stdout.split()
    assert module.startswith(str(prefix)), module
    assert library.startswith(str(prefix)), f"the module loaded {library}"
    typed = prefix / os.environ["ZEP_PYTHON_INSTALL_DIR"] / "zep"
    assert (typed / "py.typed").is_file() and (typed / "_zep.pyi").is_file()


def test_the_installed_package_gives_the_known_archives(prefix):
    script = (
        "import io, sys, zep\n"
        "checked = 0\n"
        "for line in sys.stdin:\n"
        "    data, archive = (bytes.fromhex(field) for field in line.split())\n"
        "    assert zep.compress(data) == archive, data\n"
        "    assert zep.decompress(archive) == data, data\n"
        "    with zep.ZepFile(io.BytesIO(archive)) as f:\n"
        "        assert f.read() == data, data\n"
        "    checked += 1\n"
        "print('known archives checked:', checked)\n"
    )
    lines = "".join(f"{data.hex()} {archive.hex()}\n" for _, data, archive in KNOWN_ARCHIVES)
    ran = run_with_installed_package(prefix, ["-c", script], lines)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert ran.stdout == f"known archives checked: {len(KNOWN_ARCHIVES)}\n"


def test_ctypes_on_the_installed_library_gives_the_known_archives(prefix):
    libraries = sorted(glob.glob(str(prefix / os.environ["ZEP_LIBDIR"] / "libzep.so.*")), key=len)
    assert libraries, "no shared library installed"
    library = CLibrary(libraries[0])
    for name, data, archive in KNOWN_ARCHIVES:
        assert library.compress(data) == (0, archive), name
        rc, restored, series = library.decompress_all(archive)
        assert (rc, restored, series.archives) == (0, data, 1), name
