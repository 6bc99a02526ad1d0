# SPDX-License-Identifier: MIT
"""ZeP archives: a whole file's bytes under one static Huffman code.

The calls of Python's gzip, bz2 and lzma modules, on libzep:

    archive = zep.compress(data)        # bit for bit zep-up's archive
    data = zep.decompress(archive)      # archives that follow one another, in turn
    with zep.open("notes.zep", "rb") as f: ...   # streamed, in bounded memory
    with zep.open("notes.zep", "wb") as f: ...   # compressed when closed
    zep.ZepDecompressor()               # one archive from chunks as they come
    zep.archive_info(archive)           # the header and tree, checked

A damaged archive or another kind of file raises ZepError, whose `fault` is
a Fault naming the damage; memory that runs out raises MemoryError. Bytes
after the last archive that begin none are ignored with a
TrailingBytesWarning, unless they are transfer padding.
"""

from __future__ import annotations

import builtins
import enum
import functools
import io
import os
import tempfile
import threading
import warnings
from typing import IO, Any, Callable, Iterable, List, Literal, Optional, Tuple, TypeVar, Union, cast, overload

from . import _zep
from ._zep import ArchiveInfo, ZepDecompressor, ZepError

__all__ = [
    "ArchiveInfo",
    "Fault",
    "ZepDecompressor",
    "ZepError",
    "ZepFile",
    "TrailingBytesWarning",
    "archive_info",
    "compress",
    "decompress",
    "open",
    "LIBRARY_VERSION",
    "MAX_INPUT_BYTES",
]



class Fault(enum.IntEnum):
    """The faults of libzep, by their names in zep.h (ZEP_FAULT_CUT_OFF is
    Fault.CUT_OFF)."""

    OK = 0
    SHORT_HEADER = 1
    SIZE_OUT_OF_RANGE = 2
    NODE_COUNT = 3
    ROOT_RANGE = 4
    CHILD_RANGE = 5
    NOT_ONE_TREE = 6
    LEAF_ROOT = 7
    ABSENT_CHILD = 8
    CUT_OFF = 9
    INPUT_TOO_LONG = 10
    INPUT_EMPTY = 11
    TREE_TOO_DEEP = 12
    INPUT_CHANGED = 13
    IO = 14
    CANCELLED = 15
    NO_MEMORY = 16
    DST_TOO_SMALL = 17
    SIZE_LIMIT = 18
    ARGUMENT = 19
    NOT_REGULAR_FILE = 20


# The names above are written out for readers and type checkers; the module
# was built from zep.h, whose values are the ones that count.
if {fault.name: fault.value for fault in Fault} != _zep.FAULTS:
    raise ImportError(f"zep.Fault does not match the faults of the library: {_zep.FAULTS}")
_zep._register_fault_enum(Fault)

LIBRARY_VERSION: str = _zep.LIBRARY_VERSION
MAX_INPUT_BYTES: int = _zep.MAX_INPUT_BYTES
__version__ = _zep.HEADER_VERSION

# The pieces in which files are read and spooled: big enough that a call's
# overhead does not show, small enough to keep a reader's memory bounded.
_CHUNK = 128 * 1024

# What ZepFile spools in memory before it moves to a temporary file.
_SPOOL_IN_MEMORY = 8 * 1024 * 1024

# An archive's header: what tells whether bytes begin one.
_HEADER_BYTES = 8

_READ_MODES = {"r", "rb"}
_WRITE_MODES = {"w", "wb", "x", "xb", "a", "ab"}


# Bytes after an archive that old file transfers added to fill their last
# block: fewer than 128, all 0x00 or all 0x1A. They are ignored without a
# word, as zep-down ignores them.
_PADDING_LIMIT = 128
_PADDING_VALUES = (0x00, 0x1A)


class TrailingBytesWarning(UserWarning):
    """Bytes after the last archive that begin none, ignored as `zep -d`
    ignores them with a warning: `trailing_bytes` counts them."""

    def __init__(self, trailing_bytes: int) -> None:
        super().__init__(f"{trailing_bytes} bytes after the last archive begin no archive: ignored")
        self.trailing_bytes = trailing_bytes


def _is_transfer_padding(tail: memoryview) -> bool:
    return len(tail) < _PADDING_LIMIT and any(tail.tobytes() == bytes([value]) * len(tail) for value in _PADDING_VALUES)


