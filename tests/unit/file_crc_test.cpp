// SPDX-License-Identifier: MIT
// One file's checksum: through the real file system against an independent CRC-32, and through
// the fake platform, which records every call and injects faults.
#include "file_crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "check_file_crc.h"
#include "crc32.h"
#include "fake_platform.h"
#include "reference_crc.h"
#include "shared_cases.h"
#include "test_files.h"

#if defined(FILECRC_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace filecrc::testing {
namespace {

// zlib's CRC-32 of the bytes: code that is not this project's. Empty where the build has no zlib.
std::optional<std::uint32_t> IndependentCrc32(const Bytes& bytes) {
#if defined(FILECRC_HAVE_ZLIB)
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, bytes.data() + done, part);
    done += part;
  }
  return static_cast<std::uint32_t>(crc);
#else
  static_cast<void>(bytes);
  return std::nullopt;
#endif
}

// One byte, a read of its own, either side of one chunk, one byte into a second chunk, two full
// chunks.
TEST(GetFileCRC, BoundarySizesMatchAnIndependentCrc) {
  constexpr auto kChunk = static_cast<std::size_t>(kCrcChunkSize);
  ScratchDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, kChunk - 1,
                                 kChunk, kChunk + 1, 2 * kChunk}) {
    SCOPED_TRACE(size);
    const Bytes bytes = PatternBytes(size);
    const std::optional<std::uint32_t> expected = IndependentCrc32(bytes);
    if (!expected) {
      GTEST_SKIP() << "no independent CRC-32: the build found no zlib";
    }
    const auto path = ToPathString(dir.Write("file.bin", bytes));
    std::uint32_t crc = 0xDEADBEEFu;
    ASSERT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
    EXPECT_EQ(crc, *expected);
  }
}

// A sparse file just over 4 GiB costs no disk; the one byte set past 4 GiB shows that offsets
// do not wrap at 32 bits, and the lookup finds it on 32-bit targets too.
TEST(GetFileCRC, FileOverFourGiBYieldsItsTrueCrc) {
  ScratchDir dir;
  const std::uint64_t size = (std::uint64_t{1} << 32) + 4096 + 17;
  const std::uint64_t marked = (std::uint64_t{1} << 32) + 100;
  const std::uint8_t mark = 0x5A;
  const auto name = dir / "sparse.bin";
  {
    std::ofstream out(name, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(marked));
    out.put(static_cast<char>(mark));
    out.seekp(static_cast<std::streamoff>(size - 1));
    out.put(0);
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(name), size);

  std::uint32_t reg = FeedZeros(Crc32Start(), marked);
  reg = Crc32UpdateBytewise(reg, &mark, 1);
  reg = FeedZeros(reg, size - marked - 1);

  const auto path = ToPathString(name);
  EXPECT_EQ(kSystemPlatform.lookup(path.c_str()), SystemResult::kDone)
      << "the lookup cannot take the size";
  std::uint32_t crc = 0;
  ASSERT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
  EXPECT_EQ(crc, Crc32Finish(reg));
}

// ---- Through the fake platform ----

using fake::Call;
using fake::Event;
using fake::ReadFault;

constexpr auto kChunk = static_cast<std::size_t>(kCrcChunkSize);

std::uint32_t CrcOf(const Bytes& bytes) {
  return Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size()));
}

// The one buffer a file of this size is read through.
std::size_t BufferFor(std::size_t size) {
  if (size >= kChunk) return kCrcChunkedReadSize;
  return std::min(size + 1, kCrcReadSize);
}

