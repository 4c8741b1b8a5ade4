// SPDX-License-Identifier: MIT
// The whole call against merely reading the same files, in one process, alternating.
//
//   whole_call_bench rounds N LIBRARY FIRST SECOND [REPEAT]
//     N rounds; each runs, in an order that rotates from round to round:
//     - the floor: both files read with plain reads (read(), ReadFile) through one reused,
//       page-aligned buffer, once for each of 64 KiB, 128 KiB, 256 KiB and 1 MiB; the round's
//       floor is the fastest of the four;
//     - the call: CheckFileCRC_VC(FIRST, SECOND) of LIBRARY, loaded as a host loads it;
//     - the old design: both files read through a fresh 15,000,000-byte buffer per chunk (one
//       buffer of the file's size below that), each chunk checksummed with the dispatched kernel;
//     - the fold ceiling (fold_ceiling.h) and the dispatched kernel, each over an L2-resident
//       buffer: bytes per second;
//     - the existence lookup (stat, FindFirstFileW + FindClose) of FIRST: seconds per lookup.
//     Each timed sample runs its row REPEAT times (default 1), for files so small that one run
//     is too short to time. The round's limit is what a call that reads each byte once and
//     checksums it cannot beat: the round's floor, plus both files' bytes at the fold ceiling,
//     plus the lookups a call must make (one per path, and one before each kCrcChunkSize chunk
//     of a file of at least one chunk) at the round's lookup time.
//     Prints, one JSON object a line, each row's median time and the median over rounds of its
//     time divided by the round's floor, and of the call's time divided by the round's limit.
//   whole_call_bench once ROW LIBRARY FIRST SECOND
//     ROW (floor-<bytes>, call or old) once; prints the process's peak resident memory.
//   whole_call_bench threads N LIBRARY FIRST SECOND
//     N threads call at once, each once; prints the resident memory before, the peak while they
//     run, and the resident memory after all have ended.
//
//   whole_call_bench versus N FIRST SECOND LIBRARY...
//     N rounds, each running in a rotating order the floor (as for rounds), one call of
//     CheckFileCRC_VC(FIRST, SECOND) through each LIBRARY (two builds side by side in one
//     process), and the chunked buffer's cost: kChunkedBuffer bytes mapped, each page written,
//     and unmapped (the library's buffer for a file of one chunk or more), beside the same from
//     the C heap. Prints each call's median time and median ratio to the round's floor, and the
//     buffer's median time per file.
//
// FIRST and SECOND must hold the same content: every call must answer CRC_SAME.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "crc32.h"
#include "fold_ceiling.h"
#include "whole_call_system.h"

namespace filecrc::bench {
namespace {

constexpr std::size_t kFloorBuffers[] = {64u << 10, 128u << 10, 256u << 10, 1u << 20};
constexpr std::int64_t kOldChunk = 15'000'000;  // the library's kCrcChunkSize
// Fits the L2 cache of every x86 CPU with VPCLMULQDQ, and of most without.
constexpr std::size_t kCeilingBuffer = 256u << 10;
constexpr int kCeilingPasses = 64;  // 16 MiB per sample
constexpr int kLookupsPerSample = 64;
constexpr std::size_t kChunkedBuffer = 256u << 10;  // the library's kCrcChunkedReadSize
constexpr int kBuffersPerSample = 64;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "whole_call_bench: %s\n", why.c_str());
  std::exit(1);
}

struct Pair {
  std::string first, second;
  PathString first_path, second_path;
};

// Every byte of the file through one reused buffer; the bytes read, or -1.
std::int64_t ReadThrough(const std::string& path, std::uint8_t* buffer, std::size_t size) {
  File* file = OpenForReading(path);
  if (file == nullptr) return -1;
  std::int64_t total = 0;
  for (std::size_t got; (got = ReadOnce(file, buffer, size)) > 0;) total += static_cast<std::int64_t>(got);
  Close(file);
  return total;
}

