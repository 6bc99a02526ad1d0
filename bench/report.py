#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns bench/run's raw measurements into its tables and the target lines.

Each raw line: section (all|two-cores|threads|small|memory), phase (up|down),
file, tool, run, wall microseconds, peak RSS in KiB (0 when not taken),
output bytes (0 when not recorded), input bytes.
Exit status 1 when a target fails, 0 otherwise.
"""

import argparse
import statistics
import sys
from collections import defaultdict

MIB = 1 << 20

UP_TOOLS = [
    ("zep-up", "zep-up"),
    ("zep-up-base", "zep-up, base build"),
    ("zep", "zep -k"),
    ("zep-up-tty", "zep-up, 80x25 tty"),
    ("pigz-H-p1", "pigz -H -p1"),
    ("pigz-H", "pigz -H"),
    ("libdeflate-1", "libdeflate-gzip -1"),
    ("gzip-1", "gzip -1"),
    ("zstd-1", "zstd -1"),
    ("cat", "cat"),
    ("floor-read", "floor: read, 4 threads"),
    ("floor-write", "floor: write archive"),
]
DOWN_TOOLS = [
    ("zep-down", "zep-down"),
    ("zep-down-base", "zep-down, base build"),
    ("zep-d", "zep -d"),
    ("libdeflate-gunzip", "libdeflate-gunzip *"),
    ("gzip-d", "gzip -d"),
    ("zstd-d", "zstd -d"),
    ("cat", "cat"),
    ("floor-durable", "floor: durable write"),
]
TOOLS = {"up": UP_TOOLS, "down": DOWN_TOOLS}
ZEP = {"up": "zep-up", "down": "zep-down"}
# zep, the same core as zep-up and zep-down without a screen, in each phase.
ZEP_CLI = {"up": "zep", "down": "zep-d"}
# bench/run's names for zep-up and zep-down run with ZEP_THREADS set:
# zep-up@N, zep-down@N.
THREADS_PREFIX = {"up": "zep-up@", "down": "zep-down@"}


class Figures:
    """Medians of one tool on one file in one phase of one section."""

    def __init__(self, rows):
        self.seconds = statistics.median(r[0] for r in rows) / 1e6
        self.rss_kib = statistics.median(r[1] for r in rows)
        self.max_rss_kib = max(r[1] for r in rows)
        self.out_bytes = statistics.median(r[2] for r in rows)
        self.in_bytes = rows[0][3]
        self.runs = len(rows)

    @property
    def rate(self):
        return self.in_bytes / MIB / self.seconds if self.seconds > 0 else float("inf")


def load(path):
    grouped = defaultdict(list)
    with open(path) as f:
        for line in f:
            section, phase, file, tool, _run, usecs, rss, out, size = line.rstrip("\n").split("\t")
            grouped[(section, phase, file, tool)].append((int(usecs), int(rss), int(out), int(size)))
    return {key: Figures(rows) for key, rows in grouped.items()}


def ratio(a, b):
    return a / b if b > 0 else float("inf")


def short(file):
    return file.split(".")[0].lower()


def size_label(size):
    for unit, name in ((1 << 30, "GiB"), (1 << 20, "MiB"), (1 << 10, "KiB")):
        if size >= unit and size % unit == 0:
            return f"{size // unit} {name}"
    return f"{size} bytes"


def rss_text(f):
    return f"{f.rss_kib / 1024:.1f}" if f.max_rss_kib > 0 else "-"


def print_table(fig, section, files, title):
    """One row per tool and file: the shape of the all-cores table."""
    header = f"{'file':<12} {'tool':<22} {'MB/s':>9} {'zep/peer':>9} {'size %':>8} {'peak RSS MB':>12} {'runs':>5}"
    rule = "-" * len(header)
    print(title)
    print(header)
    for phase, what in (("up", "compression"), ("down", "restoring")):
        print(rule)
        print(f"{what} (zep/peer: {ZEP[phase]}'s median time / the tool's)")
        print(rule)
        for file in files:
            present = [(t, label) for t, label in TOOLS[phase] if (section, phase, file, t) in fig]
            zep = fig.get((section, phase, file, ZEP[phase]))
            for i, (tool, label) in enumerate(present):
                f = fig[(section, phase, file, tool)]
                vs = "-"
                if zep is not None and tool != ZEP[phase]:
                    vs = f"{ratio(zep.seconds, f.seconds):.3f}"
                share = f"{100.0 * f.out_bytes / f.in_bytes:.1f}" if phase == "up" and tool != "cat" else "-"
                name = file if i == 0 else ""
                print(f"{name:<12} {label:<22} {f.rate:>9.1f} {vs:>9} {share:>8} {rss_text(f):>12} {f.runs:>5}")
    print(rule)
    print()


def print_threads(fig, files, cpus):
    """zep-up and zep-down at each ZEP_THREADS count beside their defaults and cat, all cores free."""
    header = f"{'file':<12} {'ZEP_THREADS':<14} {'MB/s':>9} {'speed-up':>9} {'x cat':>8} {'peak RSS MB':>12} {'runs':>5}"
    rule = "-" * len(header)
    print("Thread counts (all cores free; speed-up: 1 thread's median time / this one's;")
    print("x cat: the median time / cat's in the all-cores table)")
    print(header)
    for phase in ("up", "down"):
        prefix = THREADS_PREFIX[phase]
        print(rule)
        print(ZEP[phase])
        print(rule)
        for file in files:
            counts = sorted(
                int(tool[len(prefix):])
                for (section, ph, name, tool) in fig
                if section == "threads" and ph == phase and name == file and tool.startswith(prefix)
            )
            rows = [(f"{n}" if n != cpus else f"{n} (all)", fig[("threads", phase, file, f"{prefix}{n}")])
                    for n in counts]
            default = fig.get(("all", phase, file, ZEP[phase]))
            if default is not None:
                rows.append(("unset", default))
            one = fig.get(("threads", phase, file, f"{prefix}1"))
            cat = fig.get(("all", phase, file, "cat"))
            for i, (label, f) in enumerate(rows):
                up = f"{ratio(one.seconds, f.seconds):.2f}" if one is not None else "-"
                vs_cat = f"{ratio(f.seconds, cat.seconds):.3f}" if cat is not None else "-"
                name = file if i == 0 else ""
                print(f"{name:<12} {label:<14} {f.rate:>9.1f} {up:>9} {vs_cat:>8} {rss_text(f):>12} {f.runs:>5}")
    print(rule)
    print("unset: the all-cores table's run, the thread count the program chooses itself")
    print()


def print_floors(fig, files):
    """Each program's median time beside the floors measured in the same rounds."""
    header = f"{'file':<12} {'zep-up ms':>10} {'floor ms':>9} {'x floor':>8} {'zep-down ms':>12} {'floor ms':>9} {'x floor':>8}"
    rule = "-" * len(header)
    print("Floors (all cores; zep-up's: the input read by 4 threads with pread + a new file of the archive's")
    print("size written after fallocate in 1 MiB pieces; zep-down's: a new file of the input's size written")
    print("durably, fallocate + sync_file_range every 4 MiB + fsync; each floor a command of its own)")
    print(header)
    print(rule)
    for file in files:
        up, down = up_floor(fig, file), down_floor(fig, file)
        zu, zd = fig.get(("all", "up", file, "zep-up")), fig.get(("all", "down", file, "zep-down"))
        def cells(z, floor):
            if z is None or floor is None:
                return "-", "-", "-"
            return f"{1000 * z.seconds:.1f}", f"{1000 * floor:.1f}", f"{ratio(z.seconds, floor):.3f}"
        a, b, c = cells(zu, up)
        d, e, g = cells(zd, down)
        print(f"{file:<12} {a:>10} {b:>9} {c:>8} {d:>12} {e:>9} {g:>8}")
    print(rule)
    print()