std::size_t CeilDiv(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// The read requests of a file read whole: every chunk but the last in requests of the full
// buffer (its last one shorter), then the last chunk's bytes and the one byte that finds the
// end. A short read adds at most one request for the rest.
std::size_t FewestReads(std::size_t size) {
  const std::size_t buffer = BufferFor(size);
  if (size < kChunk) return CeilDiv(size + 1, buffer);
  const std::size_t chunks = CeilDiv(size, kChunk);
  return (chunks - 1) * CeilDiv(kChunk, buffer) + CeilDiv(size - (chunks - 1) * kChunk + 1, buffer);
}

// The events from the open of the file to its close.
std::vector<Event> EventsOfFile(const std::filesystem::path& file) {
  std::vector<Event> events;
  bool open = false;
  for (const Event& event : fake::Recorded().events) {
    if (event.call == Call::kOpen && event.file == file) open = true;
    if (open) events.push_back(event);
    if (open && event.call == Call::kClose) break;
  }
  return events;
}

// What every read of a whole file must show, whatever the read size: one buffer, taken after
// the open and given back before the close (mapped when chunked, else from the heap); no read
// larger than the buffer, each one starting where the last ended, none crossing a chunk's end
// (the one extra byte past the file's end aside); the end found by the request for the one
// byte past it; and the path checked before each chunk and after the last one.
void ExpectReadWhole(const std::vector<Event>& events, std::size_t size,
                     std::size_t short_reads = 0) {
  const bool chunked = size >= kChunk;
  const std::size_t buffer = BufferFor(size);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().call, Call::kOpen);
  EXPECT_EQ(events[1].call, chunked ? Call::kMap : Call::kAllocate);
  EXPECT_EQ(events[1].size, buffer);
  EXPECT_EQ(events[events.size() - 2].call, chunked ? Call::kUnmap : Call::kFree);
  EXPECT_EQ(events.back().call, Call::kClose);
  std::int64_t position = 0;
  std::vector<std::int64_t> checked_at;
  std::vector<Event> reads;
  for (std::size_t i = 2; i + 2 < events.size(); ++i) {
    const Event& event = events[i];
    if (event.call == Call::kNamesFile) {
      checked_at.push_back(position);
      continue;
    }
    ASSERT_EQ(event.call, Call::kRead) << "event " << i << ": a second buffer, or a close";
    EXPECT_EQ(event.offset, position);
    EXPECT_GE(event.size, 1u);
    EXPECT_LE(event.size, buffer);
    const std::size_t last_byte = static_cast<std::size_t>(event.offset) + event.size - 1;
    if (chunked && last_byte < size) {
      EXPECT_EQ(static_cast<std::size_t>(event.offset) / kChunk, last_byte / kChunk)
          << "a read at " << event.offset << " of " << event.size << " crosses a chunk's end";
    }
    position += static_cast<std::int64_t>(event.got);
    reads.push_back(event);
  }
  EXPECT_EQ(position, static_cast<std::int64_t>(size));
  ASSERT_FALSE(reads.empty());
  EXPECT_GE(reads.size(), FewestReads(size));
  EXPECT_LE(reads.size(), FewestReads(size) + short_reads);
  // The last request asks past the end and is told where it is.
  EXPECT_EQ(static_cast<std::size_t>(reads.back().offset) + reads.back().size, size + 1)
      << "the end was not found by the extra byte";
  EXPECT_LT(reads.back().got, reads.back().size);
  std::vector<std::int64_t> chunk_starts;
  if (chunked) {
    for (std::size_t offset = 0; offset < size; offset += kChunk) {
      chunk_starts.push_back(static_cast<std::int64_t>(offset));
    }
    chunk_starts.push_back(static_cast<std::int64_t>(size));
  }
  EXPECT_EQ(checked_at, chunk_starts) << "the path is checked before each chunk and after the last";
}

class FakePlatformTest : public ::testing::Test {
 protected:
  PathString Write(const std::string& name, std::size_t size) {
    return ToPathString(dir_.Write(name, PatternBytes(size, static_cast<std::uint32_t>(size))));
  }

  void ExpectNothingHeld() {
    EXPECT_LE(fake::Recorded().most_live_buffers, 1);
    EXPECT_EQ(fake::Recorded().live_buffers, 0);
    EXPECT_EQ(fake::Recorded().open_files, 0);
    EXPECT_EQ(fake::Recorded().buffers_not_page_aligned, 0);
  }

  ScratchDir dir_;
};

