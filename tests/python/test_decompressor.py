# SPDX-License-Identifier: MIT
"""zep.ZepDecompressor: one archive from chunks of any size, with the
conventions of lzma.LZMADecompressor (max_length, needs_input, eof,
unused_data), and the same faults as the whole-buffer restore."""

import pickle
import random

import pytest

import zep
from library_calls import KNOWN_ARCHIVES

SAMPLES = {
    "one byte": b"Q",
    "text": b"".join(b"line %d of a text with words in it\n" % i for i in range(3000)),
    "every value": bytes(range(256)) * 40,
    "skewed": bytes(min(255, int(random.Random(5).expovariate(0.3))) for _ in range(70000)),
}


def feed(decompressor, archive, chunk):
    """Everything restored from archive handed in chunk bytes at a time."""
    restored = []
    for start in range(0, len(archive), chunk):
        restored.append(decompressor.decompress(archive[start : start + chunk]))
    return b"".join(restored)


@pytest.mark.parametrize("chunk", [1, 7, 4096, 1 << 30])
@pytest.mark.parametrize("name", sorted(SAMPLES))
def test_chunks_of_any_size_restore_the_archive(name, chunk):
    data = SAMPLES[name]
    archive = zep.compress(data)
    decompressor = zep.ZepDecompressor()
    assert decompressor.info is None and not decompressor.eof and decompressor.needs_input
    assert feed(decompressor, archive, chunk) == data
    assert decompressor.eof
    assert decompressor.unused_data == b""
    assert not decompressor.needs_input
    assert decompressor.info.original_size == len(data)
    assert decompressor.info.archive_bytes == len(archive)
    decompressor.finish()


@pytest.mark.parametrize("name,data,archive", KNOWN_ARCHIVES, ids=[k[0] for k in KNOWN_ARCHIVES])
def test_known_archives_byte_by_byte(name, data, archive):
    assert feed(zep.ZepDecompressor(), archive, 1) == data


@pytest.mark.parametrize("max_length", [1, 100, 4096])
def test_max_length_bounds_every_output(max_length):
    # As test_lzma's test_decompressor_chunks_maxsize: input is given only
    # when the decompressor asks for it.
    data = SAMPLES["text"]
    archive = zep.compress(data)
    decompressor = zep.ZepDecompressor()
    restored = []
    position = 0
    calls = 0
    while not decompressor.eof:
        if decompressor.needs_input:
            chunk = archive[position : position + 1000]
            position += len(chunk)
            assert chunk, "asks for input after the archive"
        else:
            chunk = b""
        out = decompressor.decompress(chunk, max_length=max_length)
        assert len(out) <= max_length
        restored.append(out)
        calls += 1
        assert calls < 10 * len(data) + 100
    assert b"".join(restored) == data


def test_max_length_zero_keeps_the_input_for_later():
    archive = zep.compress(b"nothing comes out yet")
    decompressor = zep.ZepDecompressor()
    assert decompressor.decompress(archive, max_length=0) == b""
    assert not decompressor.needs_input
    assert decompressor.decompress(b"") == b"nothing comes out yet"


def test_needs_input_is_false_while_output_is_held_back():
    data = SAMPLES["every value"]
    archive = zep.compress(data)
    decompressor = zep.ZepDecompressor()
    first = decompressor.decompress(archive, max_length=10)
    assert len(first) == 10
    assert not decompressor.needs_input, "the rest of the input is pending"
    rest = decompressor.decompress(b"")
    assert first + rest == data
    assert decompressor.eof


def test_the_input_is_pending_until_taken_and_needs_input_after():
    archive = zep.compress(SAMPLES["text"])
    decompressor = zep.ZepDecompressor()
    out = decompressor.decompress(archive[:500])
    assert decompressor.needs_input
    assert out == SAMPLES["text"][: len(out)]