def compress(data: Any, *, threads: int = 0) -> bytes:
    """The archive of data (any bytes-like object) as zep-up writes it.

    threads: how many the library may use, the calling one included; 0 lets
    it choose. Raises ZepError (Fault.INPUT_EMPTY for no bytes, which no
    archive holds; Fault.INPUT_TOO_LONG; Fault.TREE_TOO_DEEP)."""
    return _zep.compress(data, threads=threads)


def decompress(data: Any, *, threads: int = 0, max_restored: int = 0) -> bytes:
    """The bytes of every archive in data, one archive after the other.

    Bytes after the last archive that begin no archive are ignored, as
    `zep -d` and the bz2 and lzma modules do, with a TrailingBytesWarning
    that counts them; transfer padding (fewer than 128 bytes, all 0x00 or
    all 0x1A) is ignored without one. Bytes begin an archive when their
    first six or more read as a header whose values pass: one that ends
    before its tree or its codes do raises ZepError (Fault.CUT_OFF), as
    lzma and bz2 refuse a cut stream, and so does one whose tree or codes
    fail. max_restored, when not 0, refuses archives that restore more
    bytes in all (Fault.SIZE_LIMIT) before taking room for them. The bytes
    are restored on the calling thread straight into the object returned,
    so they are held once; threads is taken, and checked, as compress
    takes it."""
    restored, _archives, _length, trailing = _zep.decompress(data, threads=threads, max_restored=max_restored)
    if trailing:
        with memoryview(data) as view, view.cast("B") as raw, raw[len(raw) - trailing :] as tail:
            if not _is_transfer_padding(tail):
                warnings.warn(TrailingBytesWarning(trailing), stacklevel=2)
    return restored


def archive_info(data: Any) -> ArchiveInfo:
    """The header and tree of the archive at the start of data, checked and
    nothing decoded; archive_bytes is the length of data. Raises ZepError for
    a header or tree that no archive has, or a length too short for them."""
    return _zep.archive_info(data)


class _ArchiveReader(io.RawIOBase):
    """The restored bytes of the archives of a file object, one after the
    other, from chunks of it through the stream decoder."""

    def __init__(self, fp: IO[bytes]) -> None:
        super().__init__()
        self._fp = fp
        self._pos = 0
        self._size = -1
        self._start_pos = fp.tell() if fp.seekable() else 0
        self._begin()

    def _begin(self) -> None:
        self._decompressor = ZepDecompressor()
        self._archives = 0
        self._finished = False
        # The first bytes given to the decompressor of an archive after the
        # first, which tell whether they begin one when the file ends in them.
        self._head = b""

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return self._fp.seekable()

    def _at_trailing_bytes(self, error: ZepError) -> bool:
        # After the first archive, bytes whose header or tree fail begin no
        # archive: they are left unread, as decompress() leaves them. A code
        # that walks off the tree shows a tree that passed, and a header
        # that passes with the file ending before its tree is cut off.
        return (
            self._archives > 0
            and self._decompressor.info is None
            and error.fault != Fault.ABSENT_CHILD
            and not _zep._is_cut_archive(error.fault, self._head)
        )

    def _decompress(self, block: bytes, size: int) -> bytes:
        if self._archives > 0 and len(self._head) < _HEADER_BYTES:
            self._head += block[: _HEADER_BYTES - len(self._head)]
        return self._decompressor.decompress(block, size)

    def readinto(self, buffer: Any) -> int:
        with memoryview(buffer) as view, view.cast("B") as bytes_view:
            data = self._read(len(bytes_view))
            bytes_view[: len(data)] = data
        return len(data)

    def _read(self, size: int) -> bytes:
        while not self._finished:
            if self._decompressor.eof:
                self._archives += 1
                block = self._decompressor.unused_data or self._fp.read(_CHUNK)
                if not block:
                    break
                self._decompressor = ZepDecompressor()
                self._head = b""
            elif self._decompressor.needs_input:
                block = self._fp.read(_CHUNK)
                if not block:
                    # The file ends inside an archive: its fault, or the
                    # end of trailing bytes.
                    try:
                        self._decompressor.finish()
                    except ZepError as error:
                        if not self._at_trailing_bytes(error):
                            if self._archives > 0 and error.fault == Fault.SHORT_HEADER:
                                # Not a file shorter than a header: an archive
                                # after others, cut off in its header.
                                raise _zep._fault_error(Fault.CUT_OFF) from None
                            raise
                    break
            else:
                block = b""
            try:
                data = self._decompress(block, size)
            except ZepError as error:
                if not self._at_trailing_bytes(error):
                    raise
                break
            if data:
                self._pos += len(data)
                return data
        self._finished = True
        self._size = self._pos
        return b""

    def _rewind(self) -> None:
        self._fp.seek(self._start_pos)
        self._pos = 0
        self._begin()

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_SET:
            pass
        elif whence == io.SEEK_CUR:
            offset = self._pos + offset
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(io.DEFAULT_BUFFER_SIZE):
                    pass
            offset = self._size + offset
        else:
            raise ValueError(f"Invalid value for whence: {whence}")
        if offset < self._pos:
            self._rewind()
        else:
            offset -= self._pos
        while offset > 0:
            data = self.read(min(io.DEFAULT_BUFFER_SIZE, offset))
            if not data:
                break
            offset -= len(data)
        return self._pos

    def tell(self) -> int:
        return self._pos


