"""Memory: under an address-space limit far below what an archive restores,
zep.decompress ends in MemoryError (the library's no-memory fault), and
zep.open restores the same archive in bounded memory all the same."""

import os
import subprocess
import sys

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
