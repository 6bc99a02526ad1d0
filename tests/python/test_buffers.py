# SPDX-License-Identifier: MIT
"""zep.compress, zep.decompress and zep.archive_info on whole buffers: the
archives zep-up writes, joined archives, the damaged ones of the table, and
the argument conventions of the standard compression modules."""

import array
import io
import sys
import threading
import time
import warnings

import pytest

import zep
from library_calls import KNOWN_ARCHIVES


@pytest.mark.parametrize("name,data,archive", KNOWN_ARCHIVES, ids=[k[0] for k in KNOWN_ARCHIVES])
def test_known_archives_byte_for_byte(name, data, archive):
    assert zep.compress(data) == archive
    assert zep.decompress(archive) == data
    info = zep.archive_info(archive)
    assert info.original_size == len(data)
    assert info.archive_bytes == len(archive)


def test_archive_info_reads_the_header_and_tree():
    # The worked example: codes A = 1, B = 01, C = 00 in 18 bytes.
    info = zep.archive_info(zep.compress(b"ABACABA"))
    assert isinstance(info, zep.ArchiveInfo)
    assert info == (7, 4, 0, 3, 2, 18)
    assert (info.original_size, info.last_node, info.root_node) == (7, 4, 0)
    assert (info.leaf_count, info.tree_depth, info.archive_bytes) == (3, 2, 18)


@pytest.mark.parametrize(
    "data",
    [bytearray(b"bytes-like objects are taken as they are"), memoryview(b"a view of bytes"), array.array("I", [1, 2, 3])],
    ids=["bytearray", "memoryview", "array"],
)
def test_any_bytes_like_object(data):
    raw = bytes(memoryview(data).cast("B"))
    archive = zep.compress(data)
    assert archive == zep.compress(raw)
    assert zep.decompress(bytearray(archive)) == raw
    assert zep.decompress(memoryview(archive)) == raw


@pytest.mark.parametrize("call", [zep.compress, zep.decompress, zep.archive_info])
def test_text_is_refused_as_the_standard_modules_refuse_it(call):
    with pytest.raises(TypeError):
        call("text, not bytes")


def test_nothing_to_compress_is_a_fault():
    with pytest.raises(zep.ZepError) as raised:
        zep.compress(b"")
    assert raised.value.fault is zep.Fault.INPUT_EMPTY
    assert raised.value.fault_name == "INPUT_EMPTY"


def test_joined_archives_restore_one_after_the_other():
    parts = [b"first part\n" * 3, bytes(range(256)) * 5, b"z"]
    joined = b"".join(zep.compress(p) for p in parts)
    assert zep.decompress(joined) == b"".join(parts)


# Bytes after the last archive that begin none, and whether decompress
# warns of them: transfer padding (fewer than 128 bytes, all 0x00 or all
# 0x1A) goes unsaid, as zep-down takes it, and the series counts it with the
# archive's bytes.
TRAILING = {
    "three zeros": (b"\x00" * 3, False),
    "transfer padding": (b"\x1a" * 20, False),
    "less than a header": (b"\x00" * 7, False),
    "127 zeros": (b"\x00" * 127, False),
    "127 bytes 0x1A": (b"\x1a" * 127, False),
    "128 zeros": (b"\x00" * 128, True),
    "zeros then 0x1A": (b"\x00" * 5 + b"\x1a" * 5, True),
    "text": (b"not an archive at all, just words", True),
    "one newline": (b"\n", True),
    "five bytes of a header": (zep.compress(b"a second archive")[:5], True),
    "a header with too many nodes": (b"\x05\x00\x00\x00\xff\x01\x00\x00" + b"\x00" * 30, True),
    "a header and a tree that is none": (b"\x01\x00\x00\x00\x01\x00\x01\x00" + b"\x00" * 30, True),
}


