# SPDX-License-Identifier: MIT
"""zep.open and zep.ZepFile: files of archives as gzip.GzipFile and
bz2.BZ2File are files of their streams: reading in bounded memory through
the stream decoder, writing spooled and compressed on close, 'ab' adding an
archive, 'xb' refusing an existing file, text modes, and the faults."""

import collections
import io
import os
import signal
import sys
import threading
import time
import warnings

import pytest

import zep
from library_calls import run_zep

TEXT = b"".join(b"%05d: a line of a file that is read back in pieces\n" % i for i in range(4000))


def test_written_file_is_the_archive_of_what_was_written(tmp_path, zep_program):
    path = tmp_path / "notes.zep"
    with zep.open(path, "wb") as f:
        assert isinstance(f, io.BufferedIOBase)
        assert f.mode == "wb" and f.writable() and not f.readable()
        for start in range(0, len(TEXT), 1000):
            assert f.write(TEXT[start : start + 1000]) == len(TEXT[start : start + 1000])
        assert f.tell() == len(TEXT)
    assert path.read_bytes() == zep.compress(TEXT)
    restored = run_zep(zep_program, ["-dc", str(path)], b"")
    assert restored.returncode == 0, restored.stderr
    assert restored.stdout == TEXT


@pytest.mark.parametrize("data", [bytearray(b"a bytearray"), memoryview(b"a memoryview"), b"bytes"])
def test_write_takes_any_bytes_like_object(data):
    target = io.BytesIO()
    with zep.ZepFile(target, "wb") as f:
        assert f.write(data) == len(data)
    assert target.getvalue() == zep.compress(bytes(data))


def test_reading_in_pieces_lines_and_whole(tmp_path):
    path = tmp_path / "text.zep"
    path.write_bytes(zep.compress(TEXT))
    with zep.open(path) as f:
        assert f.mode == "rb" and f.readable() and not f.writable()
        assert f.read(6) == TEXT[:6]
        piece = f.read1(10)
        assert 0 < len(piece) <= 10 and piece == TEXT[6 : 6 + len(piece)]
    with zep.open(path, "rb") as f:
        lines = list(f)
    assert lines == TEXT.splitlines(keepends=True)
    with zep.open(path, "rb") as f:
        buffer = bytearray(100)
        assert f.readinto(buffer) == 100
        assert bytes(buffer) == TEXT[:100]
        assert f.read() == TEXT[100:]
        assert f.read() == b""


def test_text_modes(tmp_path):
    path = tmp_path / "words.zep"
    text = "zwölf Wörter, ein Ende\nund noch eine Zeile\n"
    with zep.open(path, "wt", encoding="utf-8") as f:
        f.write(text)
    assert zep.decompress(path.read_bytes()) == text.encode("utf-8")
    with zep.open(path, "rt", encoding="utf-8") as f:
        assert f.readlines() == text.splitlines(keepends=True)


@pytest.mark.parametrize("mode", ["r+b", "rw", "wbt", "z", "rbb", ""])
def test_modes_the_standard_modules_refuse(tmp_path, mode):
    with pytest.raises(ValueError):
        zep.open(tmp_path / "any.zep", mode)


@pytest.mark.parametrize("argument", [{"encoding": "utf-8"}, {"errors": "strict"}, {"newline": "\n"}])
def test_text_arguments_in_binary_mode_are_refused(tmp_path, argument):
    with pytest.raises(ValueError):
        zep.open(tmp_path / "any.zep", "wb", **argument)


def test_append_adds_an_archive_that_reads_after_the_first(tmp_path):
    path = tmp_path / "log.zep"
    with zep.open(path, "ab") as f:  # 'ab' creates the file as well
        f.write(b"first run\n")
    with zep.open(path, "ab") as f:
        assert f.mode == "ab"
        f.write(b"second run\n")
    assert path.read_bytes() == zep.compress(b"first run\n") + zep.compress(b"second run\n")
    with zep.open(path) as f:
        assert f.read() == b"first run\nsecond run\n"


