#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The command's --crc and --check beside other CRC-32 tools, the library's calls, and plain reads.

  python3 bench/command_bench.py [--rounds N] [--dir DIR] [--big-dir DIR] [--keep]

Makes two trees: 10,000 files of 4 KiB in DIR (default: a folder in /dev/shm, a tmpfs, where the
default number of jobs is the parallel one; else build/command-bench), and 4 files of 1 GiB in
BIG-DIR (default build/command-bench, on the disk, read once before timing so that every run
reads them from the page cache). Then, round after round, runs each row below over all the files
of one tree, one process each, in turn, standard output to /dev/null:

  filecrc --crc       build/native/filecrc (the `native` preset, built when missing), jobs by
                      default; then with --jobs 1, one file after another
  cksum, rhash --crc32, 7z h     GNU coreutils' cksum, Debian's rhash, 7-Zip's hash command
  calls               bench/command_bench_host.c: CheckFileCRC_VC on consecutive pairs of the
                      same files, so that each file is read once, from one process that loads
                      build/native/libfilecrc.so.1 (the per-file cost of the calls)
  read, read on N     the same host merely reading each file through one 1 MiB buffer (open,
                      read to the end, close), on one thread and on as many as the default's
                      jobs: the floors, whatever the design

On the small tree the same for --check of the list that --crc printed, beside rhash --check;
then --crc and --check by default against --jobs 1 with the process held to 2, 4 and 8 cores
(taskset), where the machine has them.

