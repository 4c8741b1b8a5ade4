// The order of platform calls, the buffers held, and every failure path, through the seam.
#include <gtest/gtest.h>

#include <fstream>

#include "crc32.h"
#include "file_crc.h"
#include "seam_platform.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

using seam::Call;
using Log = std::vector<std::string>;

constexpr std::size_t kChunk = 15'000'000;

// The calls one file makes when nothing fails: one buffer of its own size below the chunk
// size; otherwise, per chunk, a lookup and one buffer of the chunk's length.
Log CleanRead(const std::string& name, std::size_t size) {
  Log log{"open " + name};
  auto buffer = [&](std::size_t length) {
    log.insert(log.end(), {"alloc " + std::to_string(length), "read " + std::to_string(length),
                           "free"});
  };
  if (size < kChunk) {
    buffer(size);
  } else {
    for (std::size_t offset = 0; offset < size; offset += kChunk) {
      log.push_back("exists " + name);
      buffer(std::min(kChunk, size - offset));
    }
  }
  log.push_back("close");
  return log;
}

class SeamTest : public ::testing::Test {
 protected:
  PathString Write(const std::string& name, std::size_t size) {
    return ToPathString(dir_.Write(name, PatternBytes(size, static_cast<std::uint32_t>(size))));
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  void ExpectNothingHeld() {
    EXPECT_LE(seam::Recorded().most_live_buffers, 1);
    EXPECT_EQ(seam::Recorded().live_buffers, 0);
    EXPECT_EQ(seam::Recorded().open_files, 0);
    EXPECT_EQ(seam::Recorded().buffers_not_page_aligned, 0);
  }

  ScratchDir dir_;
};

TEST_F(SeamTest, OneBufferAtATimeOfExactlyTheRightSize) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1,
                                 3 * kChunk + 1}) {
    SCOPED_TRACE(size);
    const PathString path = Write("file.bin", size);
    seam::Arm();
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
    EXPECT_EQ(seam::Recorded().log, CleanRead("file.bin", size));
    ExpectNothingHeld();
  }
}

struct FaultCase {
  const char* what;
  std::size_t size;
  Call call;
  int occurrence;
  FileCrcStatus expected;
  Log log;
};