def test_wb_writes_over_an_existing_file_only_in_close(tmp_path):
    # Until there is an archive to place, the file holds what it held;
    # then it holds the archive and nothing of the longer file before.
    path = tmp_path / "over.zep"
    path.write_bytes(os.urandom(100_000))
    before = path.read_bytes()
    with zep.open(path, "wb") as f:
        f.write(b"shorter than what was there")
        assert path.read_bytes() == before
    assert path.read_bytes() == zep.compress(b"shorter than what was there")


def test_exclusive_creation_refuses_an_existing_file(tmp_path):
    path = tmp_path / "new.zep"
    with zep.open(path, "xb") as f:
        f.write(b"made once")
    with pytest.raises(FileExistsError):
        zep.open(path, "xb")
    assert zep.decompress(path.read_bytes()) == b"made once"


@pytest.mark.parametrize("before", [None, b"a file that was there"], ids=["new", "existing"])
def test_closing_with_nothing_written_is_the_empty_input_fault(tmp_path, before):
    # No archive holds nothing: close() raises and places nothing, so a
    # file it made is gone and one that was there stays as it was.
    path = tmp_path / "empty.zep"
    if before is not None:
        path.write_bytes(before)
    f = zep.open(path, "wb")
    with pytest.raises(zep.ZepError) as raised:
        f.close()
    assert raised.value.fault is zep.Fault.INPUT_EMPTY
    assert f.closed
    f.close()  # a second close does nothing
    assert (path.read_bytes() if path.exists() else None) == before


def test_a_file_object_stays_open_and_the_path_one_does_not(tmp_path):
    target = io.BytesIO()
    with zep.ZepFile(target, "wb") as f:
        f.write(b"into a file object")
    assert not target.closed
    target.seek(0)
    with zep.ZepFile(target) as f:
        assert f.read() == b"into a file object"
    assert not target.closed
    path = tmp_path / "p.zep"
    path.write_bytes(zep.compress(b"x"))
    with zep.open(str(path)) as f:
        inner = f._fp
        assert f.name == str(path)
    assert inner.closed


def test_the_wrong_direction_and_a_closed_file(tmp_path):
    path = tmp_path / "d.zep"
    with zep.open(path, "wb") as writer:
        with pytest.raises(io.UnsupportedOperation):
            writer.read()
        writer.write(b"some")
    with zep.open(path) as reader:
        with pytest.raises(io.UnsupportedOperation):
            reader.write(b"more")
    for call in (lambda: reader.read(), lambda: reader.readline(), lambda: reader.seek(0), lambda: reader.tell()):
        with pytest.raises(ValueError):
            call()
    with pytest.raises(ValueError):
        writer.write(b"after close")


def test_seek_and_tell_over_the_restored_bytes(tmp_path):
    path = tmp_path / "s.zep"
    path.write_bytes(zep.compress(TEXT) + zep.compress(b"tail"))
    whole = TEXT + b"tail"
    with zep.open(path) as f:
        assert f.seekable()
        assert f.seek(1000) == 1000 and f.read(10) == whole[1000:1010]
        assert f.seek(5) == 5 and f.read(3) == whole[5:8], "backwards rewinds"
        assert f.seek(-4, io.SEEK_END) == len(whole) - 4
        assert f.read() == b"tail"
        assert f.seek(-len(whole) + 2, io.SEEK_CUR) == 2
        assert f.tell() == 2
        assert f.seek(len(whole) + 100) == len(whole), "past the end stays at the end"


class Pipe(io.RawIOBase):
    """A stream that cannot seek and records how much each read asked."""

    def __init__(self, data: bytes) -> None:
        self._data = data
        self.position = 0
        self.largest_read = 0

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        self.largest_read = max(self.largest_read, len(buffer))
        piece = self._data[self.position : self.position + len(buffer)]
        buffer[: len(piece)] = piece
        self.position += len(piece)
        return len(piece)


