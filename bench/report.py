#!/usr/bin/env python3
"""Turns bench/run's raw measurements into its one table and the target lines.

Each raw line: phase (up|down), file, tool, run, wall microseconds, peak RSS
in KiB, output bytes (0 when not recorded), input bytes.
Exit status 1 when a target fails, 0 otherwise.
"""

import argparse
import statistics
import sys
from collections import defaultdict

MIB = 1 << 20

UP_TOOLS = [
    ("zep-up", "zep-up"),
    ("zep", "zep -k (synced)"),
    ("zep-up-tty", "zep-up, 80x25 tty"),
    ("pigz-H-p1", "pigz -H -p1"),
    ("pigz-H", "pigz -H"),
    ("libdeflate-1", "libdeflate-gzip -1"),
    ("gzip-1", "gzip -1"),
    ("zstd-1", "zstd -1"),
    ("cat", "cat"),
]
DOWN_TOOLS = [
    ("zep-down", "zep-down"),
    ("zep-d", "zep -d"),
    ("libdeflate-gunzip", "libdeflate-gunzip *"),
    ("gzip-d", "gzip -d"),
    ("zstd-d", "zstd -d"),
    ("cat", "cat"),
]
ZEP = {"up": "zep-up", "down": "zep-down"}
# zep, the same core as zep-up and zep-down without a screen, in each phase.
ZEP_CLI = {"up": "zep", "down": "zep-d"}


class Figures:
    """Medians of one tool on one file in one phase."""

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
            phase, file, tool, _run, usecs, rss, out, size = line.rstrip("\n").split("\t")
            grouped[(phase, file, tool)].append((int(usecs), int(rss), int(out), int(size)))
    return {key: Figures(rows) for key, rows in grouped.items()}


def ratio(a, b):
    return a / b if b > 0 else float("inf")


def print_table(fig, files):
    header = f"{'file':<12} {'tool':<22} {'MB/s':>9} {'zep/peer':>9} {'size %':>8} {'peak RSS MB':>12} {'runs':>5}"
    rule = "-" * len(header)
    print(header)
    for phase, tools, title in (
        ("up", UP_TOOLS, "compression (zep/peer: zep-up's median time / the tool's)"),
        ("down", DOWN_TOOLS, "restoring (zep/peer: zep-down's median time / the tool's)"),
    ):
        print(rule)
        print(title)
        print(rule)
        for file in files:
            present = [(t, label) for t, label in tools if (phase, file, t) in fig]
            if not present:
                continue
            zep = fig.get((phase, file, ZEP[phase]))
            for i, (tool, label) in enumerate(present):
                f = fig[(phase, file, tool)]
                vs = "-"
                if zep is not None and tool != ZEP[phase]:
                    vs = f"{ratio(zep.seconds, f.seconds):.3f}"
                share = f"{100.0 * f.out_bytes / f.in_bytes:.1f}" if phase == "up" and tool != "cat" else "-"
                name = file if i == 0 else ""
                print(
                    f"{name:<12} {label:<22} {f.rate:>9.1f} {vs:>9} {share:>8} "
                    f"{f.rss_kib / 1024:>12.1f} {f.runs:>5}"
                )
    print(rule)
    print("MB = 2^20 bytes; size % = compressed size / input size; * of pigz -H -p1's output;")
    print("MB/s and peak RSS are medians over the runs; the RSS targets below take the highest run")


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


