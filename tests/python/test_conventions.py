# SPDX-License-Identifier: MIT
"""The conventions of Python's own compression modules, checked by doing the
same thing to lzma.LZMADecompressor and zep.ZepDecompressor, and to
bz2.BZ2File and zep.ZepFile, and comparing what comes back:
the same result, or an exception that a handler of the peer's catches."""

import bz2
import gzip
import io
import lzma

import pytest

import zep

DATA = b"".join(b"%d bottles of beer on the wall\n" % i for i in range(2000))

DECOMPRESSORS = {
    "lzma": (lzma.LZMADecompressor, lzma.compress),
    "bz2": (bz2.BZ2Decompressor, bz2.compress),
    "zep": (zep.ZepDecompressor, zep.compress),
}


def alike(ours, theirs):
    """Step by step the same, where an exception of ours may be a subclass
    of the peer's (io.UnsupportedOperation is an OSError, as gzip raises)."""
    if len(ours) != len(theirs):
        return False
    for mine, peer in zip(ours, theirs):
        if isinstance(mine, tuple) and len(mine) == 2 and mine[0] == peer[0] == "raised":
            if not issubclass(mine[1], peer[1]):
                return False
        elif mine != peer:
            return False
    return True


def outcome(action):
    """What an action gives: its value, or the type of what it raised."""
    try:
        return ("value", action())
    except Exception as error:  # the type is what is compared
        return ("raised", type(error))


# Each scenario does the same steps on a fresh decompressor of a module and
# returns what it saw at each.
def whole_then_trailing(make, compress):
    d = make()
    restored = d.decompress(compress(DATA) + b"not part of it")
    return [restored == DATA, d.eof, d.unused_data, outcome(lambda: d.decompress(b"more"))]


def limited_output(make, compress):
    d = make()
    archive = compress(DATA)
    first = d.decompress(archive, max_length=100)
    second = d.decompress(b"", max_length=100)
    seen = [len(first), len(second), d.needs_input, d.eof]
    rest = d.decompress(b"")
    seen += [first + second + rest == DATA, d.eof, d.needs_input]
    return seen


def byte_by_byte(make, compress):
    d = make()
    archive = compress(DATA)
    restored = b"".join(d.decompress(archive[i : i + 1]) for i in range(len(archive)))
    return [restored == DATA, d.eof, d.unused_data]


def empty_input_first(make, compress):
    d = make()
    return [d.decompress(b""), d.eof, d.needs_input, d.unused_data]


def needs_input_midway(make, compress):
    d = make()
    archive = compress(DATA)
    d.decompress(archive[: len(archive) // 2])
    return [d.needs_input, d.eof, d.unused_data]


def wrong_types(make, compress):
    d = make()
    return [outcome(lambda: d.decompress("text")), outcome(lambda: d.decompress(b"", "10"))]


@pytest.mark.parametrize(
    "scenario", [whole_then_trailing, limited_output, byte_by_byte, empty_input_first, needs_input_midway, wrong_types]
)
@pytest.mark.parametrize("peer", ["lzma", "bz2"])
def test_the_decompressor_behaves_as_the_standard_ones(peer, scenario):
    ours, theirs = scenario(*DECOMPRESSORS["zep"]), scenario(*DECOMPRESSORS[peer])
    assert alike(ours, theirs), (ours, theirs)


# bz2.BZ2File is the model: gzip.GzipFile says a closed file is readable,
# lets a writer seek forward (writing zeros), and loses fileno() at close.
FILES = {
    "bz2": (bz2.BZ2File, bz2.compress),
    "zep": (zep.ZepFile, zep.compress),
}


def file_steps(kind, directory):
    """The same uses of a file of each kind, and what each gave."""
    make, compress = FILES[kind]
    path = str(directory / f"file.{kind}")
    with open(path, "wb") as raw:
        raw.write(compress(DATA))
    seen = []
    f = make(path)
    seen.append(isinstance(f, io.BufferedIOBase))
    seen.append((f.readable(), f.writable(), f.seekable()))
    seen.append(f.read(10))
    seen.append(f.tell())
    seen.append(f.readline())
    seen.append(outcome(lambda: f.write(b"x")))
    seen.append(f.seek(3))
    seen.append(f.read(4))
    seen.append(f.seek(-5, io.SEEK_END) == len(DATA) - 5)
    seen.append(f.read())
    seen.append(f.read())
    seen.append(outcome(lambda: f.seek(0, 7)))
    seen.append(f.closed)
    f.close()
    f.close()
    seen.append(f.closed)
    for action in (f.read, f.readline, lambda: f.seek(0), f.tell, f.readable, f.fileno):
        seen.append(outcome(action))
    with make(path) as g:
        seen.append(list(g)[-1])
    writer = make(str(directory / f"written.{kind}"), "wb")
    seen.append((writer.readable(), writer.writable(), writer.seekable()))
    seen.append(outcome(writer.read))
    seen.append(writer.write(DATA[:100]))
    seen.append(writer.write(memoryview(DATA[100:])))
    writer.close()
    seen.append(outcome(lambda: writer.write(b"x")))
    with make(str(directory / f"written.{kind}")) as g:
        seen.append(g.read() == DATA)
    return seen


def test_the_file_behaves_as_the_standard_one(tmp_path):
    (tmp_path / "bz2").mkdir()
    (tmp_path / "zep").mkdir()
    ours, theirs = file_steps("zep", tmp_path / "zep"), file_steps("bz2", tmp_path / "bz2")
    assert alike(ours, theirs), (ours, theirs)


OPENS = [
    ("r+b", {}),
    ("rw", {}),
    ("wbt", {}),
    ("rb", {"encoding": "utf-8"}),
    ("wb", {"errors": "strict"}),
    ("rb", {"newline": "\n"}),
]


# gzip.open takes "r+b" as "rb"; bz2 and lzma refuse it, as zep does.
@pytest.mark.parametrize("mode,arguments", OPENS, ids=[f"{m} {a}" for m, a in OPENS])
def test_open_refuses_what_the_standard_ones_refuse(tmp_path, mode, arguments):
    path = tmp_path / "x"
    path.write_bytes(b"")
    for peer in (bz2.open, lzma.open):
        ours, theirs = outcome(lambda: zep.open(path, mode, **arguments)), outcome(lambda: peer(path, mode, **arguments))
        assert ours[0] == theirs[0] == "raised" and issubclass(ours[1], theirs[1]), (peer, ours, theirs)


def test_exclusive_and_append_modes_as_the_standard_ones(tmp_path):
    for name, module in (("bz2", bz2), ("gzip", gzip), ("zep", zep)):
        path = tmp_path / name
        with module.open(path, "xb") as f:
            f.write(b"one ")
        with module.open(path, "ab") as f:
            f.write(b"two")
        with module.open(path, "rb") as f:
            assert f.read() == b"one two", name
        with pytest.raises(FileExistsError):
            module.open(path, "xb")