@pytest.mark.parametrize("chunk", [1, 7, 4096])
def test_what_follows_the_archive_is_unused_data(chunk):
    first = zep.compress(b"the first archive")
    follows = zep.compress(b"the second") + b"and some bytes"
    decompressor = zep.ZepDecompressor()
    restored = b""
    unused = b""
    for start in range(0, len(first + follows), chunk):
        piece = (first + follows)[start : start + chunk]
        if decompressor.eof:
            unused += piece
            continue
        restored += decompressor.decompress(piece)
    unused = decompressor.unused_data + unused
    assert restored == b"the first archive"
    assert unused == follows


def test_after_the_end_decompress_raises_eof_error():
    decompressor = zep.ZepDecompressor()
    decompressor.decompress(zep.compress(b"done"))
    assert decompressor.eof
    with pytest.raises(EOFError):
        decompressor.decompress(b"more")
    with pytest.raises(EOFError):
        decompressor.decompress(b"")


@pytest.mark.parametrize("chunk", [1, 7, 4096])
def test_every_damaged_archive_gives_the_restores_fault(damaged, clib, chunk):
    for case in damaged:
        rc, _, _ = clib.decompress_all(case.data)
        assert rc == case.fault, case.name
        decompressor = zep.ZepDecompressor()
        try:
            feed(decompressor, case.data, chunk)
        except zep.ZepError as error:
            assert error.fault == case.fault, case.name
            # The decoder stays at its fault.
            with pytest.raises(zep.ZepError) as again:
                decompressor.decompress(b"\x00")
            assert again.value.fault == case.fault, case.name
            continue
        # A cut archive shows only when no more input comes.
        with pytest.raises(zep.ZepError) as raised:
            decompressor.finish()
        assert raised.value.fault == case.fault, case.name


def test_finish_inside_an_archive_names_the_cut():
    archive = zep.compress(SAMPLES["text"])
    for cut, fault in [(0, zep.Fault.SHORT_HEADER), (5, zep.Fault.SHORT_HEADER), (8, zep.Fault.CUT_OFF),
                       (len(archive) - 1, zep.Fault.CUT_OFF)]:
        decompressor = zep.ZepDecompressor()
        decompressor.decompress(archive[:cut])
        with pytest.raises(zep.ZepError) as raised:
            decompressor.finish()
        assert raised.value.fault is fault, cut


def test_a_restore_limit_is_seen_after_the_header():
    archive = zep.compress(SAMPLES["text"])
    limited = zep.ZepDecompressor(max_restored=len(SAMPLES["text"]) - 1)
    with pytest.raises(zep.ZepError) as raised:
        limited.decompress(archive)
    assert raised.value.fault is zep.Fault.SIZE_LIMIT
    assert zep.ZepDecompressor(max_restored=len(SAMPLES["text"])).decompress(archive) == SAMPLES["text"]


def test_bad_arguments_are_refused():
    decompressor = zep.ZepDecompressor()
    with pytest.raises(TypeError):
        decompressor.decompress("text")
    with pytest.raises(TypeError):
        zep.ZepDecompressor(5)
    with pytest.raises(ValueError):
        zep.ZepDecompressor(max_restored=-1)


def test_a_decompressor_cannot_be_pickled():
    with pytest.raises(TypeError):
        pickle.dumps(zep.ZepDecompressor())


def test_objects_let_go_of_their_types():
    # An instance of a heap type holds a reference to its type, given back
    # when it is freed: a type that kept them would never be freed itself.
    import sys

    import zep._zep as native

    makers = {
        zep.ZepDecompressor: zep.ZepDecompressor,
        native._ByteCounts: native._ByteCounts,
        native._Encoder: lambda: native._Encoder(counted),
    }
    counted = native._ByteCounts()
    counted.update(b"some bytes")
    for kind, make in makers.items():
        before = sys.getrefcount(kind)
        for _ in range(100):
            make()
        assert sys.getrefcount(kind) == before, kind
