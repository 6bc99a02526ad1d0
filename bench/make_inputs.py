#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes one benchmark input of an exact size, the same bytes on every run.

    make_inputs.py KIND SIZE_BYTES PATH

KIND is one of: text, skewed, uniform, single, docs, shlib.  The synthetic
kinds depend only on their fixed seeds; docs and shlib depend on what is
installed on the machine and are repeated or cut to the size.
"""

import gzip
import io
import os
import random
import sys

CHUNK = 1 << 22

# A small fixed vocabulary; drawn with Zipf-like weights it gives byte
# frequencies close to those of English prose.
WORDS = """
the of and to in a is that for it as was with be by on not he this are or his
from at which but have an they you were her she there one all we their been
has when who will more no if out so said what up its about into than them can
only other new some could time these two may then do first any my now such
like our over man me even most made after also did many before must through
back years where much your way well down should because each just those people
how too little state good very make world still own see men work long get
here between both life being under never day same another know while last
might us great old year off come since against go came right used take three
file bytes archive table screen block count value tree node code restore write
read output input length compress name line system program user number key
""".split()

WORD_WEIGHTS = [1.0 / (rank + 2) for rank in range(len(WORDS))]


def write_exact(path, size, chunks):
    """Writes chunks from the iterator until size bytes are out, cutting the last."""
    left = size
    with open(path, "wb") as out:
        for chunk in chunks:
            if left <= 0:
                break
            piece = chunk[:left]
            out.write(piece)
            left -= len(piece)
    if left > 0:
        raise SystemExit(f"make_inputs: ran out of material for {path}")


def repeated(material):
    if not material:
        raise SystemExit("make_inputs: no source material found")
    while True:
        yield material


def text_chunks():
    rng = random.Random(20261220)
    sentences = []
    for _ in range(65536):
        words = rng.choices(WORDS, weights=WORD_WEIGHTS, k=rng.randint(4, 18))
        if rng.random() < 0.3:
            words[rng.randrange(len(words))] += ","
        sentence = " ".join(words)
        sentence = sentence[0].upper() + sentence[1:] + rng.choice(".......?!")
        sentence += "\n" if rng.random() < 0.15 else " "
        sentences.append(sentence.encode("ascii"))
    while True:
        yield b"".join(rng.choices(sentences, k=1 << 16))


def skewed_chunks():
    # A byte value k is drawn with a weight of about RATIO**k.  Writing
    # k = 16*high + low splits that into two independent draws, each a
    # table lookup over one uniform byte, so whole chunks go through
    # bytes.translate and join without a carry through one integer OR.
    ratio = 0.955
    rng = random.Random(7)

    def table(step, values, scale):
        weights = [step**v for v in range(values)]
        total = sum(weights)
        cells, acc = [], 0.0
        for v, w in enumerate(weights):
            acc += w / total
            cells.extend([v * scale] * (round(acc * 256) - len(cells)))
        cells.extend([(values - 1) * scale] * (256 - len(cells)))
        return bytes(cells[:256])

    high = table(ratio**16, 16, 16)
    low = table(ratio, 16, 1)
    while True:
        h = rng.randbytes(CHUNK).translate(high)
        lo = rng.randbytes(CHUNK).translate(low)
        joined = int.from_bytes(h, "little") | int.from_bytes(lo, "little")
        yield joined.to_bytes(CHUNK, "little")


def uniform_chunks():
    rng = random.Random(42)
    while True:
        yield rng.randbytes(CHUNK)


def single_chunks():
    block = b"a" * CHUNK
    while True:
        yield block


def docs_material(wanted):
    parts, have = [], 0
    for root in ("/usr/share/doc", "/usr/share/man"):
        for directory, subdirs, files in os.walk(root):
            subdirs.sort()
            for name in sorted(files):
                path = os.path.join(directory, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                    if name.endswith(".gz"):
                        data = gzip.GzipFile(fileobj=io.BytesIO(data)).read()
                except (OSError, EOFError):
                    continue
                # Only text: pictures and other binaries would not be documentation.
                if data and b"\0" not in data[:4096]:
                    parts.append(data)
                    have += len(data)
                    if have >= wanted:
                        return b"".join(parts)
    return b"".join(parts)


def largest_library():
    best, best_size = None, -1
    for directory, subdirs, files in os.walk("/usr/lib"):
        subdirs.sort()
        for name in sorted(files):
            if ".so" not in name:
                continue
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            size = os.path.getsize(path)
            if size > best_size:
                best, best_size = path, size
    if best is None:
        raise SystemExit("make_inputs: no shared library under /usr/lib")
    return best


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if kind == "text":
        chunks = text_chunks()
    elif kind == "skewed":
        chunks = skewed_chunks()
    elif kind == "uniform":
        chunks = uniform_chunks()
    elif kind == "single":
        chunks = single_chunks()
    elif kind == "docs":
        chunks = repeated(docs_material(size))
    elif kind == "shlib":
        library = largest_library()
        print(f"  shared library: {library}", file=sys.stderr)
        with open(library, "rb") as f:
            chunks = repeated(f.read())
    else:
        raise SystemExit(f"make_inputs: unknown kind {kind}")
    temporary = path + ".part"
    write_exact(temporary, size, chunks)
    os.replace(temporary, path)


if __name__ == "__main__":
    main()