// The sizes either side of the read sizes and of one and two chunks.
TEST_F(FakePlatformTest, OneSmallBufferReadsTheWholeFile) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1000}, kCrcReadSize - 1, kCrcReadSize, 2 * kCrcReadSize,
        kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, 2 * kChunk + 1000,
        kChunk + kCrcChunkedReadSize}) {
    SCOPED_TRACE(size);
    const Bytes bytes = PatternBytes(size, static_cast<std::uint32_t>(size));
    const auto name = dir_.Write("f", bytes);
    fake::Arm();
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(fake::ThePlatform(), ToPathString(name).c_str(), &crc),
              FileCrcStatus::kRead);
    EXPECT_EQ(crc, CrcOf(bytes));
    ExpectReadWhole(EventsOfFile(name), size);
    ExpectNothingHeld();
  }
}

// Every request that a signal interrupts (lookup, open, check, read) is made again, and the
// answer is the one an uninterrupted call gives.
TEST_F(FakePlatformTest, EveryInterruptedRequestIsMadeAgain) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, kChunk + 1}) {
    SCOPED_TRACE(size);
    const Bytes bytes = PatternBytes(size, 5);
    const auto first = dir_.Write("first", bytes);
    const auto second = dir_.Write("second", bytes);
    fake::Arm({}, 2);
    EXPECT_EQ(CheckFiles(fake::ThePlatform(), ToPathString(first).c_str(),
                         ToPathString(second).c_str()),
              CRC_SAME);
    ExpectReadWhole(EventsOfFile(first), size);
    ExpectReadWhole(EventsOfFile(second), size);
    const fake::Record& record = fake::Recorded();
    std::size_t requests = 0;
    for (const Event& event : record.events) {
      requests += event.call == Call::kLookup || event.call == Call::kOpen ||
                  event.call == Call::kNamesFile || event.call == Call::kRead;
    }
    EXPECT_EQ(record.interruptions, 2 * static_cast<int>(requests));
    ExpectNothingHeld();
  }
  // A missing path interrupted stays missing: -3, not -2.
  const auto present = dir_.Write("present", PatternBytes(10));
  fake::Arm({}, 1);
  EXPECT_EQ(CheckFiles(fake::ThePlatform(), ToPathString(present).c_str(),
                       ToPathString(dir_ / "absent").c_str()),
            CRC_SECOND_MISSING);
}

struct FaultCase {
  const char* what;
  std::size_t size;
  Call call;
  int occurrence;
  FileCrcStatus expected;
  std::size_t reads;   // read requests made, the one that failed included
  std::size_t checks;  // checks that the path still names the file
  ReadFault read = ReadFault::kEnds;
};

TEST_F(FakePlatformTest, EveryFailureClosesTheFileAndFreesItsBuffer) {
  // Read requests per full chunk.
  const std::size_t per_chunk = CeilDiv(kChunk, kCrcChunkedReadSize);
  const int second_chunk = static_cast<int>(per_chunk);
  const FaultCase cases[] = {
      {"allocation fails, below one chunk", 1000, Call::kAllocate, 0, FileCrcStatus::kNoMemory,
       0, 0},
      {"allocation fails, chunked", kChunk + 1, Call::kAllocate, 0, FileCrcStatus::kNoMemory, 0,
       0},
      {"path no longer names the file before the first chunk", kChunk + 1, Call::kNamesFile, 0,
       FileCrcStatus::kMissing, 0, 1},
      {"path no longer names the file before the second chunk", kChunk + 1, Call::kNamesFile, 1,
       FileCrcStatus::kMissing, per_chunk, 2},
      {"path no longer names the file after the last chunk", kChunk + 1, Call::kNamesFile, 2,
       FileCrcStatus::kMissing, per_chunk + 1, 3},
      {"file ends early, below one chunk", 1000, Call::kRead, 0, FileCrcStatus::kMissing, 1, 0},
      {"file ends early in the second chunk", 2 * kChunk, Call::kRead, second_chunk,
       FileCrcStatus::kMissing, per_chunk + 1, 2},
      {"a read fails, below one chunk", 1000, Call::kRead, 0, FileCrcStatus::kMissing, 1, 0,
       ReadFault::kFails},
      {"a read fails in the second chunk", 2 * kChunk, Call::kRead, second_chunk + 1,
       FileCrcStatus::kMissing, per_chunk + 2, 2, ReadFault::kFails},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = PatternBytes(c.size, 7);
    const auto name = dir_.Write("f", bytes);
    fake::Arm({{c.call, name, c.occurrence, c.read}});
    std::uint32_t crc = 0x600DF00Du;
    EXPECT_EQ(GetFileCRC(fake::ThePlatform(), ToPathString(name).c_str(), &crc), c.expected);
    EXPECT_EQ(crc, 0x600DF00Du) << "a failure must leave the checksum untouched";
    EXPECT_EQ(fake::EventsOf(Call::kRead).size(), c.reads);
    EXPECT_EQ(fake::EventsOf(Call::kNamesFile).size(), c.checks);
    EXPECT_EQ(fake::EventsOf(Call::kClose).size(), 1u);
    EXPECT_EQ(fake::Recorded().events.back().call, Call::kClose);
    ExpectNothingHeld();
  }
}