def up_floor(fig, file):
    read, write = fig.get(("all", "up", file, "floor-read")), fig.get(("all", "up", file, "floor-write"))
    return read.seconds + write.seconds if read is not None and write is not None else None


def down_floor(fig, file):
    durable = fig.get(("all", "down", file, "floor-durable"))
    return durable.seconds if durable is not None else None


def print_small(fig, files):
    """Short runs: milliseconds and the ratio to cat, no peak RSS."""
    header = f"{'file':<12} {'tool':<22} {'ms':>9} {'x cat':>8} {'runs':>5}"
    rule = "-" * len(header)
    print("small files (wall time around the command alone, without /usr/bin/time; x cat: the tool's")
    print("median time / cat's in the same phase)")
    print(header)
    for phase, what in (("up", "compression"), ("down", "restoring")):
        print(rule)
        print(what)
        print(rule)
        for file in files:
            present = [(t, label) for t, label in TOOLS[phase] if ("small", phase, file, t) in fig]
            cat = fig.get(("small", phase, file, "cat"))
            for i, (tool, label) in enumerate(present):
                f = fig[("small", phase, file, tool)]
                vs_cat = f"{ratio(f.seconds, cat.seconds):.3f}" if cat is not None and tool != "cat" else "-"
                name = file if i == 0 else ""
                print(f"{name:<12} {label:<22} {1000 * f.seconds:>9.2f} {vs_cat:>8} {f.runs:>5}")
    print(rule)
    print()