def test_a_stream_is_read_in_chunks_as_the_restore_needs_them():
    data = os.urandom(1 << 20) + TEXT * 8
    archive = zep.compress(data)
    pipe = Pipe(archive)
    with zep.ZepFile(pipe) as f:
        assert not f.seekable()
        assert f.read(100) == data[:100]
        assert pipe.position <= 256 * 1024, "read ahead of what was asked"
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)
        restored = bytearray(data[:100])
        while piece := f.read(50000):
            restored += piece
    assert restored == data
    assert pipe.largest_read <= 256 * 1024


SERIES = {
    "two archives": [b"one", b"two"],
    "then trailing text": [b"one", b"two", b"trailing text, no archive"],
    "then zeros": [b"one", b"\x00" * 5],
    "then a header only": [b"one", b"header!!"],
}


def _series_bytes(parts):
    return b"".join(zep.compress(p) if p in (b"one", b"two") else p for p in parts)


@pytest.mark.parametrize("name", sorted(SERIES))
def test_a_file_reads_a_series_as_decompress_and_the_library_do(name, clib):
    data = _series_bytes(SERIES[name])
    rc, expected, _ = clib.decompress_all(data)
    assert rc == 0
    assert zep.decompress(data) == expected
    with zep.ZepFile(io.BytesIO(data)) as f:
        assert f.read() == expected
    with zep.ZepFile(Pipe(data)) as f:
        assert b"".join(iter(lambda: f.read(3), b"")) == expected


def test_a_later_archive_cut_in_its_codes_is_a_fault_as_in_the_library(clib):
    second = zep.compress(TEXT)
    data = zep.compress(b"first") + second[:-30]
    rc, _, _ = clib.decompress_all(data)
    assert rc == zep.Fault.CUT_OFF
    with zep.ZepFile(io.BytesIO(data)) as f:
        with pytest.raises(zep.ZepError) as raised:
            f.read()
    assert raised.value.fault is zep.Fault.CUT_OFF


def test_every_damaged_archive_is_refused_with_its_fault(damaged):
    for case in damaged:
        with zep.ZepFile(io.BytesIO(case.data)) as f:
            with pytest.raises(zep.ZepError) as raised:
                f.read()
        assert raised.value.fault == case.fault, case.name


@pytest.mark.parametrize("reader", ["BytesIO", "Pipe"])
def test_damage_after_a_first_archive_reads_as_in_the_library(damaged, clib, reader):
    # Each damaged archive after a whole one: trailing bytes when its header
    # or tree fail, a fault when its codes do, as zep_decompress_all says;
    # an archive cut off is refused also where the library's series call
    # takes it for trailing bytes (cut before its tree has passed), as
    # lzma and bz2 refuse a cut stream.
    first = zep.compress(b"a whole first archive")
    for case in damaged:
        data = first + case.data
        rc, expected, _ = clib.decompress_all(data)
        if case.fault == zep.Fault.CUT_OFF:
            rc = zep.Fault.CUT_OFF
        source = io.BytesIO(data) if reader == "BytesIO" else Pipe(data)
        with zep.ZepFile(source) as f:
            if rc == 0:
                assert f.read() == expected, case.name
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", zep.TrailingBytesWarning)
                    assert zep.decompress(data) == expected, case.name
                continue
            with pytest.raises(zep.ZepError) as raised:
                f.read()
            assert raised.value.fault == rc, case.name
            with pytest.raises(zep.ZepError) as raised:
                zep.decompress(data)
            assert raised.value.fault == rc, case.name