// Not a failure: the rest is asked for again, with the byte that finds the end.
TEST_F(FakePlatformTest, AReadThatDeliversPartIsFollowedByOneForTheRest) {
  for (const std::size_t size : {std::size_t{1000}, kChunk + 1000}) {
    SCOPED_TRACE(size);
    const Bytes bytes = PatternBytes(size, 8);
    const auto name = dir_.Write("f", bytes);
    fake::Arm({{Call::kRead, name, 0, ReadFault::kShort}});
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(fake::ThePlatform(), ToPathString(name).c_str(), &crc),
              FileCrcStatus::kRead);
    EXPECT_EQ(crc, CrcOf(bytes));
    ExpectReadWhole(EventsOfFile(name), size, 1);
    ExpectNothingHeld();
  }
}

#if !defined(_WIN32)
// Every read is made on a blocking descriptor open for reading only: on file systems that
// honour O_NONBLOCK, a read could otherwise fail with EAGAIN and a readable file give -2.
TEST_F(FakePlatformTest, EveryReadIsOnABlockingDescriptor) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, kChunk + 1}) {
    SCOPED_TRACE(size);
    const PathString path = Write("f", size);
    fake::Arm();
    std::uint32_t crc = 0;
    ASSERT_EQ(GetFileCRC(fake::ThePlatform(), path.c_str(), &crc), FileCrcStatus::kRead);
    const std::vector<int>& flags = fake::Recorded().read_flags;
    EXPECT_EQ(flags.size(), fake::EventsOf(Call::kRead).size());
    for (std::size_t i = 0; i < flags.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "read " << i);
      ASSERT_NE(flags[i], -1) << "the descriptor was not open";
      EXPECT_EQ(flags[i] & O_NONBLOCK, 0);
      EXPECT_EQ(flags[i] & O_ACCMODE, O_RDONLY);
    }
  }
}
#endif

// -4 outweighs -2 whichever file either comes from, and the second file is read even when the
// first has failed.
TEST_F(FakePlatformTest, FailuresOfEitherFileAreWeighed) {
  enum Outcome { kRead, kMissing, kNoMemory };
  auto fault_for = [&](Outcome outcome, const std::string& name) -> std::vector<fake::Fault> {
    if (outcome == kMissing) return {{Call::kRead, dir_ / name, 0}};
    if (outcome == kNoMemory) return {{Call::kAllocate, dir_ / name, 0}};
    return {};
  };
  const PathString first = Write("first", 100);
  const PathString second = Write("second", 100);
  const struct {
    Outcome first;
    Outcome second;
    std::int32_t expected;
  } cases[] = {
      {kRead, kRead, CRC_SAME},
      {kRead, kMissing, CRC_MISSING},
      {kRead, kNoMemory, CRC_NO_MEMORY},
      {kMissing, kRead, CRC_MISSING},
      {kMissing, kMissing, CRC_MISSING},
      {kMissing, kNoMemory, CRC_NO_MEMORY},
      {kNoMemory, kRead, CRC_NO_MEMORY},
      {kNoMemory, kMissing, CRC_NO_MEMORY},
      {kNoMemory, kNoMemory, CRC_NO_MEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first " << c.first << ", second " << c.second);
    std::vector<fake::Fault> faults = fault_for(c.first, "first");
    for (const auto& fault : fault_for(c.second, "second")) faults.push_back(fault);
    fake::Arm(faults);
    EXPECT_EQ(CheckFiles(fake::ThePlatform(), first.c_str(), second.c_str()), c.expected);
    const std::vector<Event> opens = fake::EventsOf(Call::kOpen);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].file, dir_ / "first");
    EXPECT_EQ(opens[1].file, dir_ / "second");
    ExpectNothingHeld();
  }
}