@pytest.mark.parametrize("name", sorted(TRAILING))
def test_bytes_that_begin_no_archive_after_the_last_are_ignored(clib, name):
    trailing, warned = TRAILING[name]
    archive = zep.compress(b"restored before the trailing bytes")
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        assert zep.decompress(archive + trailing) == b"restored before the trailing bytes"
    rc, restored, series = clib.decompress_all(archive + trailing)
    counted = len(trailing) if warned else 0
    assert (rc, restored, series.trailing_bytes) == (0, b"restored before the trailing bytes", counted)
    assert series.archive_bytes + series.trailing_bytes == len(archive + trailing)
    if not warned:
        assert seen == []
        return
    assert [type(w.message) for w in seen] == [zep.TrailingBytesWarning]
    assert seen[0].message.trailing_bytes == len(trailing)
    assert seen[0].filename == __file__, "the warning names the caller's line"


def test_a_later_archive_cut_in_its_header_or_tree_is_cut_off():
    # As lzma and bz2 refuse a stream cut off after whole ones: bytes that
    # begin an archive, from its size and node count on, are an archive
    # that does not complete, not trailing bytes.
    first = zep.compress(b"a whole first archive")
    large = zep.compress(bytes(range(256)) * 4)  # 511 records, 958 bytes of them
    small = zep.compress(b"ABACABA")  # 5 records, root 0
    cuts = [(large, cut) for cut in (6, 7, 8, 20, 500, 960)] + [(small, cut) for cut in (6, 7, 8, 9)]
    for second, cut in cuts:
        data = first + second[:cut]
        with pytest.raises(zep.ZepError) as raised:
            zep.decompress(data)
        assert raised.value.fault is zep.Fault.CUT_OFF, cut
        with zep.ZepFile(io.BytesIO(data)) as f:
            with pytest.raises(zep.ZepError) as raised:
                f.read()
        assert raised.value.fault is zep.Fault.CUT_OFF, cut
        decompressor = zep.ZepDecompressor()
        assert decompressor.decompress(data) == b"a whole first archive"
        assert decompressor.unused_data == second[:cut]


def test_a_later_archive_whose_codes_fail_is_a_fault():
    first = zep.compress(b"a whole first archive")
    second = zep.compress(b"a second one, cut in its codes" * 40)
    with pytest.raises(zep.ZepError) as raised:
        zep.decompress(first + second[:-20])
    assert raised.value.fault is zep.Fault.CUT_OFF


def test_every_damaged_archive_is_refused_with_its_fault(damaged, clib):
    for case in damaged:
        with pytest.raises(zep.ZepError) as raised:
            zep.decompress(case.data)
        assert raised.value.fault == case.fault, case.name
        assert str(raised.value) == clib.fault_message(case.fault), case.name
        assert zep.Fault(case.fault).name == raised.value.fault_name, case.name


def test_archive_info_refuses_what_its_header_and_tree_show(damaged):
    for case in damaged:
        if case.seen_before_decoding:
            with pytest.raises(zep.ZepError) as raised:
                zep.archive_info(case.data)
            assert raised.value.fault == case.fault, case.name
        else:
            assert zep.archive_info(case.data).original_size > 0, case.name


def test_the_fault_values_are_those_of_the_header(clib):
    assert zep.Fault.OK == 0
    assert zep.Fault.CUT_OFF == 9
    assert zep.Fault.NO_MEMORY == 16
    for fault in zep.Fault:
        if fault:
            assert clib.fault_message(fault) != "", fault


def test_a_restore_limit_refuses_bigger_archives():
    archive = zep.compress(b"0123456789" * 100)
    assert zep.decompress(archive, max_restored=1000) == b"0123456789" * 100
    with pytest.raises(zep.ZepError) as raised:
        zep.decompress(archive + archive, max_restored=1500)
    assert raised.value.fault is zep.Fault.SIZE_LIMIT


@pytest.mark.parametrize("threads", [1, 2, 5])
def test_a_thread_count_gives_the_same_archive(threads):
    data = bytes((i * 7919) % 251 for i in range(3 * 1024 * 1024))
    archive = zep.compress(data)
    assert zep.compress(data, threads=threads) == archive
    assert zep.decompress(archive, threads=threads) == data


