#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whole-call comparison: a call of CheckFileCRC_VC against merely reading the same files.

One command builds what it needs, makes the files, runs every build and prints one table:

  python3 bench/compare_calls.py [--rounds N] [--dir DIR]

Builds measured:
  native   build/bench/libfilecrc.so.1 (the `bench` preset, built here)
  hardened the same library built with FILECRC_HARDENING (the flags of the `native` preset and
           of the Debian packages) in build/bench-hardened, run by the same harness
  win32    build/win32/filecrc.dll under Wine, and win64 build/win64/filecrc.dll, for each such
           preset in CMakePresets.json (its DLL is built with the preset when missing); the
           Windows harness is built with the preset's toolchain in build/bench-<preset>

For each build, whole_call_bench (bench/whole_call_bench.cpp) runs in one process, alternating:
  floor       both files read with plain read() / ReadFile through one reused page-aligned
              buffer, for each of 64 KiB, 128 KiB, 256 KiB and 1 MiB; a round's floor is the
              fastest of the four
  call        CheckFileCRC_VC through the library loaded as a host loads it (dlopen,
              LoadLibraryW)
  old design  the library's first design, rebuilt in the harness: a fresh 15,000,000-byte
              buffer per chunk (one buffer of the file's size below that), read, checksummed
              with the library's dispatched kernel
  limit       what a call that reads every byte once and checksums it cannot beat: the round's
              floor + both files' bytes at the fold ceiling + the lookups a call must make (one
              per path, one before each 15,000,000-byte chunk) at the round's time per lookup.
              The fold ceiling is a bare loop of the folding kernel's instruction mix (2
              VPCLMULQDQ per 32 bytes on 8 accumulators, or PCLMULQDQ where VPCLMULQDQ is
              missing; 4 accumulators on 32-bit x86) over an L2-resident buffer, timed in the
              harness each round, beside the dispatched kernel on the same buffer; the lookup is
              stat(), or FindFirstFileW + FindClose, of the first file, timed likewise
The "x floor" column is the median over rounds of the row's time divided by that round's
floor; the "call / limit" row's is the median of the call's time divided by the round's limit.
Files: two identical files of 1 GiB, of 14,000,000 bytes and of 4 KiB, read once before
timing; a timed sample on 4 KiB runs its row many times (SMALL_REPEAT).
"peak RSS" is the peak resident memory of a process that ran that row once (the harness's own
pages included), beside the same on two 1-byte files. Then: 32 threads calling at once on two
43,000,000-byte files (resident memory before, peak, after); the command's peak RSS (GNU time)
on 2 x 1 GiB against two 1-byte files; and crc32_bench's dispatched kernel against
libdeflate at 64 KiB.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
JOBS = "6"
FLOOR_BUFFERS = [64 << 10, 128 << 10, 256 << 10, 1 << 20]
CASES = [("2 x 1 GiB", "1g", 1 << 30), ("2 x 14,000,000 B", "14m", 14_000_000),
         ("2 x 4 KiB", "4k", 4 << 10)]
# Runs of a row per timed sample on 4 KiB, natively and under Wine.
SMALL_REPEAT = {"native": 1000, "wine": 50}
TINY = ("2 x 1 B", "1b", 1)
THREADS = 32
THREAD_FILE = ("2 x 43,000,000 B", "43m", 43_000_000)
WINDOWS_PRESETS = ["win32", "win64"]


def run(command, env=None, quiet=False):
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL if quiet else None, text=True)
    if result.returncode != 0:
        sys.exit("failed (%d): %s" % (result.returncode, " ".join(command)))
    return result.stdout


def build_native():
    run(["cmake", "--preset", "bench"], quiet=True)
    run(["cmake", "--build", "--preset", "bench", "-j", JOBS, "--target", "filecrc",
         "filecrc_command", "whole_call_bench", "crc32_bench"], quiet=True)
    directory = os.path.join(BUILD, "bench")
    return {"name": "native", "library": os.path.join(directory, "libfilecrc.so.1"),
            "harness": [os.path.join(directory, "whole_call_bench")],
            "command": [os.path.join(directory, "filecrc")], "env": None, "path": lambda p: p}