@pytest.mark.parametrize("target", ["path", "file object"])
def test_a_spool_past_its_memory_gives_the_same_archive(tmp_path, monkeypatch, target):
    # Past 8 MiB the spool is a temporary file: a path's archive is then
    # written by the library from it, a file object's by the encoder.
    from zep import _zep

    calls = []
    library_call = _zep.compress_fd
    monkeypatch.setattr(_zep, "compress_fd", lambda *a, **k: calls.append(a) or library_call(*a, **k))
    data = (TEXT + os.urandom(4096)) * 45
    assert len(data) > 8 * 1024 * 1024
    path = tmp_path / "big.zep"
    path.write_bytes(zep.compress(b"an archive before"))
    sink = io.BytesIO()
    with zep.open(path if target == "path" else sink, "ab") as f:
        for start in range(0, len(data), 1 << 20):
            f.write(data[start : start + (1 << 20)])
    written = path.read_bytes() if target == "path" else zep.compress(b"an archive before") + sink.getvalue()
    assert written == zep.compress(b"an archive before") + zep.compress(data)
    assert len(calls) == (1 if target == "path" else 0)


class Interrupted(Exception):
    """The caller's own exception, raised inside a with block."""


# (mode, what is there before, bytes written before the block raises); a
# spool past 8 MiB has moved to a temporary file.
ABANDONED = [
    ("wb", None, 0),
    ("wb", None, 5000),
    ("wb", None, 9 << 20),
    ("wb", b"someone's notes", 5000),
    ("xb", None, 5000),
    ("ab", None, 5000),
    ("ab", zep.compress(b"an archive before"), 5000),
    ("wt", None, 5000),
    ("wt", b"someone's notes", 5000),
]