def test_negative_counts_are_value_errors():
    with pytest.raises(ValueError):
        zep.compress(b"x", threads=-1)
    with pytest.raises(ValueError):
        zep.decompress(zep.compress(b"x"), max_restored=-1)


def long_enough_work(direction, seconds):
    """A call of `direction` on one thread and how long it took: the input
    grows until one call lasts `seconds`, since a fast machine finishes any
    fixed size too soon to tell anything by it."""
    piece = bytes((i * 2654435761) % 256 for i in range(1 << 20))
    repeats = 24
    while True:
        data = piece * repeats
        if direction == "compress":
            work = lambda: zep.compress(data, threads=1)
        else:
            archive = zep.compress(data, threads=1)
            work = lambda: zep.decompress(archive, threads=1)
        started = time.monotonic()
        work()
        whole = time.monotonic() - started
        if whole > seconds or repeats >= 384:
            return work, whole
        repeats *= 2


def test_the_gil_is_let_go_while_coding():
    # Another thread runs Python code while a long compression and a long
    # restore are in the library; with the GIL held it could not.
    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        for direction in ("compress", "decompress"):
            work, _ = long_enough_work(direction, 0.1)
            done = threading.Event()
            inside = threading.Event()
            took = []

            def run():
                inside.set()
                started = time.monotonic()
                work()
                took.append(time.monotonic() - started)
                done.set()

            worker = threading.Thread(target=run)
            ticks = 0
            worker.start()
            inside.wait()
            while not done.is_set():
                ticks += 1
            worker.join()
            assert took[0] > 0.02, f"{direction}: the work is too short to tell"
            assert ticks > 20000, f"{direction}: {ticks} steps of the other thread in {took[0]:.3f} s"
    finally:
        sys.setswitchinterval(old_interval)


def test_ctrl_c_breaks_off_a_long_call():
    # _thread.interrupt_main is SIGINT arriving at the main thread: the call
    # ends with KeyboardInterrupt soon after it, well before the rest of the
    # work would be done. The
    # time is taken from the moment the interrupt was raised, not from the
    # one it was planned for: on a loaded machine the timer's thread may run
    # late, and an interrupt raised past the first half of the work cannot
    # tell a call broken off from one that ran to its end, so that try is
    # made again.
    import _thread

    for direction in ("compress", "decompress"):
        work, whole = long_enough_work(direction, 0.2)
        assert whole > 0.1, "the work is too short to tell"
        for _ in range(5):
            raised = []

            def interrupt():
                raised.append(time.monotonic())
                _thread.interrupt_main()

            timer = threading.Timer(whole / 10, interrupt)
            started = time.monotonic()
            timer.start()
            try:
                work()
                broken_off = False
            except KeyboardInterrupt:
                broken_off = True
            ended = time.monotonic()
            try:
                # An interrupt that came after the end of the work arrives here.
                timer.join()
                time.sleep(0.01)
            except KeyboardInterrupt:
                pass
            if broken_off and raised[0] - started < whole / 2:
                break
        else:
            pytest.fail(f"{direction}: no try was broken off by an interrupt within the first half of the work")
        after = ended - raised[0]
        assert after < whole / 4, f"{direction}: {after:.3f} s after the interrupt, of {whole:.3f} s"


def test_calls_on_several_threads_at_once_keep_to_their_own_bytes():
    # With the GIL let go, the calls of four threads run side by side in
    # the library; each must give its own input back.
    from concurrent.futures import ThreadPoolExecutor

    inputs = [bytes((i * (7 + k)) % (50 + 40 * k) for i in range(600_000 + k)) for k in range(4)]

    def round_trip(data):
        archive = zep.compress(data, threads=2)
        decompressor = zep.ZepDecompressor()
        pieces = [decompressor.decompress(archive[i : i + 65536]) for i in range(0, len(archive), 65536)]
        return archive, zep.decompress(archive, threads=2), b"".join(pieces)

    with ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(3):
            for data, (archive, whole, streamed) in zip(inputs, pool.map(round_trip, inputs)):
                assert archive == zep.compress(data)
                assert whole == data and streamed == data