def build_hardened(native):
    directory = os.path.join(BUILD, "bench-hardened")
    run(["cmake", "--preset", "bench", "-B", directory, "-DFILECRC_HARDENING=ON"], quiet=True)
    # Under Ninja the target name filecrc is the command's file, not the library: the harness
    # depends on the library, so building it builds the library too.
    run(["cmake", "--build", directory, "-j", JOBS, "--target", "whole_call_bench",
         "filecrc_command"], quiet=True)
    return dict(native, name="hardened", library=os.path.join(directory, "libfilecrc.so.1"),
                command=[os.path.join(directory, "filecrc")])


def presets():
    with open(os.path.join(ROOT, "CMakePresets.json")) as source:
        return json.load(source)


def expand(value):
    return value.replace("${sourceDir}", ROOT)


def wine_env(name, test_presets):
    environment = next((p.get("environment", {}) for p in test_presets if p["name"] == name), {})
    env = dict(os.environ)
    env.update({key: expand(value) for key, value in environment.items()})
    env.setdefault("WINEPREFIX", os.path.join(BUILD, name, "wineprefix"))
    env.setdefault("WINEARCH", "win32" if name == "win32" else "win64")
    env["WINEDEBUG"] = "-all"
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe=")
    for key in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    return env


def build_windows(all_presets):
    """The Windows builds there are presets for, each with its harness; none without Wine."""
    if not shutil.which("wine"):
        print("no wine: the Windows builds are not measured")
        return []
    builds = []
    for preset in all_presets.get("configurePresets", []):
        name = preset["name"]
        if name not in WINDOWS_PRESETS or "toolchainFile" not in preset:
            continue
        dll = os.path.join(BUILD, name, "filecrc.dll")
        if not os.path.exists(dll) or not os.path.exists(os.path.join(BUILD, name, "filecrc.exe")):
            run(["cmake", "--preset", name], quiet=True)
            run(["cmake", "--build", "--preset", name, "-j", JOBS, "--target", "filecrc",
                 "filecrc_command"], quiet=True)
        harness_dir = os.path.join(BUILD, "bench-" + name)
        run(["cmake", "-S", ROOT, "-B", harness_dir,
             "-DCMAKE_TOOLCHAIN_FILE=" + expand(preset["toolchainFile"]),
             "-DCMAKE_BUILD_TYPE=Release", "-DFILECRC_BUILD_TESTS=OFF",
             "-DFILECRC_BUILD_BENCHMARKS=ON"], quiet=True)
        run(["cmake", "--build", harness_dir, "-j", JOBS, "--target", "whole_call_bench"],
            quiet=True)
        env = wine_env(name, all_presets.get("testPresets", []))
        builds.append({"name": name + " (Wine)", "library": "Z:" + dll.replace("/", "\\"),
                       "harness": ["wine", os.path.join(harness_dir, "whole_call_bench.exe")],
                       "command": ["wine", os.path.join(BUILD, name, "filecrc.exe")],
                       "env": env, "path": lambda p: "Z:" + p.replace("/", "\\")})
    return builds