def _open_for_writing(path: Union[str, bytes, "os.PathLike[Any]"], mode: str) -> Tuple[IO[bytes], bool]:
    """The file at path opened for mode 'wb', 'xb' or 'ab' without cutting
    it short (close() writes the archive over what it held), and whether
    this call made it: only a file it made is removed when no archive comes."""
    flags = os.O_WRONLY | getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_BINARY", 0)
    if mode.startswith("a"):
        flags |= os.O_APPEND
    created = True
    try:
        descriptor = os.open(path, flags | os.O_CREAT | os.O_EXCL, 0o666)
    except FileExistsError:
        if mode.startswith("x"):
            raise
        created = False
        try:
            descriptor = os.open(path, flags)
        except FileNotFoundError:
            # Removed meanwhile, or a link to no file: made as open() makes
            # it, but not known to be ours.
            descriptor = os.open(path, flags | os.O_CREAT, 0o666)
    try:
        return os.fdopen(descriptor, "ab" if mode.startswith("a") else "wb"), created
    except BaseException:
        os.close(descriptor)
        raise


_Method = TypeVar("_Method", bound=Callable[..., Any])


def _marks_a_broken_off_read(method: _Method) -> _Method:
    """A reading method of ZepFile that marks the file broken off when an
    exception leaves it that may have cost restored bytes: not a fault of
    the archive, which every later read meets again, nor a refused
    argument or state. The mark is set here, in the frame the caller
    called: Python runs a signal's handler where calls return, and one in
    a frame below this would raise past a mark set there."""

    @functools.wraps(method)
    def guarded(self: "ZepFile", *args: Any, **kwargs: Any) -> Any:
        try:
            return method(self, *args, **kwargs)
        except (ZepError, ValueError, TypeError):
            raise
        except BaseException:
            self._read_broken_off = True
            raise

    return cast(_Method, guarded)