// Another process changes the file, or what its path names, while the file is being read. The
// file is read as it stood when opened, or not at all: one that shrank or grew is -2, and so is
// one whose path came to name something else before a chunk.
TEST_F(FakePlatformTest, FileChangedOrReplacedWhileReadIsMissing) {
  namespace fs = std::filesystem;
  using Change = std::function<void(const fs::path&)>;
  auto resize_by = [](std::int64_t change) -> Change {
    return [change](const fs::path& name) {
      const auto size = static_cast<std::int64_t>(fs::file_size(name));
      EXPECT_TRUE(ResizeFile(name, static_cast<std::uint64_t>(size + change)));
    };
  };
  // The reads a full chunk takes, and so the index of the last read of the first chunk of a
  // chunked file; the last read of a file's last chunk asks for one byte more and so finds the
  // end itself.
  const int per_chunk = static_cast<int>(CeilDiv(kChunk, kCrcChunkedReadSize));
  const int last_of_chunk = per_chunk - 1;
  const int last_small = static_cast<int>(CeilDiv(2 * kCrcReadSize, kCrcReadSize));
#if !defined(_WIN32)
  const Change rename_other_over = [](const fs::path& name) {
    const fs::path other = name.parent_path() / "other";
    std::ofstream(other, std::ios::binary) << "other";
    fs::rename(other, name);
  };
  const Change remove = [](const fs::path& name) { fs::remove(name); };
#endif
  const struct {
    const char* what;
    std::size_t size;
    int read_index;  // the change comes just before this read
    Change change;
    FileCrcStatus expected;
  } cases[] = {
      {"shrinks, below one chunk", 5000, 0, resize_by(-1), FileCrcStatus::kMissing},
      {"shrinks during the first chunk", kChunk + 5000, 1, resize_by(-4000),
       FileCrcStatus::kMissing},
      {"grows, below one chunk", 5000, 0, resize_by(3000), FileCrcStatus::kMissing},
      {"grows by one byte before its one read", 5000, 0, resize_by(1), FileCrcStatus::kMissing},
      {"grows by one byte before the last read of its last chunk", kChunk + 5000,
       last_of_chunk + 1, resize_by(1), FileCrcStatus::kMissing},
      // A multiple of the read size leaves the last read no room for the extra byte.
      {"grows after its last byte was read", 2 * kCrcReadSize, last_small, resize_by(1),
       FileCrcStatus::kMissing},
      {"grows during the first chunk", kChunk + 5000, 1, resize_by(3000),
       FileCrcStatus::kMissing},
#if !defined(_WIN32)
      // On Windows the open file can be neither deleted nor renamed over.
      {"removed, a directory made in its place", kChunk + 5000, 1,
       [](const fs::path& name) {
         fs::remove(name);
         fs::create_directory(name);
       },
       FileCrcStatus::kMissing},
      {"removed, a FIFO made in its place", kChunk + 5000, 1,
       [](const fs::path& name) {
         fs::remove(name);
         EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0);
       },
       FileCrcStatus::kMissing},
      {"removed, the same bytes written in its place", kChunk + 5000, 1,
       [](const fs::path& name) {
         const Bytes same = PatternBytes(kChunk + 5000, 11);
         fs::remove(name);
         std::ofstream(name, std::ios::binary)
             .write(reinterpret_cast<const char*>(same.data()),
                    static_cast<std::streamsize>(same.size()));
       },
       FileCrcStatus::kMissing},
      {"another file renamed over it", kChunk + 5000, 1, rename_other_over,
       FileCrcStatus::kMissing},
      // After the last chunk's reads, before the check that ends the call.
      {"renamed over during the last read of two chunks", 2 * kChunk, 2 * per_chunk - 1,
       rename_other_over, FileCrcStatus::kMissing},
      {"removed just before the read that finds the end", 2 * kChunk, 2 * per_chunk - 1, remove,
       FileCrcStatus::kMissing},
      {"renamed over during the one chunk of a file of exactly one", kChunk, per_chunk - 1,
       rename_other_over, FileCrcStatus::kMissing},
      {"renamed over during a short last chunk", kChunk + 1000, per_chunk, rename_other_over,
       FileCrcStatus::kMissing},
      // Still the same file under its name.
      {"another link to it renamed over it", kChunk + 5000, 1,
       [](const fs::path& name) {
         const fs::path link = name.parent_path() / "link";
         fs::create_hard_link(name, link);
         fs::rename(link, name);
       },
       FileCrcStatus::kRead},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "changing");
    const Bytes bytes = PatternBytes(c.size, 11);
    const auto name = dir_.Write("changing", bytes);
    fake::Arm();
    bool changed = false;
    fake::BeforeRead([&](const std::filesystem::path&, int read_index) {
      if (read_index == c.read_index) {
        c.change(name);
        changed = true;
      }
    });
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(fake::ThePlatform(), ToPathString(name).c_str(), &crc), c.expected);
    EXPECT_TRUE(changed) << "no read " << c.read_index;
    if (c.expected == FileCrcStatus::kRead) {
      EXPECT_EQ(crc, CrcOf(bytes));
    }
    fake::BeforeRead(nullptr);
    ExpectNothingHeld();
  }
  std::filesystem::remove_all(dir_ / "changing");
}