// Fills the chunk from the file's current position: the library's first design asked once per
// chunk, and asks again only when the system delivers less.
bool ReadChunk(File* file, std::uint8_t* chunk, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = ReadOnce(file, chunk + done, size - done);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

// The CRC-32 of the file as the first design computed it, or false.
bool OldDesignCrc(const std::string& path, std::uint32_t* crc) {
  File* file = OpenForReading(path);
  if (file == nullptr) return false;
  const std::int64_t size = SizeOf(file);
  std::uint32_t reg = Crc32Start();
  bool ok = size >= 0;
  for (std::int64_t offset = 0; ok && offset < size; offset += kOldChunk) {
    const auto length = static_cast<std::size_t>(std::min(kOldChunk, size - offset));
    if (size >= kOldChunk && !PathExists(path)) {
      ok = false;
      break;
    }
    std::uint8_t* chunk = AllocateFreshChunk(length);
    ok = chunk != nullptr && ReadChunk(file, chunk, length);
    if (ok) reg = Crc32Update(reg, chunk, length);
    if (chunk != nullptr) FreeFreshChunk(chunk, length);
  }
  Close(file);
  *crc = Crc32Finish(reg);
  return ok;
}

// One run of a row; fails the program if the row gives a wrong answer.
using Row = std::function<void()>;

Row FloorRow(const Pair& pair, std::size_t buffer_size, std::uint8_t* buffer) {
  return [&pair, buffer_size, buffer] {
    if (ReadThrough(pair.first, buffer, buffer_size) < 0 ||
        ReadThrough(pair.second, buffer, buffer_size) < 0) {
      Fail("cannot read " + pair.first + " or " + pair.second);
    }
  };
}

Row CallRow(const Pair& pair, CheckFileCrcFunction check) {
  return [&pair, check] {
    const std::int32_t result = check(pair.first_path.c_str(), pair.second_path.c_str());
    if (result != CRC_SAME) Fail("the call answered " + std::to_string(result) + ", not 1");
  };
}

Row OldDesignRow(const Pair& pair) {
  return [&pair] {
    std::uint32_t first = 0, second = 0;
    if (!OldDesignCrc(pair.first, &first) || !OldDesignCrc(pair.second, &second) ||
        first != second) {
      Fail("the old design could not read the files or found them different");
    }
  };
}

double Seconds(const Row& row) {
  const auto start = std::chrono::steady_clock::now();
  row();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Page-aligned and touched once, so that no floor pays for first faults.
struct FloorBuffer {
  explicit FloorBuffer(std::size_t bytes) : size(bytes), data(AllocatePages(bytes)) {
    if (data == nullptr) Fail("cannot allocate a floor buffer");
    std::fill(data, data + size, std::uint8_t{0});
  }
  ~FloorBuffer() { FreePages(data, size); }
  FloorBuffer(const FloorBuffer&) = delete;
  FloorBuffer& operator=(const FloorBuffer&) = delete;
  std::size_t size;
  std::uint8_t* data;
};

// The size of the file, or the program fails.
std::int64_t FileSize(const std::string& path) {
  File* file = OpenForReading(path);
  const std::int64_t size = file == nullptr ? -1 : SizeOf(file);
  if (file != nullptr) Close(file);
  if (size < 0) Fail("cannot find the size of " + path);
  return size;
}

// The lookups a call must make for a file: one before each chunk, none below one chunk.
std::int64_t ChunkLookups(std::int64_t size) {
  return size < kOldChunk ? 0 : (size + kOldChunk - 1) / kOldChunk;
}

volatile std::uint64_t g_kept;  // what the ceiling and kernel rows compute, kept

Row Repeated(Row row, int repeat) {
  return [row = std::move(row), repeat] {
    for (int i = 0; i < repeat; ++i) row();
  };
}

void PrintRatios(const char* name, double median_s, const std::vector<double>& ratios,
                 const char* extra = "") {
  std::printf("{\"row\": \"%s\", \"median_s\": %.9f, \"median_ratio\": %.4f, "
              "\"min_ratio\": %.4f, \"max_ratio\": %.4f%s}\n",
              name, median_s, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), extra);
}

// One round: every row timed once, starting one row further along each round, so that no row
// always runs after the same one. Each time is also added to its row's series in *times.
std::vector<double> TimeRound(const std::vector<Row>& rows, int round,
                              std::vector<std::vector<double>>* times) {
  std::vector<double> took(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::size_t i = (k + static_cast<std::size_t>(round)) % rows.size();
    took[i] = Seconds(rows[i]);
    (*times)[i].push_back(took[i]);
  }
  return took;
}

void Rounds(int rounds, int repeat, const Pair& pair, CheckFileCrcFunction check) {
  if (FoldCeilingName() == nullptr) Fail("this CPU has no carry-less multiply");
  const FloorBuffer buffer(kFloorBuffers[std::size(kFloorBuffers) - 1]);
  const FloorBuffer l2(kCeilingBuffer);
  const std::int64_t sizes[] = {FileSize(pair.first), FileSize(pair.second)};
  const double bytes = static_cast<double>(sizes[0] + sizes[1]);
  const double lookups = static_cast<double>(2 + ChunkLookups(sizes[0]) + ChunkLookups(sizes[1]));
  const double ceiling_bytes = static_cast<double>(kCeilingBuffer) * kCeilingPasses;

  std::vector<Row> rows;
  for (const std::size_t size : kFloorBuffers) {
    rows.push_back(Repeated(FloorRow(pair, size, buffer.data), repeat));
  }
  const std::size_t floors = rows.size();
  const std::size_t call = rows.size();
  rows.push_back(Repeated(CallRow(pair, check), repeat));
  const std::size_t old = rows.size();
  rows.push_back(Repeated(OldDesignRow(pair), repeat));
  const std::size_t ceiling = rows.size();
  rows.push_back([&l2] { g_kept = FoldCeilingRun(l2.data, l2.size, kCeilingPasses); });
  const std::size_t kernel = rows.size();
  rows.push_back([&l2] {
    std::uint32_t reg = Crc32Start();
    for (int pass = 0; pass < kCeilingPasses; ++pass) reg = Crc32Update(reg, l2.data, l2.size);
    g_kept = reg;
  });
  const std::size_t lookup = rows.size();
  rows.push_back([&pair] {
    for (int i = 0; i < kLookupsPerSample; ++i) {
      if (!PathExists(pair.first)) Fail("the lookup of " + pair.first + " failed");
    }
  });

  for (const Row& row : rows) row();  // once untimed: files cached, library warm
  std::vector<std::vector<double>> times(rows.size());
  std::vector<double> best_floor, call_ratio, old_ratio, limits, limit_ratio, limit_floor;
  std::vector<double> ceiling_rate, kernel_rate, lookup_s;
  std::vector<int> fastest(floors, 0);
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> took = TimeRound(rows, round, &times);
    const auto best = std::min_element(took.begin(), took.begin() + static_cast<long>(floors));
    ++fastest[static_cast<std::size_t>(best - took.begin())];
    best_floor.push_back(*best);
    call_ratio.push_back(took[call] / *best);
    old_ratio.push_back(took[old] / *best);
    ceiling_rate.push_back(ceiling_bytes / took[ceiling]);
    kernel_rate.push_back(ceiling_bytes / took[kernel]);
    lookup_s.push_back(took[lookup] / kLookupsPerSample);
    const double limit =
        *best + repeat * (bytes / ceiling_rate.back() + lookups * lookup_s.back());
    limits.push_back(limit);
    limit_floor.push_back(limit / *best);
    limit_ratio.push_back(took[call] / limit);
  }
  for (std::size_t i = 0; i < floors; ++i) {
    std::printf("{\"row\": \"floor\", \"buffer\": %zu, \"median_s\": %.9f, \"fastest_rounds\": %d}\n",
                kFloorBuffers[i], Median(times[i]) / repeat, fastest[i]);
  }
  std::printf("{\"row\": \"floor_best\", \"median_s\": %.9f}\n", Median(best_floor) / repeat);
  PrintRatios("call", Median(times[call]) / repeat, call_ratio);
  PrintRatios("old", Median(times[old]) / repeat, old_ratio);
  char extra[160];
  std::snprintf(extra, sizeof extra, ", \"lookups\": %.0f, \"lookup_us\": %.2f",
                lookups, Median(lookup_s) * 1e6);
  PrintRatios("limit", Median(limits) / repeat, limit_floor, extra);
  PrintRatios("call_vs_limit", Median(times[call]) / repeat, limit_ratio);
  std::printf("{\"row\": \"ceiling\", \"loop\": \"%s\", \"ceiling_gbs\": %.2f, "
              "\"min_gbs\": %.2f, \"max_gbs\": %.2f, \"kernel_gbs\": %.2f, "
              "\"kernel_min_gbs\": %.2f, \"kernel_max_gbs\": %.2f}\n",
              FoldCeilingName(), Median(ceiling_rate) / 1e9,
              *std::min_element(ceiling_rate.begin(), ceiling_rate.end()) / 1e9,
              *std::max_element(ceiling_rate.begin(), ceiling_rate.end()) / 1e9,
              Median(kernel_rate) / 1e9,
              *std::min_element(kernel_rate.begin(), kernel_rate.end()) / 1e9,
              *std::max_element(kernel_rate.begin(), kernel_rate.end()) / 1e9);
}

