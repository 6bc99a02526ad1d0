# SPDX-License-Identifier: MIT
"""The installed package: this build installed into a scratch prefix, the
Python example and a script on the known archives run with the package from
there (its extension module finding the installed library by itself), and
the installed library called through ctypes on the same archives; installs
for /usr/local and /usr (staged under DESTDIR) put the package where this
interpreter looks for those prefixes, and it imports from there; and pip
builds and installs the package from a copy of the checkout."""

import glob
import importlib.util
import os
import re
import shutil
import site
import subprocess
import sys

import pytest

from library_calls import KNOWN_ARCHIVES, CLibrary

INSTALLED_AT = re.compile(r"^-- Python package zep: (.+)/zep \((where .*)\)$", re.MULTILINE)


def install(prefix, destdir=None):
    """cmake --install of this build; the package's directory as the install
    printed it, and what it said of the interpreter's search."""
    environment = dict(os.environ)
    if destdir is not None:
        environment["DESTDIR"] = str(destdir)
    installed = subprocess.run(
        [os.environ["ZEP_CMAKE_COMMAND"], "--install", os.environ["ZEP_BUILD_DIR"], "--prefix", str(prefix)],
        capture_output=True,
        text=True,
        env=environment,
        timeout=300,
    )
    assert installed.returncode == 0, installed.stdout + installed.stderr
    said = INSTALLED_AT.findall(installed.stdout)
    assert len(said) == 1, installed.stdout
    return said[0]


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("installed") / "prefix"
    directory, said = install(prefix)
    assert directory.startswith(str(prefix) + "/"), directory
    return prefix, directory, said


def run_with_installed_package(prefix, arguments, given=None):
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = prefix[1]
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
    assert module.startswith(prefix[1] + "/zep/"), module
    assert library.startswith(str(prefix[0])), f"the module loaded {library}"
    typed = os.path.join(prefix[1], "zep")
    assert os.path.isfile(os.path.join(typed, "py.typed")) and os.path.isfile(os.path.join(typed, "_zep.pyi"))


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
    libraries = sorted(glob.glob(str(prefix[0] / os.environ["ZEP_LIBDIR"] / "libzep.so.*")), key=len)
    assert libraries, "no shared library installed"
    library = CLibrary(libraries[0])
    for name, data, archive in KNOWN_ARCHIVES:
        assert library.compress(data) == (0, archive), name
        rc, restored, series = library.decompress_all(archive)
        assert (rc, restored, series.archives) == (0, data, 1), name


# What the package must do wherever it was put: import from there, with its
# module and library from the tree it lies in, and make the known archive.
CHECK_IMPORT = """
import sys, zep, zep._zep
tree, library_dir = sys.argv[1], sys.argv[2]
assert zep._zep.__file__.startswith(tree + '/'), zep._zep.__file__
maps = [l.split()[-1] for l in open('/proc/self/maps') if '/libzep.so' in l]
if library_dir:
    assert maps and maps[0].startswith(library_dir + '/'), maps
archive = zep.compress(b'ABACABA')
assert archive == bytes.fromhex('070000000400000060140609c048142e1596'), archive.hex()
assert zep.decompress(archive) == b'ABACABA'
print('imported from', zep.__file__)
"""


def import_as_the_interpreter_would(root, library_dir=""):
    """This interpreter, with nothing but its own search rules applied to the
    tree under `root` as if it were /: its site directories for its
    prefixes, taken under root (-S keeps the real ones out, -I the
    environment's PYTHONPATH)."""
    script = (
        "import site, sys\n"
        f"root = {str(root)!r}\n"
        "for d in site.getsitepackages(sorted({root + p for p in site.PREFIXES})):\n"
        "    site.addsitedir(d)\n"
        "sys.argv[1:] = " + repr([str(root), library_dir]) + "\n"
        + CHECK_IMPORT
    )
    return subprocess.run([sys.executable, "-I", "-S", "-c", script], capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("system_prefix", ["/usr/local", "/usr"])
def test_an_install_for_a_system_prefix_goes_where_the_interpreter_looks(tmp_path, system_prefix):
    """`cmake --install --prefix /usr/local` (or /usr, as cpack installs)
    puts the package in a directory this interpreter searches, and it
    imports from there, on the library installed with it."""
    searched = [d for d in site.getsitepackages() if d == system_prefix or d.startswith(system_prefix + "/")]
    if not searched:
        pytest.skip(f"{sys.executable} looks for no packages under {system_prefix}")
    root = tmp_path / "root"
    directory, said = install(system_prefix, destdir=root)
    assert directory in searched, f"{directory} is none of {searched}"
    assert said == f"where {sys.executable} looks", said
    ran = import_as_the_interpreter_would(root, str(root) + system_prefix + "/" + os.environ["ZEP_LIBDIR"])
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert f"imported from {root}{directory}/zep/" in ran.stdout


def test_an_install_elsewhere_says_how_to_reach_it(prefix):
    """A prefix the interpreter has no directory of its own under: the
    install names the PYTHONPATH that leads to it, which the tests above
    import through."""
    assert prefix[2] == f"where {sys.executable} does not look by itself: PYTHONPATH={prefix[1]}", prefix[2]


def test_pip_builds_and_installs_the_package_from_a_checkout(tmp_path):
    """pip with the system's setuptools and no index, from a copy of the
    checkout (the build writes into its source tree): the package it
    installs holds the library itself and imports as the interpreter finds
    it under /usr/local."""
    for needed in ("pip", "setuptools"):
        if importlib.util.find_spec(needed) is None:
            pytest.skip(f"{sys.executable} has no {needed} (python3-pip, python3-setuptools)")
    checkout = tmp_path / "checkout"
    shutil.copytree(
        os.environ["ZEP_SOURCE_DIR"],
        checkout,
        ignore=lambda d, names: [n for n in names if n in (".git", "build", "node_modules") or n.endswith(".egg-info")],
    )
    root = tmp_path / "root"
    # The compiler runs without the sanitizers' runtime that the sanitizer
    # build preloads into the interpreter.
    environment = {
        k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_")) and k not in ("LD_PRELOAD",)
    }
    environment["PIP_NO_CACHE_DIR"] = "1"
    built = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
         "--disable-pip-version-check", "--root", str(root), str(checkout)],
        capture_output=True,
        text=True,
        env=environment,
        timeout=900,
    )
    assert built.returncode == 0, built.stdout + built.stderr
    ran = import_as_the_interpreter_would(root)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert "imported from" in ran.stdout
    typed = glob.glob(str(root / "**" / "zep" / "py.typed"), recursive=True)
    assert typed and os.path.isfile(os.path.join(os.path.dirname(typed[0]), "_zep.pyi")), typed