Printed per table: each row's median wall time over the rounds, the median over rounds of the
row's time divided by the same round's time of the table's first row and of its floor, and the
peak resident memory of one more run of the row (GNU time's, which counts its own 2 MiB or so). The trees are deleted at the end unless --keep is
given.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NATIVE = os.path.join(ROOT, "build", "native")
SMALL_COUNT, SMALL_SIZE = 10_000, 4096
BIG_COUNT, BIG_SIZE = 4, 1 << 30
MOST_DEFAULT_JOBS = 8  # tools/default_jobs.h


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
    subprocess.run(["cc", "-O2", "-pthread", "-o", host,
                    os.path.join(ROOT, "bench", "command_bench_host.c"), "-ldl"], check=True)
    return os.path.join(NATIVE, "filecrc"), host, os.path.join(NATIVE, "libfilecrc.so.1")


def usable_cores():
    return len(os.sched_getaffinity(0))


def run(words, directory):
    """One process's wall time in seconds."""
    start = time.perf_counter()
    done = subprocess.run(words, cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{words[0]} failed ({done.returncode}): {done.stderr.decode()[-500:]}")
    return elapsed


def peak_rss(words, directory):
    """One more process's peak resident memory in MiB, by GNU time (a process forked from this
    one would count this one's memory as its own); None without GNU time."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, *words], cwd=directory,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(out.read().split()[-1]) / 1024


def measure(directory, table, rounds):
    times = {name: [] for name, _ in table}
    for _ in range(rounds + 1):  # the first round warms up and is dropped
        for name, words in table:
            times[name].append(run(words, directory))
    memory = {name: peak_rss(words, directory) for name, words in table}
    return {name: values[1:] for name, values in times.items()}, memory


def report(title, measured, first, floor):
    times, memory = measured
    print(f"\n{title} ({len(next(iter(times.values())))} rounds)")
    print(f"{'':26} {'median s':>10} {'x ' + first:>22} {'x ' + floor:>12} {'peak RSS':>10}")
    for name, values in times.items():
        per_first = statistics.median(v / c for v, c in zip(values, times[first]))
        per_floor = statistics.median(v / r for v, r in zip(values, times[floor]))
        rss = f"{memory[name]:7.1f} MiB" if memory[name] is not None else ""
        print(f"{name:26} {statistics.median(values):10.4f} {per_first:22.2f} {per_floor:12.2f}"
              f" {rss}")


def crc_rows(command, host, library, names, jobs):
    return [
        ("filecrc --crc", [command, "--crc", *names]),
        ("filecrc --crc --jobs 1", [command, "--jobs", "1", "--crc", *names]),
        ("cksum", ["cksum", *names]),
        ("rhash --crc32", ["rhash", "--crc32", *names]),
        ("7z h", ["7z", "h", "-scrcCRC32", *names]),
        ("calls", [host, "calls", library, *names]),
        ("read", [host, "read", *names]),
        (f"read on {jobs}", [host, "read-on", str(jobs), *names]),
    ]


def check_rows(command, host, names, jobs):
    return [
        ("filecrc --check", [command, "--check", "list.sfv"]),
        ("filecrc --check --jobs 1", [command, "--jobs", "1", "--check", "list.sfv"]),
        ("rhash --check", ["rhash", "--check", "list.sfv"]),
        ("read", [host, "read", *names]),
        (f"read on {jobs}", [host, "read-on", str(jobs), *names]),
    ]


def core_ratios(command, directory, names, rounds):
    """--crc and --check by default against --jobs 1, the process held to k cores."""
    available = sorted(os.sched_getaffinity(0))
    counts = [k for k in (2, 4, 8) if k <= len(available)]
    if not counts or shutil.which("taskset") is None:
        print("\nno taskset, or fewer than 2 cores: no core counts measured")
        return
    print(f"\n--crc and --check, default against --jobs 1, on k cores ({rounds} rounds): median"
          " of each round's ratio")
    print(f"{'cores':>5} {'--crc':>8} {'--check':>8}")
    for k in counts:
        held = ["taskset", "-c", ",".join(str(core) for core in available[:k])]
        table = [
            ("crc", held + [command, "--crc", *names]),
            ("crc1", held + [command, "--jobs", "1", "--crc", *names]),
            ("check", held + [command, "--check", "list.sfv"]),
            ("check1", held + [command, "--jobs", "1", "--check", "list.sfv"]),
        ]
        times, _ = measure(directory, table, rounds)
        crc = statistics.median(a / b for a, b in zip(times["crc"], times["crc1"]))
        check = statistics.median(a / b for a, b in zip(times["check"], times["check1"]))
        print(f"{k:5} {crc:8.2f} {check:8.2f}")


def default_dir():
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK):
        return os.path.join(shm, "filecrc-command-bench")
    return os.path.join(ROOT, "build", "command-bench")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--dir", default=default_dir())
    parser.add_argument("--big-dir", default=os.path.join(ROOT, "build", "command-bench"))
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    command, host, library = build()
    jobs = min(usable_cores(), MOST_DEFAULT_JOBS)
    print(f"{os.cpu_count()} cores, {usable_cores()} usable; the default's jobs where the storage"
          f" does not seek: {jobs}")
    try:
        small = os.path.join(args.dir, f"{SMALL_COUNT}x{SMALL_SIZE}")
        names = make_tree(small, SMALL_COUNT, SMALL_SIZE)
        listed = subprocess.run([command, "--crc", *names], cwd=small, check=True,
                                stdout=subprocess.PIPE).stdout
        with open(os.path.join(small, "list.sfv"), "wb") as out:
            out.write(listed)
        report(f"{SMALL_COUNT} files of 4 KiB, in {args.dir}",
               measure(small, crc_rows(command, host, library, names, jobs), args.rounds),
               "filecrc --crc", "read")
        report(f"--check of their list, in {args.dir}",
               measure(small, check_rows(command, host, names, jobs), args.rounds),
               "filecrc --check", "read")
        core_ratios(command, small, names, args.rounds)
        big = os.path.join(args.big_dir, f"{BIG_COUNT}x{BIG_SIZE}")
        names = make_tree(big, BIG_COUNT, BIG_SIZE)
        table = crc_rows(command, host, library, names, jobs)
        table.insert(2, (f"filecrc --crc --jobs {BIG_COUNT}",
                         [command, "--jobs", str(BIG_COUNT), "--crc", *names]))
        report(f"{BIG_COUNT} files of 1 GiB, in {args.big_dir}",
               measure(big, table, max(3, args.rounds // 2)), "filecrc --crc", "read")
    finally:
        if not args.keep:
            shutil.rmtree(args.dir, ignore_errors=True)
            shutil.rmtree(args.big_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
