# SPDX-License-Identifier: MIT
"""Round trips of any input against libzep's own calls (through ctypes) and
the program zep: the module's archives are theirs byte for byte, and what
either writes the other restores, whole or in chunks of any size."""

import io

import pytest
from hypothesis import given, strategies as st

import zep
from library_calls import run_zep

# Inputs with few byte values (deep trees, one-value trees) as well as any.
inputs = st.one_of(
    st.binary(min_size=1, max_size=3000),
    st.lists(st.sampled_from(b"ab\n\x00\xff"), min_size=1, max_size=5000).map(bytes),
    st.builds(lambda b, n: b * n, st.binary(min_size=1, max_size=3), st.integers(1, 20000)),
)


@given(inputs)
def test_the_archive_is_the_librarys_and_restores(clib, data):
    archive = zep.compress(data)
    assert clib.compress(data) == (0, archive)
    assert zep.decompress(archive) == data
    rc, restored, series = clib.decompress_all(archive)
    assert (rc, restored, series.archives, series.archive_bytes) == (0, data, 1, len(archive))
    assert zep.archive_info(archive).original_size == len(data)


@given(inputs, st.lists(st.integers(1, 5000), min_size=1, max_size=20), st.one_of(st.just(-1), st.integers(1, 3000)))
def test_chunks_and_limits_restore_the_same_bytes(data, sizes, max_length):
    archive = zep.compress(data)
    decompressor = zep.ZepDecompressor()
    restored = []
    position = 0
    turn = 0
    while not decompressor.eof:
        if decompressor.needs_input:
            size = sizes[turn % len(sizes)]
            turn += 1
            chunk = archive[position : position + size]
            position += len(chunk)
            assert chunk, "the decoder asks for bytes past the archive"
        else:
            chunk = b""
        out = decompressor.decompress(chunk, max_length=max_length)
        if max_length > 0:
            assert len(out) <= max_length
        restored.append(out)
    assert b"".join(restored) == data
    assert decompressor.unused_data == b""


@given(st.lists(inputs, min_size=1, max_size=4), st.binary(max_size=40))
def test_joined_archives_as_the_program_restores_them(zep_program, parts, trailing):
    joined = b"".join(zep.compress(p) for p in parts) + trailing
    program = run_zep(zep_program, ["-dc"], joined)
    if program.returncode == 1:
        # Trailing bytes that begin an archive whose codes fail.
        with pytest.raises(zep.ZepError):
            zep.decompress(joined)
        return
    assert program.returncode in (0, 2), program.stderr
    try:
        restored = zep.decompress(joined)
    except zep.ZepError as error:
        # Trailing bytes that begin an archive cut off in its header or
        # tree: the program warns of them, the module refuses them as lzma
        # refuses a cut stream.
        assert error.fault is zep.Fault.CUT_OFF and program.returncode == 2, program.stderr
        with zep.ZepFile(io.BytesIO(joined)) as f, pytest.raises(zep.ZepError):
            f.read()
        return
    assert restored == program.stdout == b"".join(parts)
    with zep.ZepFile(io.BytesIO(joined)) as f:
        assert f.read() == program.stdout


@given(inputs)
def test_the_programs_archive_is_the_modules(zep_program, data):
    program = run_zep(zep_program, ["-c"], data)
    assert program.returncode == 0, program.stderr
    assert program.stdout == zep.compress(data)


@given(inputs, st.lists(st.integers(1, 70000), min_size=1, max_size=8))
def test_a_file_written_in_pieces_is_the_whole_inputs_archive(data, sizes):
    target = io.BytesIO()
    with zep.ZepFile(target, "wb") as f:
        position = 0
        turn = 0
        while position < len(data):
            size = sizes[turn % len(sizes)]
            f.write(data[position : position + size])
            position += size
            turn += 1
    assert target.getvalue() == zep.compress(data)
