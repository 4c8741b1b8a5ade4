#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The command's --crc beside other CRC-32 tools, the calls of the library, and a plain read.

  python3 bench/command_bench.py [--rounds N] [--dir DIR] [--keep]

Makes two trees in DIR (default build/command-bench): 10,000 files of 4 KiB, and 4 files of
1 GiB, read once before timing so that every run reads them from the page cache. Then, round
after round, runs each of these over all the files of one tree, one process each, in turn:

  filecrc --crc    build/native/filecrc (the `native` preset, built when missing)
  rhash --crc32    Debian's rhash
  7z h             7-Zip's hash command, -scrcCRC32
  calls            bench/command_bench_host.c: CheckFileCRC_VC on consecutive pairs of the same
                   files, so that each file is read once, from one process that loads
                   build/native/libfilecrc.so.1 (the per-file cost of the calls)
  read             the same host merely reading each file through one 1 MiB buffer (open,
                   read to the end, close): the floor, whatever the design

Standard output goes to /dev/null. Printed per tree: each row's median wall time over the
rounds, and the median over rounds of the row's time divided by the same round's time of
filecrc --crc and of the plain read. The trees are deleted at the end unless --keep is given.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NATIVE = os.path.join(ROOT, "build", "native")
SMALL_COUNT, SMALL_SIZE = 10_000, 4096
BIG_COUNT, BIG_SIZE = 4, 1 << 30


def make_tree(directory, count, size):
    os.makedirs(directory, exist_ok=True)
    names = [f"f{i:05d}" for i in range(count)]
    block = os.urandom(min(size, 1 << 20))
    for index, name in enumerate(names):
        path = os.path.join(directory, name)
        if os.path.exists(path) and os.path.getsize(path) == size:
            continue
        with open(path, "wb") as out:
            written = 0
            while written < size:
                piece = block[: size - written]
                # Each file its own content: its index in the first bytes.
                if written == 0:
                    piece = index.to_bytes(8, "little") + piece[8:]
                out.write(piece)
                written += len(piece)
    return names


def build():
    subprocess.run(["cmake", "--preset", "native"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    # Under Ninja the target name filecrc is the command's file, not the library: build them all.
    subprocess.run(["cmake", "--build", NATIVE, "-j4"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    host = os.path.join(NATIVE, "command_bench_host")
    subprocess.run(["cc", "-O2", "-o", host, os.path.join(ROOT, "bench", "command_bench_host.c"),
                    "-ldl"], check=True)
    return os.path.join(NATIVE, "filecrc"), host, os.path.join(NATIVE, "libfilecrc.so.1")


def rows(command, host, library, names):
    return [
        ("filecrc --crc", [command, "--crc", *names]),
        ("rhash --crc32", ["rhash", "--crc32", *names]),
        ("7z h", ["7z", "h", "-scrcCRC32", *names]),
        ("calls", [host, "calls", library, *names]),
        ("read", [host, "read", *names]),
    ]


def measure(directory, table, rounds):
    times = {name: [] for name, _ in table}
    for _ in range(rounds + 1):  # the first round warms up and is dropped
        for name, words in table:
            start = time.perf_counter()
            done = subprocess.run(words, cwd=directory, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            elapsed = time.perf_counter() - start
            if done.returncode != 0:
                sys.exit(f"{name} failed ({done.returncode}): {done.stderr.decode()[-500:]}")
            times[name].append(elapsed)
    return {name: values[1:] for name, values in times.items()}


def report(title, times):
    print(f"\n{title} ({len(next(iter(times.values())))} rounds)")
    print(f"{'':16} {'median s':>10} {'x filecrc':>10} {'x read':>8}")
    for name, values in times.items():
        per_crc = statistics.median(v / c for v, c in zip(values, times["filecrc --crc"]))
        per_read = statistics.median(v / r for v, r in zip(values, times["read"]))
        print(f"{name:16} {statistics.median(values):10.4f} {per_crc:10.2f} {per_read:8.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--dir", default=os.path.join(ROOT, "build", "command-bench"))
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    command, host, library = build()
    try:
        for title, count, size, rounds in (
                (f"{SMALL_COUNT} files of 4 KiB", SMALL_COUNT, SMALL_SIZE, args.rounds),
                (f"{BIG_COUNT} files of 1 GiB", BIG_COUNT, BIG_SIZE, max(3, args.rounds // 2))):
            directory = os.path.join(args.dir, f"{count}x{size}")
            names = make_tree(directory, count, size)
            report(title, measure(directory, rows(command, host, library, names), rounds))
    finally:
        if not args.keep:
            shutil.rmtree(args.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
