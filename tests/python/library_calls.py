# SPDX-License-Identifier: MIT
"""What the Python tests hold the module to: libzep's own calls through
ctypes (the same shared library the module links), the program zep, the
known archives and the table of damaged ones."""

import ctypes
import json
import os
import subprocess
from dataclasses import dataclass
from typing import List, Tuple

# Inputs and the archives zep-up writes for them, byte for byte (the first
# is the worked example of docs/format.md).
KNOWN_ARCHIVES = [
    ("ABACABA", b"ABACABA", bytes.fromhex("070000000400000060140609c048142e1596")),
    ("single 0x41", b"\x41", bytes([0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x14])),
    ("0x41 0x42", b"\x41\x42", bytes([0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x60, 0x14, 0x06, 0x0A, 0x85, 0x00])),
    ("three 0x41", b"\x41\x41\x41", bytes([0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x60, 0x0C, 0x17, 0x00])),
    (
        "ten bytes",
        b"aaaaabbc d",
        bytes.fromhex("0a0000000800020060160411c04818668100519e0441c6937d4480"),
    ),
]


@dataclass
class DamagedArchive:
    name: str
    data: bytes
    fault: int
    message: str
    seen_before_decoding: bool


def damaged_archives() -> List[DamagedArchive]:
    """The table of tests/support/damaged_archives, from the program that
    writes it out."""
    listing = subprocess.run([os.environ["ZEP_DAMAGED_ARCHIVES"]], check=True, capture_output=True).stdout
    return [
        DamagedArchive(e["name"], bytes.fromhex(e["hex"]), e["fault"], e["message"], e["seen_before_decoding"])
        for e in json.loads(listing)
    ]


class _Series(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("archives", ctypes.c_int64),
        ("restored_bytes", ctypes.c_int64),
        ("archive_bytes", ctypes.c_int64),
        ("trailing_bytes", ctypes.c_int64),
    ]


class CLibrary:
    """The buffer calls of zep.h, called as a C program calls them."""

    def __init__(self, path: str) -> None:
        self.lib = ctypes.CDLL(path)
        lib = self.lib
        lib.zep_compress_alloc.argtypes = [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.c_void_p,
        ]
        lib.zep_compress_alloc.restype = ctypes.c_int
        lib.zep_decompress_all.argtypes = [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(_Series),
            ctypes.c_void_p,
        ]
        lib.zep_decompress_all.restype = ctypes.c_int
        lib.zep_free.argtypes = [ctypes.c_void_p]
        lib.zep_free.restype = None
        lib.zep_fault_message.argtypes = [ctypes.c_int]
        lib.zep_fault_message.restype = ctypes.c_char_p

    def _take(self, pointer: ctypes.c_void_p, size: ctypes.c_size_t) -> bytes:
        try:
            return ctypes.string_at(pointer, size.value) if pointer.value else b""
        finally:
            self.lib.zep_free(pointer)

    def compress(self, data: bytes) -> Tuple[int, bytes]:
        """(fault, archive)"""
        out = ctypes.c_void_p()
        size = ctypes.c_size_t()
        rc = self.lib.zep_compress_alloc(data, len(data), ctypes.byref(out), ctypes.byref(size), None)
        return rc, self._take(out, size)

    def decompress_all(self, data: bytes) -> Tuple[int, bytes, _Series]:
        """(fault, restored bytes, series)"""
        out = ctypes.c_void_p()
        size = ctypes.c_size_t()
        series = _Series(struct_size=ctypes.sizeof(_Series))
        rc = self.lib.zep_decompress_all(data, len(data), ctypes.byref(out), ctypes.byref(size), ctypes.byref(series), None)
        return rc, self._take(out, size), series

    def fault_message(self, fault: int) -> str:
        return self.lib.zep_fault_message(fault).decode()


def run_zep(program: str, arguments: List[str], data: bytes) -> subprocess.CompletedProcess:
    return subprocess.run([program, *arguments], input=data, capture_output=True, timeout=120)
