# SPDX-License-Identifier: MIT
"""Memory: under an address-space limit far below what an archive restores,
zep.decompress ends in MemoryError (the library's no-memory fault), and
zep.open restores the same archive in bounded memory all the same; and
zep.decompress holds the bytes it restores once, not a copy beside them."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import zep

pytestmark = pytest.mark.skipif(
    "asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizers' shadow memory needs the whole address space"
)

RESTORED = 256 << 20

CHILD = r"""
import resource, sys, zlib
import zep

def vm_size():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024

way, path = sys.argv[1], sys.argv[2]
archive = open(path, "rb").read() if way == "decompress" else None
limit = vm_size() + (64 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    if way == "decompress":
        zep.decompress(archive)
        print("restored")
    else:
        total, crc = 0, 0
        with zep.open(path, "rb") as f:
            while piece := f.read(1 << 20):
                total += len(piece)
                crc = zlib.crc32(piece, crc)
        print("streamed", total, crc)
except zep.ZepError as error:
    print(error.fault_name)
except MemoryError:
    print("MemoryError")
"""


@pytest.fixture(scope="module")
def big_archive(tmp_path_factory):
    data = b"\x00\x01" * (RESTORED // 2)
    path = tmp_path_factory.mktemp("memory") / "big.zep"
    path.write_bytes(zep.compress(data))
    import zlib

    return path, zlib.crc32(data)


def run_child(way, path):
    return subprocess.run([sys.executable, "-c", CHILD, way, str(path)], capture_output=True, text=True, timeout=300)


def test_a_whole_restore_past_the_limit_is_a_memory_error(big_archive):
    path, _ = big_archive
    ran = run_child("decompress", path)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.strip() == "MemoryError"


def test_a_file_restores_the_same_archive_within_the_limit(big_archive):
    path, crc = big_archive
    ran = run_child("stream", path)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.split() == ["streamed", str(RESTORED), str(crc)]


PEAK_CHILD = r"""
import sys
import zep

def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024

archive = open(sys.argv[1], "rb").read()
# The peak is set back to what is resident now (clear_refs 5), so that the
# one measured next is the restore's.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmHWM")
restored = zep.decompress(archive)
print(len(restored), status("VmHWM") - before)
"""

PART = 32 << 20


@pytest.mark.parametrize(
    "parts,trailing",
    [(1, b""), (2, b""), (2, b"\x1a" * 100)],
    ids=["one archive", "two joined archives", "two archives and trailing bytes"],
)
def test_a_whole_restore_holds_its_output_once(tmp_path, parts, trailing):
    # The restored bytes are written into every page of their room, so a
    # second room of their size (the library's buffer, copied into the
    # bytes object) would add as much again to the peak.
    size = 2 * PART // parts
    archive = zep.compress(b"\x00\x01" * (size // 2))
    path = tmp_path / "parts.zep"
    path.write_bytes(archive * parts + trailing)
    ran = subprocess.run([sys.executable, "-c", PEAK_CHILD, str(path)], capture_output=True, text=True, timeout=300)
    assert ran.returncode == 0, ran.stderr
    restored, peak = (int(word) for word in ran.stdout.split())
    assert restored == 2 * PART
    assert peak < restored * 1.25, f"the restore's peak is {peak / restored:.2f} times its output"


def test_a_tree_without_a_leaf_gets_no_room_for_what_its_header_announces(tmp_path):
    # 162 bytes that announce 1.6 GB and whose tree holds no leaf: the first
    # code meets an absent child, which is what the call says, under a limit
    # far below the announced size.
    seed = Path(__file__).resolve().parents[2] / "fuzz" / "corpus" / "public_api" / "leafless_tree_announcing_gigabytes"
    # The fuzzing input's first byte picks its way; the archive follows.
    archive = seed.read_bytes()[1:]
    assert zep.archive_info(archive).leaf_count == 0
    path = tmp_path / "leafless.zep"
    path.write_bytes(archive)
    done = run_child("decompress", path)
    assert done.stdout.split() == ["ABSENT_CHILD"], done.stdout + done.stderr