// Every answer of the shared table that compares two files, of one length or of two, comes
// from reading both to the end: each file's reads ask for its size and one byte more, the
// request that finds the end.
TEST_F(FakePlatformTest, BothFilesAreReadToTheEndWhateverTheirLengths) {
  int compared = 0;
  for (const SharedCase& c : SharedCases()) {
    if (c.expected != CRC_SAME && c.expected != CRC_DIFFERENT) continue;
    SCOPED_TRACE(c.what);
    const auto first = c.first.Path();
    const auto second = c.second.Path();
    ASSERT_TRUE(first && second);
    fake::Arm();
    EXPECT_EQ(CheckFiles(fake::ThePlatform(), ToPathString(*first).c_str(),
                         ToPathString(*second).c_str()),
              c.expected);
    EXPECT_EQ(fake::EventsOf(Call::kOpen).size(), 2u);
    std::uintmax_t requested = 0;
    for (const Event& read : fake::EventsOf(Call::kRead)) requested += read.size;
    EXPECT_EQ(requested, std::filesystem::file_size(*first) +
                             std::filesystem::file_size(*second) + 2);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Content, size and modification time are as they were, whether the call succeeds or fails
// part-way through a chunked read.
TEST_F(FakePlatformTest, FilesAreOnlyRead) {
  const Bytes bytes = PatternBytes(2 * kChunk + 10, 12);
  const auto name = dir_.Write("kept", bytes);
  const auto written = std::filesystem::last_write_time(name) - std::chrono::hours(1);
  std::filesystem::last_write_time(name, written);
  const PathString path = ToPathString(name);
  const struct {
    std::vector<fake::Fault> faults;
    std::int32_t expected;
  } cases[] = {
      {{}, CRC_SAME},
      {{{Call::kNamesFile, name, 2}}, CRC_MISSING},
      {{{Call::kAllocate, name, 1}}, CRC_NO_MEMORY},
      {{{Call::kRead, name, 2}}, CRC_MISSING},
  };
  for (const auto& c : cases) {
    fake::Arm(c.faults);
    EXPECT_EQ(CheckFiles(fake::ThePlatform(), path.c_str(), path.c_str()), c.expected);
    EXPECT_EQ(std::filesystem::last_write_time(name), written);
    std::ifstream in(name, std::ios::binary);
    const Bytes after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(after == bytes) << "the content changed";
  }
}

TEST_F(FakePlatformTest, MissingPathsAreLookedUpBothAndNothingIsOpened) {
  const PathString present = Write("present", 10);
  const PathString absent = ToPathString(dir_ / "absent");
  for (const auto& [first, second, expected] :
       {std::tuple{absent, present, CRC_MISSING}, std::tuple{present, absent, CRC_SECOND_MISSING},
        std::tuple{absent, absent, CRC_MISSING}}) {
    fake::Arm();
    EXPECT_EQ(CheckFiles(fake::ThePlatform(), first.c_str(), second.c_str()), expected);
    EXPECT_EQ(fake::EventsOf(Call::kLookup).size(), 2u);
    EXPECT_TRUE(fake::EventsOf(Call::kOpen).empty());
  }
}

// A platform whose open is its lookup, answering each path as a script says: both opens come
// in one request before any lookup, read or close, so a test sees that both existence tests
// are made before either is looked at, and that whatever was opened is closed on every path.
namespace scripted {

struct Answer {
  SystemResult open;    // what open_both answers
  SystemResult retry;   // what open answers when open_both was interrupted
  SystemResult lookup;  // what lookup answers, where the open could not tell
};

struct Script {
  std::map<PathString, Answer> answers;
  std::vector<std::string> events;
  int open_files = 0;
  std::map<std::intptr_t, bool> delivered;  // by handle
};

Script& TheScript() {
  static Script script;
  return script;
}

constexpr char kContent[] = "the same bytes";

std::string NameOf(const PathChar* path) {
  const PathString wide(path);
  return std::string(wide.begin(), wide.end());
}

SystemResult Opened(SystemResult result, OpenFile* file) {
  if (result == SystemResult::kDone) {
    *file = {++TheScript().open_files, static_cast<std::int64_t>(sizeof kContent - 1), {}};
  }
  return result;
}

void OpenBoth(const PathChar* const paths[2], std::int64_t, OpenFile files[2],
              SystemResult results[2]) {
  TheScript().events.push_back("open_both " + NameOf(paths[0]) + " " + NameOf(paths[1]));
  for (int i = 0; i < 2; ++i) {
    results[i] = Opened(TheScript().answers.at(paths[i]).open, &files[i]);
  }
}

SystemResult Open(const PathChar* path, std::int64_t, OpenFile* file) {
  TheScript().events.push_back("open " + NameOf(path));
  return Opened(TheScript().answers.at(path).retry, file);
}

SystemResult LookUp(const PathChar* path) {
  TheScript().events.push_back("lookup " + NameOf(path));
  return TheScript().answers.at(path).lookup;
}

// Each open file delivers kContent once, then its end.
SystemResult Read(const OpenFile& file, std::int64_t /*offset*/, std::uint8_t* buffer,
                  std::size_t size, std::size_t* got) {
  TheScript().events.push_back("read");
  bool& delivered = TheScript().delivered[file.handle];
  *got = delivered ? 0 : std::min(size, sizeof kContent - 1);
  std::copy_n(kContent, *got, buffer);
  delivered = true;
  return SystemResult::kDone;
}

void Close(const OpenFile&) {
  TheScript().events.push_back("close");
  --TheScript().open_files;
}

Platform MakeScripted() {
  return {
      .lookup = LookUp,
      .open_is_lookup = true,
      .open = Open,
      .open_both = OpenBoth,
      .names_file = kSystemPlatform.names_file,
      .read = Read,
      .close = Close,
      .allocate = kSystemPlatform.allocate,
      .free = kSystemPlatform.free,
      .map = kSystemPlatform.map,
      .unmap = kSystemPlatform.unmap,
      .hold_cancellation = kSystemPlatform.hold_cancellation,
      .restore_cancellation = kSystemPlatform.restore_cancellation,
  };
}

}  // namespace scripted

// Where the open is the lookup: -2 for a first path that is not there or cannot be looked up,
// -3 for a second that is not there, a lookup only where an open cannot tell, an interrupted
// open made again; and each case ends with every file it opened closed.
TEST(OpenAsLookup, BothOpensComeFirstAndEveryOpenedFileIsClosed) {
  using R = SystemResult;
  const struct {
    const char* what;
    scripted::Answer first, second;
    std::int32_t expected;
    std::vector<std::string> after_opens;  // the events after open_both
  } cases[] = {
      {"both read", {R::kDone, R::kFailed, R::kFailed}, {R::kDone, R::kFailed, R::kFailed},
       CRC_SAME, {"read", "close", "read", "close"}},
      {"first missing", {R::kMissing, R::kFailed, R::kFailed},
       {R::kDone, R::kFailed, R::kFailed}, CRC_MISSING, {"close"}},
      {"second missing", {R::kDone, R::kFailed, R::kFailed},
       {R::kMissing, R::kFailed, R::kFailed}, CRC_SECOND_MISSING, {"close"}},
      {"first not regular, second missing", {R::kNotRegular, R::kFailed, R::kFailed},
       {R::kMissing, R::kFailed, R::kFailed}, CRC_SECOND_MISSING, {}},
      {"first untold and not there, second missing", {R::kFailed, R::kFailed, R::kMissing},
       {R::kMissing, R::kFailed, R::kFailed}, CRC_MISSING, {"lookup a"}},
      {"second untold, yet there", {R::kDone, R::kFailed, R::kFailed},
       {R::kFailed, R::kFailed, R::kDone}, CRC_MISSING, {"lookup b", "read", "close"}},
      {"second untold and not there", {R::kDone, R::kFailed, R::kFailed},
       {R::kFailed, R::kFailed, R::kMissing}, CRC_SECOND_MISSING, {"lookup b", "close"}},
      {"second not regular", {R::kDone, R::kFailed, R::kFailed},
       {R::kNotRegular, R::kFailed, R::kFailed}, CRC_MISSING, {"read", "close"}},
      {"first interrupted", {R::kInterrupted, R::kDone, R::kFailed},
       {R::kDone, R::kFailed, R::kFailed}, CRC_SAME,
       {"open a", "read", "close", "read", "close"}},
  };
  const PathString a = ToPathString("a");
  const PathString b = ToPathString("b");
  const Platform platform = scripted::MakeScripted();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scripted::Script& script = scripted::TheScript();
    script = {{{a, c.first}, {b, c.second}}, {}, 0, {}};
    EXPECT_EQ(CheckFiles(platform, a.c_str(), b.c_str()), c.expected);
    ASSERT_FALSE(script.events.empty());
    EXPECT_EQ(script.events.front(), "open_both a b");
    EXPECT_EQ(std::vector<std::string>(script.events.begin() + 1, script.events.end()),
              c.after_opens);
    EXPECT_EQ(script.open_files, 0) << "a file left open";
  }
}

// CheckFile tells why a file has no checksum.
TEST_F(FakePlatformTest, CheckFileTellsWhyAFileHasNoChecksum) {
  const Bytes bytes = PatternBytes(100, 3);
  const auto file = dir_.Write("file", bytes);
  const struct {
    const char* what;
    std::filesystem::path path;
    std::vector<fake::Fault> faults;
    FileCheck expected;
  } cases[] = {
      {"a file", file, {}, FileCheck::kRead},
      {"nothing there", dir_ / "absent", {}, FileCheck::kMissing},
      {"a directory", dir_.root(), {}, FileCheck::kNotRegular},
      {"no memory", file, {{Call::kAllocate, file, 0}}, FileCheck::kNoMemory},
      {"ends early", file, {{Call::kRead, file, 0}}, FileCheck::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Arm(c.faults);
    std::uint32_t crc = 0;
    EXPECT_EQ(CheckFile(fake::ThePlatform(), ToPathString(c.path).c_str(), &crc), c.expected);
    if (c.expected == FileCheck::kRead) {
      EXPECT_EQ(crc, CrcOf(bytes));
    }
    ExpectNothingHeld();
  }
}

}  // namespace
}  // namespace filecrc::testing
