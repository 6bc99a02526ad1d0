#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""libzep from Python through ctypes, with no module of its own: for each
NAME given, compresses NAME.in and checks the archive against NAME.zep byte
for byte, then restores NAME.zep and checks it against NAME.in.

    ctypes_round_trip.py /usr/lib/x86_64-linux-gnu/libzep.so.3 NAME...
"""
import ctypes
import sys


def load(path):
    zep = ctypes.CDLL(path)
    zep.zep_version_string.restype = ctypes.c_char_p
    zep.zep_fault_message.restype = ctypes.c_char_p
    zep.zep_fault_message.argtypes = [ctypes.c_int]
    zep.zep_compress_bound.restype = ctypes.c_size_t
    zep.zep_compress_bound.argtypes = [ctypes.c_size_t]
    for name in ("zep_compress", "zep_decompress"):
        call = getattr(zep, name)
        call.restype = ctypes.c_int
        call.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t,
                         ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p]
    return zep


def call(zep, function, data, capacity):
    room = ctypes.create_string_buffer(max(capacity, 1))
    size = ctypes.c_size_t(0)
    fault = function(data, len(data), room, capacity, ctypes.byref(size), None)
    return fault, room.raw[:size.value], size.value


def main():
    zep = load(sys.argv[1])
    print("libzep", zep.zep_version_string().decode())
    checked = 0
    for name in sys.argv[2:]:
        with open(name + ".in", "rb") as f:
            original = f.read()
        with open(name + ".zep", "rb") as f:
            expected = f.read()
        fault, archive, _ = call(zep, zep.zep_compress, original, zep.zep_compress_bound(len(original)))
        if fault != 0 or archive != expected:
            sys.exit("%s: compressed to other bytes (%s)" % (name, zep.zep_fault_message(fault).decode()))
        # Asked with no room, the restore names the room it needs.
        fault, _, needed = call(zep, zep.zep_decompress, archive, 0)
        if needed != len(original):
            sys.exit("%s: a restore needs %d bytes, not %d" % (name, needed, len(original)))
        fault, restored, _ = call(zep, zep.zep_decompress, archive, needed)
        if fault != 0 or restored != original:
            sys.exit("%s: restored to other bytes (%s)" % (name, zep.zep_fault_message(fault).decode()))
        checked += 1
    print("%d archives byte for byte" % checked)


if __name__ == "__main__":
    main()