class Targets:
    def __init__(self):
        self.failed = 0
        self.lines = []

    def add(self, ok, text, detail):
        if ok is None:
            self.lines.append(f"n/a   {text}: {detail}")
            return
        if not ok:
            self.failed += 1
        self.lines.append(f"{'PASS' if ok else 'FAIL'}  {text}: {detail}")


def time_target(targets, fig, section, files, phase, peer, limit, text, tool=None, strict=False,
                missing="no zep figures"):
    """The time of `tool` (zep-up or zep-down unless named) over the peer's in one section,
    on every file, against a limit."""
    pairs = []
    for file in files:
        zep = fig.get((section, phase, file, tool or ZEP[phase]))
        other = fig.get((section, phase, file, peer))
        if zep is not None and other is not None:
            pairs.append((ratio(zep.seconds, other.seconds), file))
    if not pairs:
        targets.add(None, text, missing)
        return
    worst, worst_file = max(pairs)
    ok = all((r < limit) if strict else (r <= limit) for r, _ in pairs)
    listed = ", ".join(f"{short(f)} {r:.3f}" for r, f in pairs)
    targets.add(ok, text, f"worst {worst:.3f} on {worst_file} (limit {limit:.3f}); {listed}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("raw")
    parser.add_argument("--files", nargs="+", required=True)
    parser.add_argument("--small-files", nargs="+", required=True)
    parser.add_argument("--thread-files", nargs="+", required=True)
    parser.add_argument("--mem-small", required=True)
    parser.add_argument("--big", required=True)
    parser.add_argument("--cpus", type=int, required=True)
    parser.add_argument("--no-zep", action="store_true")
    parser.add_argument("--no-two-cores", action="store_true")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--two-cpus", default="0,1")
    parser.add_argument("--base", default=None)
    args = parser.parse_args()

    fig = load(args.raw)
    main_files = args.files
    print_table(fig, "all", main_files, "All cores")
    if not args.no_two_cores:
        print_table(fig, "two-cores", main_files, f"Two cores (taskset -c {args.two_cpus} for every tool)")
    if not args.no_zep:
        print_floors(fig, main_files)
        print_threads(fig, args.thread_files, args.cpus)
        print_small(fig, args.small_files)
        print_table(fig, "memory", [args.mem_small, args.big], "Memory and terminal (all cores)")
    print("MB = 2^20 bytes; size % = compressed size / input size; * of pigz -H -p1's output;")
    print("times, MB/s and peak RSS are medians over the runs; the RSS targets below take the highest run")
    print()

    t = Targets()
    time_target(t, fig, "all", main_files, "up", "cat", 0.75, "zep-up time <= 0.75 x cat on every file")
    time_target(t, fig, "all", main_files, "down", "cat", 1.5, "zep-down time <= 1.5 x cat on every file")
    time_target(t, fig, "all", main_files, "down", "libdeflate-gunzip", 0.2,
                "zep-down time <= 0.2 x libdeflate-gunzip (pigz -H -p1 output) on every file")
    time_target(t, fig, "all", main_files, "up", "pigz-H-p1", 0.1, "zep-up time <= 1/10 of pigz -H -p1 on every file")
    time_target(t, fig, "all", main_files, "up", "pigz-H", 1.0, "zep-up time < pigz -H (all threads) on every file",
                strict=True)
    time_target(t, fig, "all", main_files, "up", "zep-up", 1.05, "zep -k time within 5 % of zep-up on every file",
                tool=ZEP_CLI["up"])
    time_target(t, fig, "all", main_files, "down", "zep-down", 1.05,
                "zep -d time within 5 % of zep-down on every file", tool=ZEP_CLI["down"])

    no_two = "no two-core section (taskset -c 0,1 could not run)" if args.no_two_cores else "no zep figures"
    time_target(t, fig, "two-cores", main_files, "up", "cat", 2.5,
                "two cores: zep-up time <= 2.5 x cat on every file", missing=no_two)
    time_target(t, fig, "two-cores", main_files, "down", "libdeflate-gunzip", 0.4,
                "two cores: zep-down time <= 0.4 x libdeflate-gunzip (pigz -H -p1 output) on every file",
                missing=no_two)

    time_target(t, fig, "all", main_files, "up", "cat", 1.0, "zep-up time <= 1.0 x cat on every file")
    time_target(t, fig, "all", main_files, "down", "cat", 1.0, "zep-down time <= 1.0 x cat on every file")
    for phase, floor_of, text in (("up", up_floor, "read + write"), ("down", down_floor, "durable write")):
        pairs = []
        for file in main_files:
            z, floor = fig.get(("all", phase, file, ZEP[phase])), floor_of(fig, file)
            if z is not None and floor is not None:
                pairs.append((ratio(z.seconds, floor), file))
        label = f"{ZEP[phase]} time <= 1.3 x its floor ({text}) on every file"
        if pairs:
            worst, worst_file = max(pairs)
            listed = ", ".join(f"{short(f)} {r:.3f}" for r, f in pairs)
            t.add(worst <= 1.3, label, f"worst {worst:.3f} on {worst_file}; {listed}")
        else:
            t.add(None, label, "no floor figures")
    time_target(t, fig, "two-cores", main_files, "down", "cat", 1.8,
                "two cores: zep-down time <= 1.8 x cat on every file", missing=no_two)
    for section, where in (("all", "all cores"), ("two-cores", "two cores")):
        for phase in ("up", "down"):
            time_target(t, fig, section, main_files, phase, f"{ZEP[phase]}-base", 1.0,
                        f"{where}: {ZEP[phase]} no slower than the base build on every file",
                        missing="no base build (BENCH_BASE or BENCH_BASE_BIN)")
    for file in args.thread_files:
        one = fig.get(("threads", "up", file, "zep-up@1"))
        nine = fig.get(("threads", "up", file, "zep-up@9"))
        label = f"zep-up at least 5 x faster on 9 threads than on 1 ({short(file)})"
        if one is not None and nine is not None:
            r = ratio(one.seconds, nine.seconds)
            t.add(r >= 5.0, label, f"{r:.2f} x")
        else:
            t.add(None, label, "no 1- and 9-thread figures (fewer than 10 CPUs?)")
    cat_keys = [("small", "up", file, "cat") for file in args.small_files]
    sizes = ", ".join(size_label(fig[key].in_bytes) for key in cat_keys if key in fig) or "small files"
    for phase in ("up", "down"):
        time_target(t, fig, "small", args.small_files, phase, "cat", 2.5,
                    f"{sizes}: {ZEP[phase]} time <= 2.5 x cat on every file")

    zep_rows = [(k, f) for k, f in fig.items()
                if k[3].startswith("zep") and not k[3].endswith("-base") and f.max_rss_kib > 0]
    if zep_rows:
        (section, phase, file, tool), worst = max(zep_rows, key=lambda kf: kf[1].max_rss_kib)
        peak = worst.max_rss_kib
        t.add(peak <= 8 * 1024, "zep peak RSS <= 8 MB in every run",
              f"highest {peak / 1024:.2f} MB ({tool} on {file}, {section})")
    else:
        t.add(None, "zep peak RSS <= 8 MB in every run", "no zep figures")

    big_label = "1 GB" if not args.quick else f"{args.big} (quick run: no 1 GB file)"
    parts, ok = [], True
    for phase in ("up", "down"):
        a = fig.get(("memory", phase, args.mem_small, ZEP[phase]))
        b = fig.get(("memory", phase, args.big, ZEP[phase]))
        if a is None or b is None:
            continue
        change = ratio(b.max_rss_kib - a.max_rss_kib, a.max_rss_kib)
        ok = ok and abs(change) <= 0.10
        parts.append(f"{ZEP[phase]} {a.max_rss_kib / 1024:.2f} -> {b.max_rss_kib / 1024:.2f} MB ({100 * change:+.1f} %)")
    t.add(ok if parts else None, f"zep peak RSS flat (within 10 %) from 1 MB to {big_label}",
          "; ".join(parts) if parts else "no zep figures")

    tty, plain = fig.get(("memory", "up", args.big, "zep-up-tty")), fig.get(("memory", "up", args.big, "zep-up"))
    tty_text = f"zep-up on {big_label} with stdout on an 80x25 terminal at most 10 % longer than to a file"
    if tty is not None and plain is not None:
        r = ratio(tty.seconds, plain.seconds)
        t.add(r <= 1.10, tty_text, f"{tty.seconds:.3f} s vs {plain.seconds:.3f} s ({100 * (r - 1):+.1f} %)")
    else:
        t.add(None, tty_text, "no zep figures")

    print("Targets")
    for line in t.lines:
        print("  " + line)
    if args.no_zep:
        print("  (BENCH_SKIP_ZEP=1: zep-up and zep-down were not run)")
    return 1 if t.failed else 0


if __name__ == "__main__":
    sys.exit(main())
