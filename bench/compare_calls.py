#!/usr/bin/env python3
"""Whole-call comparison: what a call of filecrc costs next to merely reading the files.

Makes pairs of identical files (two of 1 GiB, two of 4 MiB, two of 14,000,000 bytes), reads them
once into the page cache, then times, interleaved and repeated:

  filecrc            the Linux command with the library's kernels
  read-only pass     the same command and I/O (same buffers, one read each) with no checksum
  libdeflate kernel  the same command and I/O with libdeflate's crc32 as the kernel
  zlib kernel        the same command and I/O with zlib's crc32 as the kernel
  cmp                cmp(1) on the same files
  filecrc.exe        the 32-bit DLL's command under Wine (when built), against the Linux filecrc

and reports the median wall time of each, its ratio to the read-only pass, and the peak resident
memory of each process (GNU time, Debian package `time`). Build first: the `native` and `bench` presets, and `win32` for Wine.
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
PAIRS = [("1 GiB", 1 << 30), ("4 MiB", 4 << 20), ("14,000,000 B", 14_000_000)]


def make_pair(directory, name, size):
    first = os.path.join(directory, name + "-a")
    second = os.path.join(directory, name + "-b")
    with open(first, "wb") as out:
        left = size
        while left > 0:
            block = min(left, 1 << 24)
            out.write(os.urandom(block))
            left -= block
    shutil.copyfile(first, second)
    return first, second


def warm(paths):
    for path in paths:
        with open(path, "rb") as source:
            while source.read(1 << 24):
                pass


def run(command, env=None):
    """Wall time in seconds and peak resident memory in KiB of one run.

    The peak comes from GNU time, a small process of its own: a child's ru_maxrss seen from
    here would include this script's own resident memory, which the child inherits at exec."""
    with tempfile.TemporaryFile("w+") as report:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", "/dev/fd/%d" % report.fileno()]
                                 + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=env, pass_fds=(report.fileno(),))
        elapsed = time.perf_counter() - start
        report.seek(0)
        peak = int(report.read().split()[-1])
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(command)))
    return elapsed, peak


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=11, help="repetitions of each command")
    parser.add_argument("--dir", help="where to make the files (default: a new temporary one)")
    parser.add_argument("--native", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--bench", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--win32", default=os.path.join(ROOT, "build", "win32"))
    args = parser.parse_args()

    def variant(name):
        return os.path.join(args.bench, "filecrc_" + name)

    directory = args.dir or tempfile.mkdtemp(prefix="filecrc-bench-")
    empty = os.path.join(directory, "empty")
    open(empty, "wb").close()

    commands = [
        ("filecrc", lambda a, b: [os.path.join(args.native, "filecrc"), a, b], None),
        ("read-only pass", lambda a, b: [variant("read_only"), a, b], None),
        ("libdeflate kernel", lambda a, b: [variant("libdeflate_kernel"), a, b], None),
        ("zlib kernel", lambda a, b: [variant("zlib_kernel"), a, b], None),
        ("cmp", lambda a, b: ["cmp", a, b], None),
    ]
    wine_exe = os.path.join(args.win32, "filecrc.exe")
    wineserver = None
    if os.path.exists(wine_exe) and shutil.which("wine"):
        env = dict(os.environ, WINEPREFIX=os.path.join(args.win32, "wineprefix"),
                   WINEARCH="win32", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        # A server kept running, so that each run pays for a process start only.
        wineserver = subprocess.Popen(["wineserver", "-f", "-p"], env=env)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        commands.append(("filecrc.exe (Wine)",
                         lambda a, b: ["wine", wine_exe, wine_path(a), wine_path(b)], env))
        commands.append(("Wine start (empty files)",
                         lambda a, b: ["wine", wine_exe, wine_path(empty), wine_path(empty)], env))

    try:
        print("%-14s %-26s %10s %9s %10s" % ("files", "command", "median s", "x read", "peak MiB"))
        for label, size in PAIRS:
            a, b = make_pair(directory, label.replace(" ", "").replace(",", ""), size)
            warm([a, b])
            times = {name: [] for name, _, _ in commands}
            peaks = {name: [] for name, _, _ in commands}
            for repetition in range(args.runs):
                # Rotate the order so that no command always runs first after another.
                for k in range(len(commands)):
                    name, make, env = commands[(k + repetition) % len(commands)]
                    elapsed, peak = run(make(a, b), env)
                    times[name].append(elapsed)
                    peaks[name].append(peak)
            floor = statistics.median(times["read-only pass"])
            for name, _, _ in commands:
                median = statistics.median(times[name])
                print("%-14s %-26s %10.4f %9.2f %10.1f" % (label, name, median, median / floor,
                                                          max(peaks[name]) / 1024))
            ours = statistics.median(times["filecrc"])
            print("%-14s filecrc / cmp %.2f" % (label, ours / statistics.median(times["cmp"])), end="")
            if "filecrc.exe (Wine)" in times:
                print(", filecrc.exe under Wine / filecrc %.2f"
                      % (statistics.median(times["filecrc.exe (Wine)"]) / ours), end="")
            print(", peak memory filecrc - read-only pass %+.1f MiB"
                  % ((max(peaks["filecrc"]) - max(peaks["read-only pass"])) / 1024))
            for path in (a, b):
                os.remove(path)
    finally:
        if not args.dir:
            shutil.rmtree(directory, ignore_errors=True)
        if wineserver:
            subprocess.run(["wineserver", "-k"], env=commands[-1][2])
            wineserver.wait()


if __name__ == "__main__":
    main()