@pytest.mark.parametrize("target", ["path", "file object"])
@pytest.mark.parametrize("mode,before,written", ABANDONED, ids=[f"{m} {b is not None} {n}" for m, b, n in ABANDONED])
def test_an_exception_in_the_block_goes_through_and_places_nothing(tmp_path, target, mode, before, written):
    # close() would compress what the block wrote before it failed, or fail
    # itself with nothing written: neither an empty nor a partial archive
    # is left, a file the block's open made is gone, and one that was
    # there before stays as it was.
    if target == "file object" and mode == "xb":
        pytest.skip("a file object has no exclusive creation")
    path = tmp_path / "out.zep"
    sink = io.BytesIO(before or b"")
    sink.seek(0, io.SEEK_END)
    if before is not None:
        path.write_bytes(before)
    piece = TEXT.decode() if "t" in mode else TEXT
    with pytest.raises(Interrupted) as raised:
        with zep.open(path if target == "path" else sink, mode) as f:
            for _ in range(written // len(TEXT)):
                f.write(piece)
            f.write(piece[: written % len(TEXT)])
            raise Interrupted("the caller's own")
    assert raised.value.__context__ is None, "nothing else was raised on the way"
    assert f.closed
    if target == "path":
        assert (path.read_bytes() if path.exists() else None) == before
        assert os.listdir(tmp_path) == (["out.zep"] if before is not None else [])
    else:
        assert sink.getvalue() == (before or b"") and not sink.closed


@pytest.mark.parametrize("target", ["path", "file object"])
def test_writes_from_several_threads_all_reach_the_archive(tmp_path, target):
    # test_bz2's testThreading: ten threads write 1 MiB five times each
    # into one file, past the 8 MiB the spool holds in memory. Each
    # thread's blocks are its own bytes: the archive restores every block
    # whole, and tell() counts them all.
    block = 1 << 20
    path = tmp_path / "threads.zep"
    sink = io.BytesIO()
    failures = []
    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        with zep.open(path if target == "path" else sink, "wb") as f:

            def write_blocks(value):
                try:
                    for _ in range(5):
                        assert f.write(bytes([value]) * block) == block
                except BaseException as error:  # reported by the test, not lost in a thread
                    failures.append(error)

            threads = [threading.Thread(target=write_blocks, args=(48 + k,)) for k in range(10)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            assert failures == []
            assert f.tell() == 50 * block
    finally:
        sys.setswitchinterval(old_interval)
    restored = zep.decompress(path.read_bytes() if target == "path" else sink.getvalue())
    blocks = collections.Counter(restored[start : start + block] for start in range(0, len(restored), block))
    assert blocks == {bytes([48 + k]) * block: 5 for k in range(10)}


def long_enough_archive(path, seconds):
    """The restored bytes of an archive written at path whose whole read
    lasts `seconds`: the input grows until it does, as a fast machine reads
    any fixed size too soon to be interrupted midway."""
    piece = bytes((i * 2654435761) % 256 for i in range(1 << 20))
    repeats = 16
    while True:
        data = piece * repeats
        path.write_bytes(zep.compress(data))
        started = time.monotonic()
        with zep.open(path) as f:
            f.read()
        whole = time.monotonic() - started
        if whole > seconds or repeats >= 512:
            return data, whole
        repeats *= 2


# One long call each, into a buffer as long as the restored bytes.
READS = {
    "read()": lambda f, buffer: f.read(),
    "read(n)": lambda f, buffer: f.read(len(buffer) - 1000),
    "readinto": lambda f, buffer: f.readinto(buffer),
}


@pytest.mark.parametrize("call", sorted(READS))
def test_a_read_broken_off_by_ctrl_c_gives_no_wrong_bytes_after(tmp_path, call):
    # SIGINT in the middle of a long read raises KeyboardInterrupt out of
    # it. Whatever the file gives after that must go on from what it gave
    # before (here: nothing, the call was broken off), or it raises.
    # The timer's thread needs the interpreter to send the signal: on a
    # loaded machine it may come late, so a try whose read ended first is
    # made again on an input that takes twice as long.
    seconds = 0.12
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        for _ in range(5):
            data, whole = long_enough_archive(tmp_path / "long.zep", seconds)
            assert whole > 0.05, "the read is too short to break into"
            buffer = bytearray(len(data))
            seconds *= 2
            timer = threading.Timer(whole / 4, os.kill, (os.getpid(), signal.SIGINT))
            with zep.open(tmp_path / "long.zep") as f:
                timer.start()
                try:
                    READS[call](f, buffer)
                    broken_off = False
                except KeyboardInterrupt:
                    broken_off = True
                try:
                    # A signal that came after the read's end arrives here.
                    timer.join()
                    time.sleep(0.01)
                except KeyboardInterrupt:
                    pass
                if not broken_off:
                    continue
                try:
                    rest = f.read()
                except zep.ZepError as error:
                    assert error.fault is zep.Fault.CANCELLED
                    with pytest.raises(zep.ZepError):
                        f.read(1)
                else:
                    assert len(rest) == len(data), f"after the break: {len(rest)} bytes of {len(data)}"
                    assert rest == data
                return
        pytest.fail("no read was broken off by SIGINT")
    finally:
        signal.signal(signal.SIGINT, previous)


def test_a_file_put_in_the_place_of_the_one_made_is_not_removed(tmp_path):
    # The directory is shared: what its name holds by the time the block
    # fails may be someone else's file, which stays.
    path = tmp_path / "out.zep"
    with pytest.raises(Interrupted):
        with zep.open(path, "wb") as f:
            f.write(b"never placed")
            (tmp_path / "theirs").write_bytes(b"someone else's")
            os.replace(tmp_path / "theirs", path)
            raise Interrupted("the caller's own")
    assert path.read_bytes() == b"someone else's"


@pytest.mark.parametrize("target", ["path", "file object"])
def test_a_write_broken_off_leaves_close_nothing_to_place(tmp_path, monkeypatch, target):
    # The spool's disk is full as it moves out of memory: the write raises,
    # its bytes are counted but not spooled, and close() must not write an
    # archive of counts that are not the bytes.
    class FullDisk(io.BytesIO):
        def write(self, data):
            raise OSError(28, "No space left on device")

    monkeypatch.setattr(zep.tempfile, "TemporaryFile", FullDisk)
    path = tmp_path / "full.zep"
    sink = io.BytesIO()
    f = zep.open(path if target == "path" else sink, "wb")
    f.write(TEXT)
    with pytest.raises(OSError):
        f.write(os.urandom(9 << 20))
    with pytest.raises(zep.ZepError) as raised:
        f.close()
    assert raised.value.fault is zep.Fault.CANCELLED
    assert f.closed
    assert not path.exists() and sink.getvalue() == b""
