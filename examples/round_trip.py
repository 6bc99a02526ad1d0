#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compresses a text with the Python module zep, prints what the archive's
header and tree say, writes it to a file, restores it from there in chunks
and checks that the bytes came back."""

import os
import sys
import tempfile

import zep


def main() -> int:
    text = b"a static Huffman code gives frequent bytes short codes, rare bytes long ones"
    archive = zep.compress(text)
    info = zep.archive_info(archive)
    print(f"libzep {zep.LIBRARY_VERSION}")
    print(
        f"originalSize {info.original_size}, lastNode {info.last_node}, rootNode {info.root_node}, "
        f"{info.leaf_count} byte values, codes of up to {info.tree_depth} bits"
    )
    print(f"{len(text)} bytes in {len(archive)} bytes of archive")

    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "text.zep")
        with zep.open(path, "wb") as f:
            f.write(text)
        with zep.open(path, "rb") as f:
            restored = b"".join(iter(lambda: f.read(16), b""))
    try:
        zep.decompress(archive[:-3])
    except zep.ZepError as error:
        print(f"a cut archive: {error} ({error.fault_name})")
    if restored != text or zep.decompress(archive) != text:
        print("the restored bytes differ", file=sys.stderr)
        return 1
    print("restored")
    return 0


if __name__ == "__main__":
    sys.exit(main())