// A buffer got, each of its pages written as a read fills it, and given back.
void TouchPages(std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr) Fail("cannot get a buffer");
  for (std::size_t i = 0; i < size; i += 4096) bytes[i] = 1;
}

void Versus(int rounds, const std::string& first, const std::string& second,
            const std::vector<std::string>& libraries) {
  const FloorBuffer buffer(kFloorBuffers[std::size(kFloorBuffers) - 1]);
  std::vector<CheckFileCrcFunction> checks;
  for (const std::string& library : libraries) {
    std::string error;
    checks.push_back(LoadExport(library, &error));
    if (checks.back() == nullptr) Fail("cannot load " + library + ": " + error);
  }
  const Pair pair{first, second, ToPathString(first), ToPathString(second)};
  if (pair.first_path.empty() || pair.second_path.empty()) Fail("a path is not UTF-8");

  std::vector<Row> rows;
  for (const std::size_t size : kFloorBuffers) rows.push_back(FloorRow(pair, size, buffer.data));
  const std::size_t floors = rows.size();
  const std::size_t calls = rows.size();
  for (const CheckFileCrcFunction check : checks) rows.push_back(CallRow(pair, check));
  const std::size_t mapped = rows.size();
  rows.push_back([] {
    for (int i = 0; i < kBuffersPerSample; ++i) {
      std::uint8_t* bytes = AllocatePages(kChunkedBuffer);
      TouchPages(bytes, kChunkedBuffer);
      FreePages(bytes, kChunkedBuffer);
    }
  });
  rows.push_back([] {
    for (int i = 0; i < kBuffersPerSample; ++i) {
      auto* bytes = static_cast<std::uint8_t*>(std::malloc(kChunkedBuffer));
      TouchPages(bytes, kChunkedBuffer);
      std::free(bytes);
    }
  });

  for (const Row& row : rows) row();  // once untimed: files cached, libraries warm
  std::vector<std::vector<double>> times(rows.size()), ratios(checks.size());
  std::vector<double> best_floor;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> took = TimeRound(rows, round, &times);
    const double best = *std::min_element(took.begin(), took.begin() + static_cast<long>(floors));
    best_floor.push_back(best);
    for (std::size_t c = 0; c < checks.size(); ++c) ratios[c].push_back(took[calls + c] / best);
  }
  std::printf("{\"row\": \"floor_best\", \"median_s\": %.9f}\n", Median(best_floor));
  for (std::size_t c = 0; c < checks.size(); ++c) {
    std::string extra = ", \"library\": \"";
    for (const char unit : libraries[c]) extra += unit == '\\' ? std::string(2, unit) : std::string(1, unit);
    PrintRatios("call", Median(times[calls + c]), ratios[c], (extra + "\"").c_str());
  }
  std::printf("{\"row\": \"chunked_buffer\", \"bytes\": %zu, \"mapped_us\": %.2f, "
              "\"heap_us\": %.2f}\n",
              kChunkedBuffer, Median(times[mapped]) / kBuffersPerSample * 1e6,
              Median(times[mapped + 1]) / kBuffersPerSample * 1e6);
}