class ZepFile(io.BufferedIOBase):
    """A file object over a ZeP archive, as gzip.GzipFile is over gzip.

    Mode 'rb' restores through the stream decoder in chunks, with bounded
    memory, every archive of the file one after the other. Modes 'wb', 'xb'
    and 'ab' count the bytes written and spool them (in memory, then in a
    temporary file past 8 MiB); close() compresses them, as an archive's
    tree comes from the counts of all its bytes: a file opened by its path
    on the library's threads, a file object through the two-pass encoder.
    'ab' adds another archive after what the file holds, which a reader
    restores after the ones before.

    Nothing reaches the file before close(), and close() places an archive
    or nothing: with no byte written it raises ZepError (Fault.INPUT_EMPTY),
    as no archive holds nothing. An exception out of the `with` block
    leaves the spool uncompressed and goes on as it was raised. Either way
    a file that opening made is removed, and one that was there stays as
    it was ('wb' writes over it only in close()).

    One lock guards every method, as in bz2.BZ2File, so threads may share
    one file. A read broken off by an exception other than ZepError
    (KeyboardInterrupt from Ctrl+C, an error of the file object) may have
    taken restored bytes it did not hand out: every later read, seek or
    tell raises ZepError (Fault.CANCELLED) rather than go on from the wrong
    place; the file can only be closed. A write broken off so (the disk
    of the spool full, Ctrl+C) leaves close() nothing it can trust: it
    places nothing and raises ZepError (Fault.CANCELLED)."""

    def __init__(self, filename: Union[str, bytes, "os.PathLike[Any]", IO[bytes]], mode: str = "rb") -> None:
        super().__init__()
        self._lock = threading.RLock()
        self._fp: Optional[IO[bytes]] = None
        self._owns_fp = False
        self._created: Optional[Tuple[Union[str, bytes], os.stat_result]] = None
        self._read_broken_off = False
        self._write_broken_off = False
        self._mode = mode
        if mode not in _READ_MODES and mode not in _WRITE_MODES:
            raise ValueError(f"Invalid mode: {mode!r}")
        reading = mode in _READ_MODES
        if isinstance(filename, (str, bytes, os.PathLike)):
            if reading:
                self._fp = builtins.open(filename, "rb")
            else:
                self._fp, created = _open_for_writing(filename, mode)
                if created:
                    self._created = (os.path.abspath(os.fspath(filename)), os.fstat(self._fp.fileno()))
            self._owns_fp = True
            self.name = os.fspath(filename)
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
            self.name = getattr(filename, "name", "")
        else:
            raise TypeError("filename must be a str, bytes, os.PathLike or file object")
        if reading:
            self._reading = True
            self._buffer: Optional[io.BufferedReader] = io.BufferedReader(_ArchiveReader(self._fp))
        else:
            self._reading = False
            self._buffer = None
            self._counts = _zep._ByteCounts()
            self._spool: Optional[IO[bytes]] = io.BytesIO()
            self._spool_on_disk = False

    @property
    def mode(self) -> str:
        return self._mode if self._mode.endswith("b") else self._mode + "b"

    @property
    def closed(self) -> bool:
        return self._fp is None

    def _check_open(self) -> None:
        if self._fp is None:
            raise ValueError("I/O operation on closed file")

    def _check_reading(self) -> io.BufferedReader:
        self._check_open()
        if not self._reading or self._buffer is None:
            raise io.UnsupportedOperation("File not open for reading")
        if self._read_broken_off:
            raise _zep._fault_error(Fault.CANCELLED)
        return self._buffer

    def _check_writing(self) -> None:
        self._check_open()
        if self._reading:
            raise io.UnsupportedOperation("File not open for writing")

    def readable(self) -> bool:
        self._check_open()
        return self._reading

    def writable(self) -> bool:
        self._check_open()
        return not self._reading

    def seekable(self) -> bool:
        self._check_open()
        return self._reading and self._fp is not None and self._fp.seekable()

    def fileno(self) -> int:
        self._check_open()
        assert self._fp is not None
        return self._fp.fileno()

    @_marks_a_broken_off_read
    def read(self, size: Optional[int] = -1) -> bytes:
        with self._lock:
            return self._check_reading().read(-1 if size is None else size)

    @_marks_a_broken_off_read
    def read1(self, size: int = -1) -> bytes:
        with self._lock:
            buffer = self._check_reading()
            return buffer.read1(io.DEFAULT_BUFFER_SIZE if size < 0 else size)

    @_marks_a_broken_off_read
    def readinto(self, b: Any) -> int:
        with self._lock:
            return self._check_reading().readinto(b)

    @_marks_a_broken_off_read
    def readinto1(self, b: Any) -> int:
        with self._lock:
            return self._check_reading().readinto1(b)

    @_marks_a_broken_off_read
    def peek(self, n: int = 0) -> bytes:
        with self._lock:
            return self._check_reading().peek(n)

    @_marks_a_broken_off_read
    def readline(self, size: Optional[int] = -1) -> bytes:
        with self._lock:
            return self._check_reading().readline(-1 if size is None else size)

    @_marks_a_broken_off_read
    def readlines(self, hint: Optional[int] = -1) -> List[bytes]:
        with self._lock:
            return self._check_reading().readlines(-1 if hint is None else hint)

    @_marks_a_broken_off_read
    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        with self._lock:
            buffer = self._check_reading()
            if not self.seekable():
                raise io.UnsupportedOperation("The underlying file object does not support seeking")
            return buffer.seek(offset, whence)

    def tell(self) -> int:
        with self._lock:
            if self._reading:
                return self._check_reading().tell()
            self._check_open()
            return self._counts.total

    def write(self, data: Any) -> int:
        with self._lock:
            self._check_writing()
            with memoryview(data) as view:
                length = view.nbytes
                try:
                    self._counts.update(view)
                    assert self._spool is not None
                    if not self._spool_on_disk and self._counts.total > _SPOOL_IN_MEMORY:
                        self._spool = self._move_spool_to_disk(self._spool)
                    self._spool.write(view)
                except ZepError:
                    raise  # too long: nothing was counted
                except BaseException:
                    # Counted and spooled may differ now: no archive of
                    # them is written.
                    self._write_broken_off = True
                    raise
            return length

    def writelines(self, lines: Iterable[Any]) -> None:
        with self._lock:
            for line in lines:
                self.write(line)

    def _move_spool_to_disk(self, spool: IO[bytes]) -> IO[bytes]:
        on_disk = tempfile.TemporaryFile()
        try:
            on_disk.write(spool.getbuffer())  # type: ignore[attr-defined]
        except BaseException:
            on_disk.close()
            raise
        spool.close()
        self._spool_on_disk = True
        return on_disk

    def flush(self) -> None:
        # Nothing can be written before close(): the tree needs every byte.
        with self._lock:
            self._check_open()

    def _compress_spool(self) -> None:
        assert self._spool is not None and self._fp is not None
        if self._spool_on_disk and self._owns_fp:
            # A file of this object's own: the library reads the spool and
            # writes the archive itself, on its threads as zep-up does.
            self._spool.flush()
            self._fp.flush()
            _zep.compress_fd(self._spool.fileno(), self._fp.fileno())
        else:
            encoder = _zep._Encoder(self._counts)
            self._spool.seek(0)
            while True:
                block = self._spool.read(_CHUNK)
                if not block:
                    break
                self._fp.write(encoder.encode(block))
            self._fp.write(encoder.finish())
        if self._owns_fp and not self._mode.startswith("a"):
            # 'wb' writes over the file from its start: what it held past
            # the archive goes.
            self._fp.truncate()

    def _remove_created(self) -> None:
        # The name is removed only while it still names the file made: a
        # file put in its place meanwhile is someone else's.
        if self._created is None:
            return
        path, made = self._created
        try:
            now = os.stat(path, follow_symlinks=False)
            if (now.st_dev, now.st_ino) == (made.st_dev, made.st_ino):
                os.unlink(path)
        except FileNotFoundError:
            pass

    def _end_writing(self, compress: bool) -> None:
        fp = self._fp
        assert fp is not None and self._spool is not None
        placed = False
        try:
            if compress:
                self._compress_spool()
                fp.flush()
                placed = True
        finally:
            self._spool.close()
            self._spool = None
            self._fp = None
            try:
                if not placed:
                    self._remove_created()
            finally:
                if self._owns_fp:
                    fp.close()

    def close(self) -> None:
        with self._lock:
            fp = self._fp
            if fp is None:
                return
            if not self._reading:
                self._end_writing(compress=not self._write_broken_off)
                if self._write_broken_off:
                    raise _zep._fault_error(Fault.CANCELLED)
                return
            try:
                assert self._buffer is not None
                self._buffer.close()
            finally:
                self._fp = None
                self._buffer = None
                if self._owns_fp:
                    fp.close()

    def _abandon(self) -> None:
        """Closes a writer without an archive: its bytes are dropped and a
        file its opening made removed."""
        with self._lock:
            if self._fp is not None and not self._reading:
                self._end_writing(compress=False)

    def __exit__(self, exc_type: Any, exc_value: Any, traceback: Any) -> None:
        if exc_type is not None:
            self._abandon()
        self.close()