def time_target(targets, fig, files, phase, peer, limit, strict, text, tool=None):
    """The time of `tool` (zep-up or zep-down unless named) over the peer's, on every file, against a limit."""
    pairs = []
    for file in files:
        zep, other = fig.get((phase, file, tool or ZEP[phase])), fig.get((phase, file, peer))
        if zep is not None and other is not None:
            pairs.append((ratio(zep.seconds, other.seconds), file))
    if not pairs:
        targets.add(None, text, "no zep figures")
        return
    worst, worst_file = max(pairs)
    ok = all((r < limit) if strict else (r <= limit) for r, _ in pairs)
    listed = ", ".join(f"{f.split('.')[0].lower()} {r:.3f}" for r, f in pairs)
    targets.add(ok, text, f"worst {worst:.3f} on {worst_file} (limit {limit:.3f}); {listed}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("raw")
    parser.add_argument("--files", nargs="+", required=True)
    parser.add_argument("--small", required=True)
    parser.add_argument("--big", required=True)
    parser.add_argument("--no-zep", action="store_true")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    fig = load(args.raw)
    files = list(args.files)
    for extra in (args.small, args.big):
        if extra not in files:
            files.append(extra)
    print_table(fig, files)
    print()

    t = Targets()
    main_files = args.files
    time_target(t, fig, main_files, "up", "pigz-H-p1", 0.1, False, "zep-up time <= 1/10 of pigz -H -p1 on every file")
    time_target(t, fig, main_files, "up", "pigz-H", 1.0, True, "zep-up time < pigz -H (all threads) on every file")
    time_target(t, fig, main_files, "up", "cat", 2.0, False, "zep-up time <= 2x cat on every file")
    time_target(t, fig, main_files, "down", "libdeflate-gunzip", 1 / 3, False,
                "zep-down time <= 1/3 of libdeflate-gunzip (pigz -H -p1 output) on every file")
    time_target(t, fig, main_files, "down", "cat", 2.0, False, "zep-down time <= 2x cat on every file")
    time_target(t, fig, main_files, "up", "zep-up", 1.05, False, "zep -k time within 5 % of zep-up on every file",
                tool=ZEP_CLI["up"])
    time_target(t, fig, main_files, "down", "zep-down", 1.05, False,
                "zep -d time within 5 % of zep-down on every file", tool=ZEP_CLI["down"])

    zep_rows = [(k, f) for k, f in fig.items() if k[2].startswith("zep")]
    if zep_rows:
        (phase, file, tool), worst = max(zep_rows, key=lambda kf: kf[1].max_rss_kib)
        peak = worst.max_rss_kib
        t.add(peak <= 8 * 1024, "zep peak RSS <= 8 MB in every run",
              f"highest {peak / 1024:.2f} MB ({tool} on {file})")
    else:
        t.add(None, "zep peak RSS <= 8 MB in every run", "no zep figures")

    big_label = "1 GB" if not args.quick else f"{args.big} (quick run: no 1 GB file)"
    parts, ok = [], True
    for phase in ("up", "down"):
        a, b = fig.get((phase, args.small, ZEP[phase])), fig.get((phase, args.big, ZEP[phase]))
        if a is None or b is None:
            continue
        change = ratio(b.max_rss_kib - a.max_rss_kib, a.max_rss_kib)
        ok = ok and abs(change) <= 0.10
        parts.append(f"{ZEP[phase]} {a.max_rss_kib / 1024:.2f} -> {b.max_rss_kib / 1024:.2f} MB ({100 * change:+.1f} %)")
    t.add(ok if parts else None, f"zep peak RSS within 10 % between 1 MB and {big_label}",
          "; ".join(parts) if parts else "no zep figures")

    tty, plain = fig.get(("up", args.big, "zep-up-tty")), fig.get(("up", args.big, "zep-up"))
    if tty is not None and plain is not None:
        r = ratio(tty.seconds, plain.seconds)
        t.add(r <= 1.10, f"zep-up on {big_label} with stdout on an 80x25 terminal at most 10 % longer than to a file",
              f"{tty.seconds:.3f} s vs {plain.seconds:.3f} s ({100 * (r - 1):+.1f} %)")
    else:
        t.add(None, "zep-up with stdout on an 80x25 terminal at most 10 % longer than to a file", "no zep figures")

    print("Targets")
    for line in t.lines:
        print("  " + line)
    if args.no_zep:
        print("  (BENCH_SKIP_ZEP=1: zep-up and zep-down were not run)")
    return 1 if t.failed else 0


if __name__ == "__main__":
    sys.exit(main())