void Once(const std::string& row, const Pair& pair, CheckFileCrcFunction check) {
  const Memory before = ProcessMemory();
  if (row == "call") {
    CallRow(pair, check)();
  } else if (row == "old") {
    OldDesignRow(pair)();
  } else if (row.rfind("floor-", 0) == 0) {
    const FloorBuffer buffer(static_cast<std::size_t>(std::strtoull(row.c_str() + 6, nullptr, 10)));
    FloorRow(pair, buffer.size, buffer.data)();
  } else {
    Fail("no row " + row);
  }
  const Memory after = ProcessMemory();
  std::printf("{\"row\": \"%s\", \"resident_before_mib\": %.2f, \"peak_mib\": %.2f}\n",
              row.c_str(), before.resident_mib, after.peak_mib);
}

void Threads(int count, const Pair& pair, CheckFileCrcFunction check) {
  const Memory before = ProcessMemory();
  const bool peak_reset = ResetPeak();
  std::atomic<int> waiting{count};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      if (check(pair.first_path.c_str(), pair.second_path.c_str()) != CRC_SAME) ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const Memory after = ProcessMemory();
  if (wrong.load() != 0) Fail(std::to_string(wrong.load()) + " calls did not answer 1");
  std::printf("{\"row\": \"threads\", \"threads\": %d, \"resident_before_mib\": %.2f, "
              "\"peak_mib\": %.2f, \"peak_since\": \"%s\", \"resident_after_mib\": %.2f}\n",
              count, before.resident_mib, after.peak_mib, peak_reset ? "threads" : "start",
              after.resident_mib);
}

}  // namespace
}  // namespace filecrc::bench