class WineServer:
    """A wineserver kept running for the prefix while its build is measured, so that each
    process pays for its own start only; ended afterwards unless it was already running."""

    def __init__(self, env):
        self.env = env
        self.started = False

    def __enter__(self):
        if self.env is not None:
            os.makedirs(self.env["WINEPREFIX"], exist_ok=True)
            self.started = subprocess.call(["wineserver", "-p"], env=self.env,
                                           stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL) == 0
            subprocess.call(["wine", "wineboot", "--init"], env=self.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        if self.started:
            subprocess.call(["wineserver", "-k"], env=self.env)


def make_pair(directory, tag, size):
    first = os.path.join(directory, tag + "-a")
    second = os.path.join(directory, tag + "-b")
    if not (os.path.exists(first) and os.path.getsize(first) == size and
            os.path.exists(second) and os.path.getsize(second) == size):
        with open(first, "wb") as out:
            left = size
            while left > 0:
                block = min(left, 1 << 24)
                out.write(os.urandom(block))
                left -= block
        shutil.copyfile(first, second)
    for path in (first, second):
        with open(path, "rb") as source:
            while source.read(1 << 24):
                pass
    return first, second


def harness(build, mode, argument, pair, extra=()):
    output = run(build["harness"] + [mode, str(argument), build["library"]]
                 + [build["path"](p) for p in pair] + list(extra), env=build["env"])
    return [json.loads(line) for line in output.splitlines() if line.startswith("{")]


def once_peak(build, row, pair):
    return harness(build, "once", row, pair)[0]["peak_mib"]


def command_peak(build, pair):
    """The command's peak RSS in MiB by GNU time, or None without it."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.TemporaryFile("w+") as report:
        subprocess.call(["/usr/bin/time", "-f", "%M", "-o", "/dev/fd/%d" % report.fileno()]
                        + build["command"] + [build["path"](p) for p in pair],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=build["env"],
                        pass_fds=(report.fileno(),))
        report.seek(0)
        return int(report.read().split()[-1]) / 1024


def kernel_line():
    output = run([os.path.join(BUILD, "bench", "crc32_bench"),
                  "--benchmark_filter=^(crc32/dispatched[^/]*|libdeflate/crc32)/size:65536/offset:0$",
                  "--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
                  "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                 quiet=True)
    medians = {b["run_name"].split("/size")[0]: b["bytes_per_second"]
               for b in json.loads(output)["benchmarks"] if b.get("aggregate_name") == "median"}
    dispatched = next(name for name in medians if name.startswith("crc32/dispatched"))
    ours, theirs = medians[dispatched], medians["libdeflate/crc32"]
    return ("kernel   %s vs libdeflate at 64 KiB (median of 15, interleaved): %.1f vs %.1f GB/s,"
            " ratio %.2f" % (dispatched.split("/", 1)[1], ours / 1e9, theirs / 1e9, ours / theirs))


ROW_FORMAT = "%-12s %-17s %-48s %9s %7s %15s %13s"


def kib(size):
    return "%d MiB" % (size >> 20) if size >= 1 << 20 else "%d KiB" % (size >> 10)


def ratio_row(build, label, what, r, peak=""):
    return ROW_FORMAT % (build["name"], label, what, "%.4f" % r["median_s"] if r["median_s"] >= 1e-3
                         else "%.2e" % r["median_s"], "%.2f" % r["median_ratio"],
                         "[%.2f..%.2f]" % (r["min_ratio"], r["max_ratio"]), peak)


def measure(build, pairs, rounds_by_case, lines):
    tiny = pairs[TINY[1]]
    with WineServer(build["env"]):
        for label, tag, _ in CASES:
            small = tag == "4k"
            repeat = SMALL_REPEAT["wine" if build["env"] else "native"] if small else 1
            rows = harness(build, "rounds", rounds_by_case[tag], pairs[tag], [str(repeat)])
            floors = [r for r in rows if r["row"] == "floor"]
            fastest = max(floors, key=lambda r: r["fastest_rounds"])
            best = next(r for r in rows if r["row"] == "floor_best")
            floor_row = "floor-%d" % fastest["buffer"]
            peak = (lambda row: "") if small else (
                lambda row: "%.1f" % once_peak(build, row, pairs[tag]))
            lines.append(ROW_FORMAT % (
                build["name"], label, "floor: plain reads, %s best in %d/%d rounds"
                % (kib(fastest["buffer"]), fastest["fastest_rounds"], rounds_by_case[tag]),
                "%.4f" % best["median_s"] if best["median_s"] >= 1e-3 else "%.2e" % best["median_s"],
                "1.00", "", peak(floor_row)))
            by_row = {r["row"]: r for r in rows}
            lines.append(ratio_row(build, label, "CheckFileCRC_VC", by_row["call"], peak("call")))
            lines.append(ratio_row(build, label, "old design: fresh 15,000,000 B per chunk",
                                   by_row["old"], peak("old")))
            limit = by_row["limit"]
            lines.append(ratio_row(build, label, "limit: floor + fold ceiling + %d lookups"
                                   % limit["lookups"], limit))
            lines.append(ratio_row(build, label, "CheckFileCRC_VC / limit (x limit)",
                                   by_row["call_vs_limit"]))
            c = by_row["ceiling"]
            lines.append("ceiling  %s %s: %s %.1f GB/s [%.1f..%.1f], dispatched kernel %.1f GB/s"
                         " [%.1f..%.1f] (%.2f of it); lookup %.1f us"
                         % (build["name"], label, c["loop"], c["ceiling_gbs"], c["min_gbs"],
                            c["max_gbs"], c["kernel_gbs"], c["kernel_min_gbs"],
                            c["kernel_max_gbs"], c["kernel_gbs"] / c["ceiling_gbs"],
                            limit["lookup_us"]))
        for row, what in (("call", "CheckFileCRC_VC"),
                          ("old", "old design: fresh 15,000,000 B per chunk")):
            lines.append(ROW_FORMAT % (build["name"], TINY[0], what, "", "", "",
                                       "%.1f" % once_peak(build, row, tiny)))
        t = harness(build, "threads", THREADS, pairs[THREAD_FILE[1]])[0]
        lines.append("threads  %s: %d threads at once on %s: RSS %.1f MiB before, peak %.1f MiB"
                     " (since %s), %.1f MiB after they ended"
                     % (build["name"], THREADS, THREAD_FILE[0], t["resident_before_mib"],
                        t["peak_mib"], "the threads started" if t["peak_since"] == "threads"
                        else "the process started", t["resident_after_mib"]))
        big, small = command_peak(build, pairs["1g"]), command_peak(build, tiny)
        if big is not None:
            lines.append("command  %s %s: peak RSS %.2f MiB on 2 x 1 GiB, %.2f MiB on 2 x 1 B"
                         " (%+.2f MiB)" % (build["name"], os.path.basename(build["command"][-1]),
                                           big, small, big - small))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=11,
                        help="rounds on 2 x 1 GiB (four times as many on 14,000,000 B and on 4 KiB)")
    parser.add_argument("--dir", help="where to make the files; kept for the next run "
                                      "(default: a temporary directory, removed afterwards)")
    parser.add_argument("--builds", default="native,hardened,win32,win64",
                        help="comma-separated subset of native, hardened, win32, win64")
    args = parser.parse_args()
    wanted = args.builds.split(",")

    native = build_native() if "native" in wanted or "hardened" in wanted else None
    builds = [native] if "native" in wanted else []
    if "hardened" in wanted:
        builds.append(build_hardened(native))
    selected = [p for p in WINDOWS_PRESETS if p in wanted]
    all_presets = presets()
    all_presets["configurePresets"] = [p for p in all_presets.get("configurePresets", [])
                                       if p["name"] in selected]
    builds += build_windows(all_presets)

    directory = args.dir or tempfile.mkdtemp(prefix="filecrc-bench-")
    os.makedirs(directory, exist_ok=True)
    try:
        pairs = {tag: make_pair(directory, tag, size)
                 for _, tag, size in CASES + [TINY, THREAD_FILE]}
        rounds = {"1g": args.rounds, "14m": 4 * args.rounds, "4k": 4 * args.rounds}
        print(ROW_FORMAT % ("build", "files", "row", "median s", "x floor", "[min..max]",
                            "peak RSS MiB"), flush=True)
        for build in builds:
            lines = []
            measure(build, pairs, rounds, lines)
            print("\n".join(lines), flush=True)
        if "native" in wanted:
            print(kernel_line())
    finally:
        if not args.dir:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