class _ZepTextFile(io.TextIOWrapper):
    """The text of a ZepFile, which an exception out of a `with` block
    leaves without an archive, as it leaves the ZepFile."""

    def __exit__(self, exc_type: Any, exc_value: Any, traceback: Any) -> None:
        if exc_type is not None:
            cast(ZepFile, self.buffer)._abandon()
        self.close()


_Target = Union[str, bytes, "os.PathLike[Any]", IO[bytes]]
_BinaryMode = Literal["r", "rb", "w", "wb", "x", "xb", "a", "ab"]
_TextMode = Literal["rt", "wt", "xt", "at"]


@overload
def open(filename: _Target, mode: _BinaryMode = "rb", *, encoding: None = None, errors: None = None,
         newline: None = None) -> ZepFile: ...


@overload
def open(filename: _Target, mode: _TextMode, *, encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> io.TextIOWrapper: ...


@overload
def open(filename: _Target, mode: str, *, encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[ZepFile, io.TextIOWrapper]: ...


def open(
    filename: _Target,
    mode: str = "rb",
    *,
    encoding: Optional[str] = None,
    errors: Optional[str] = None,
    newline: Optional[str] = None,
) -> Union[ZepFile, io.TextIOWrapper]:
    """A ZepFile for filename (a path or a file object), as gzip.open opens
    one: 'rb', 'wb', 'xb', 'ab' (also without the 'b'), and 'rt', 'wt',
    'xt', 'at' for text through io.TextIOWrapper with encoding, errors and
    newline."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    binary = ZepFile(filename, mode.replace("t", ""))
    if "t" in mode:
        encoding = io.text_encoding(encoding)  # type: ignore[attr-defined]
        return _ZepTextFile(cast(IO[bytes], binary), encoding, errors, newline)
    return binary