int main(int argc, char** argv) {
  using namespace filecrc::bench;
  if (argc >= 6 && std::string(argv[1]) == "versus") {
    Versus(std::atoi(argv[2]), argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc));
    std::fflush(stdout);
    return 0;
  }
  if (argc != 6 && !(argc == 7 && std::string(argv[1]) == "rounds")) {
    std::fprintf(stderr,
                 "usage: %s rounds N | once ROW | threads N, then LIBRARY FIRST SECOND"
                 " (rounds: then REPEAT); or versus N FIRST SECOND LIBRARY...\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  std::string error;
  const CheckFileCrcFunction check = LoadExport(argv[3], &error);
  if (check == nullptr) Fail("cannot load " + std::string(argv[3]) + ": " + error);
  const Pair pair{argv[4], argv[5], ToPathString(argv[4]), ToPathString(argv[5])};
  if (pair.first_path.empty() || pair.second_path.empty()) Fail("a path is not UTF-8");

  if (mode == "rounds") {
    Rounds(std::atoi(argv[2]), argc == 7 ? std::atoi(argv[6]) : 1, pair, check);
  } else if (mode == "once") {
    Once(argv[2], pair, check);
  } else if (mode == "threads") {
    Threads(std::atoi(argv[2]), pair, check);
  } else {
    Fail("no mode " + mode);
  }
  std::fflush(stdout);
  return 0;
}