TEST_F(SeamTest, EveryFailureClosesTheFileAndFreesItsBuffer) {
  const std::string a = "alloc " + std::to_string(kChunk);
  const std::string r = "read " + std::to_string(kChunk);
  const FaultCase cases[] = {
      {"allocation fails, single buffer", 1000, Call::kAllocate, 0, FileCrcStatus::kNoMemory,
       {"open f", "alloc 1000", "close"}},
      {"allocation fails, first chunk", kChunk + 1, Call::kAllocate, 0, FileCrcStatus::kNoMemory,
       {"open f", "exists f", a, "close"}},
      {"allocation fails, second chunk", kChunk + 1, Call::kAllocate, 1, FileCrcStatus::kNoMemory,
       {"open f", "exists f", a, r, "free", "exists f", "alloc 1", "close"}},
      {"path gone before the first chunk", kChunk + 1, Call::kFileExists, 0,
       FileCrcStatus::kMissing, {"open f", "exists f", "close"}},
      {"path gone before the second chunk", kChunk + 1, Call::kFileExists, 1,
       FileCrcStatus::kMissing, {"open f", "exists f", a, r, "free", "exists f", "close"}},
      {"short read, single buffer", 1000, Call::kRead, 0, FileCrcStatus::kMissing,
       {"open f", "alloc 1000", "read 1000", "free", "close"}},
      {"short read, second chunk", 2 * kChunk, Call::kRead, 1, FileCrcStatus::kMissing,
       {"open f", "exists f", a, r, "free", "exists f", a, r, "free", "close"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PathString path = Write("f", c.size);
    seam::Arm({{c.call, dir_ / "f", c.occurrence}});
    std::uint32_t crc = 0x600DF00Du;
    EXPECT_EQ(GetFileCRC(path.c_str(), &crc), c.expected);
    EXPECT_EQ(crc, 0x600DF00Du) << "a failure must leave the checksum untouched";
    EXPECT_EQ(seam::Recorded().log, c.log);
    ExpectNothingHeld();
  }
}

// -4 outweighs -2 whichever file either comes from, and the second file is read even when the
// first has failed.
TEST_F(SeamTest, FailuresOfEitherFileAreWeighed) {
  enum Outcome { kRead, kMissing, kNoMemory };
  auto fault_for = [&](Outcome outcome, const std::string& name) -> std::vector<seam::Fault> {
    if (outcome == kMissing) return {{Call::kRead, dir_ / name, 0}};
    if (outcome == kNoMemory) return {{Call::kAllocate, dir_ / name, 0}};
    return {};
  };
  const PathString first = Write("first", 100);
  const PathString second = Write("second", 100);
  for (const Outcome a : {kRead, kMissing, kNoMemory}) {
    for (const Outcome b : {kRead, kMissing, kNoMemory}) {
      SCOPED_TRACE(::testing::Message() << "first " << a << ", second " << b);
      std::vector<seam::Fault> faults = fault_for(a, "first");
      for (const auto& fault : fault_for(b, "second")) faults.push_back(fault);
      seam::Arm(faults);
      const std::int32_t expected = (a == kNoMemory || b == kNoMemory) ? CRC_NO_MEMORY
                                    : (a == kMissing || b == kMissing) ? CRC_MISSING
                                                                       : CRC_SAME;
      EXPECT_EQ(CheckFileCRC_VC(first.c_str(), second.c_str()), expected);
      EXPECT_EQ(seam::Entries("open"), (Log{"first", "second"}));
      ExpectNothingHeld();
    }
  }
}

// Another writer changes the file between its sizing and a read: a file that shrank cannot
// deliver the bytes its size promised; one that grew is checksummed over the size taken first.
TEST_F(SeamTest, FileChangedWhileReadIsMissingOrCoversItsFirstSize) {
  struct ChangeCase {
    const char* what;
    std::size_t size;
    int read_index;
    std::int64_t size_change;
    FileCrcStatus expected;
  };
  const ChangeCase cases[] = {
      {"shrinks, single buffer", 5000, 0, -1, FileCrcStatus::kMissing},
      {"shrinks before the second chunk", kChunk + 5000, 1, -4000, FileCrcStatus::kMissing},
      {"grows, single buffer", 5000, 0, 3000, FileCrcStatus::kRead},
      {"grows before the second chunk", kChunk + 5000, 1, 3000, FileCrcStatus::kRead},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = PatternBytes(c.size, 11);
    const auto name = dir_.Write("changing", bytes);
    seam::Arm();
    seam::BeforeRead([&](const std::filesystem::path&, int read_index) {
      if (read_index == c.read_index) {
        EXPECT_TRUE(ResizeFile(name, static_cast<std::uint64_t>(c.size + c.size_change)));
      }
    });
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(ToPathString(name).c_str(), &crc), c.expected);
    if (c.expected == FileCrcStatus::kRead) {
      EXPECT_EQ(crc, Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size())));
    }
    seam::BeforeRead(nullptr);
    ExpectNothingHeld();
  }
}

// Content, size and modification time are as they were, whether the call succeeds or fails
// part-way through a chunked read.
TEST_F(SeamTest, FilesAreOnlyRead) {
  const Bytes bytes = PatternBytes(2 * kChunk + 10, 12);
  const auto name = dir_.Write("kept", bytes);
  const auto written = std::filesystem::last_write_time(name) - std::chrono::hours(1);
  std::filesystem::last_write_time(name, written);
  const PathString path = ToPathString(name);
  for (const auto& faults : std::vector<std::vector<seam::Fault>>{
           {}, {{Call::kFileExists, name, 2}}, {{Call::kAllocate, name, 1}},
           {{Call::kRead, name, 2}}}) {
    seam::Arm(faults);
    CheckFileCRC_VC(path.c_str(), path.c_str());
    EXPECT_EQ(std::filesystem::last_write_time(name), written);
    std::ifstream in(name, std::ios::binary);
    const Bytes after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(after == bytes) << "the content changed";
  }
}

TEST_F(SeamTest, MissingPathsAreLookedUpBothAndNothingIsOpened) {
  const PathString present = Write("present", 10);
  const PathString absent = ToPathString(dir_ / "absent");
  for (const auto& [first, second, expected] :
       {std::tuple{absent, present, CRC_MISSING}, std::tuple{present, absent, CRC_SECOND_MISSING},
        std::tuple{absent, absent, CRC_MISSING}}) {
    seam::Arm();
    EXPECT_EQ(CheckFileCRC_VC(first.c_str(), second.c_str()), expected);
    EXPECT_EQ(seam::Entries("exists").size(), 2u);
    EXPECT_TRUE(seam::Entries("open").empty());
  }
}

}  // namespace
}  // namespace filecrc::testing
