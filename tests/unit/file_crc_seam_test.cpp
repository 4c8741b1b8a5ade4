// SPDX-License-Identifier: MIT
// The order of platform calls, the buffers held, and every failure path, through the seam.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "crc32.h"
#include "file_crc.h"
#include "seam_platform.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

using seam::Call;
using Log = std::vector<std::string>;

constexpr auto kChunk = static_cast<std::size_t>(CRC_CHUNK_SIZE);

// The logs below are written out for reads of 128 KiB below one chunk, and of 1 MiB from one
// chunk on: a full chunk is 14 of those and one of 319,936 bytes.
static_assert(CRC_READ_SIZE == 131'072);
static_assert(CRC_CHUNKED_READ_SIZE == 1'048'576);
constexpr std::size_t kRead = CRC_READ_SIZE;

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

// One buffer for the whole file (min(size + 1, 128 KiB) below one chunk, 1 MiB from one chunk
// on), chunk boundaries that no read crosses, and the path checked before each chunk of a file
// of one chunk or more and once after its end. The file's last request asks for one byte more
// than remains, and so finds the end; only where the buffer has no room for that byte does one
// more request follow the last byte.
TEST_F(SeamTest, OneSmallBufferReadsTheWholeFile) {
  const struct {
    std::size_t size;
    Log log;
  } cases[] = {
      {0, {"open f", "alloc 1", "read 1", "free", "close"}},
      {1000, {"open f", "alloc 1001", "read 1001", "free", "close"}},
      {kRead - 1, {"open f", "alloc 131072", "read 131072", "free", "close"}},
      {kRead, {"open f", "alloc 131072", "read 131072", "read 1", "free", "close"}},
      {2 * kRead, {"open f", "alloc 131072", "read 131072 x2", "read 1", "free", "close"}},
      {kChunk - 1, {"open f", "alloc 131072", "read 131072 x114", "read 57792", "free", "close"}},
      {kChunk,
       {"open f", "alloc 1048576", "names f", "read 1048576 x14", "read 319937", "names f", "free",
        "close"}},
      {2 * kChunk + 1000,
       {"open f", "alloc 1048576", "names f", "read 1048576 x14", "read 319936", "names f",
        "read 1048576 x14", "read 319936", "names f", "read 1001", "names f", "free", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes bytes = PatternBytes(c.size, static_cast<std::uint32_t>(c.size));
    const PathString path = ToPathString(dir_.Write("f", bytes));
    seam::Arm();
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
    EXPECT_EQ(crc, Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size())));
    EXPECT_EQ(seam::Recorded().log, c.log);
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
  const FaultCase cases[] = {
      {"allocation fails, below one chunk", 1000, Call::kAllocate, 0, FileCrcStatus::kNoMemory,
       {"open f", "alloc 1001", "close"}},
      {"allocation fails, chunked", kChunk + 1, Call::kAllocate, 0, FileCrcStatus::kNoMemory,
       {"open f", "alloc 1048576", "close"}},
      {"path no longer names the file before the first chunk", kChunk + 1,
       Call::kPathNamesFile, 0, FileCrcStatus::kMissing,
       {"open f", "alloc 1048576", "names f", "free", "close"}},
      {"path no longer names the file before the second chunk", kChunk + 1,
       Call::kPathNamesFile, 1, FileCrcStatus::kMissing,
       {"open f", "alloc 1048576", "names f", "read 1048576 x14", "read 319936", "names f", "free",
        "close"}},
      {"file ends early, below one chunk", 1000, Call::kRead, 0, FileCrcStatus::kMissing,
       {"open f", "alloc 1001", "read 1001", "free", "close"}},
      {"file ends early in the second chunk", 2 * kChunk, Call::kRead, 15,
       FileCrcStatus::kMissing,
       {"open f", "alloc 1048576", "names f", "read 1048576 x14", "read 319936", "names f",
        "read 1048576", "free", "close"}},
      {"a read fails, below one chunk", 1000, Call::kReadFails, 0, FileCrcStatus::kMissing,
       {"open f", "alloc 1001", "read 1001", "free", "close"}},
      {"a read fails in the second chunk", 2 * kChunk, Call::kReadFails, 16,
       FileCrcStatus::kMissing,
       {"open f", "alloc 1048576", "names f", "read 1048576 x14", "read 319936", "names f",
        "read 1048576 x2", "free", "close"}},
      // Not a failure: the rest is asked for again, with the byte that finds the end.
      {"a read delivers half", 1000, Call::kShortRead, 0, FileCrcStatus::kRead,
       {"open f", "alloc 1001", "read 1001", "read 501", "free", "close"}},
#if !defined(_WIN32)
      // Not a failure: the platform's read asks again, unseen by the file checksum.
      {"a read interrupted by a signal", 1000, Call::kReadInterrupted, 0, FileCrcStatus::kRead,
       {"open f", "alloc 1001", "read 1001", "free", "close"}},
      {"the read that finds the end interrupted by a signal", kChunk, Call::kReadInterrupted, 14,
       FileCrcStatus::kRead,
       {"open f", "alloc 1048576", "names f", "read 1048576 x14", "read 319937", "names f", "free",
        "close"}},
#endif
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = PatternBytes(c.size, 7);
    const PathString path = ToPathString(dir_.Write("f", bytes));
    seam::Arm({{c.call, dir_ / "f", c.occurrence}});
    std::uint32_t crc = 0x600DF00Du;
    EXPECT_EQ(GetFileCRC(path.c_str(), &crc), c.expected);
    if (c.expected == FileCrcStatus::kRead) {
      EXPECT_EQ(crc, Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size())));
    } else {
      EXPECT_EQ(crc, 0x600DF00Du) << "a failure must leave the checksum untouched";
    }
    EXPECT_EQ(seam::Recorded().log, c.log);
    ExpectNothingHeld();
  }
}

#if !defined(_WIN32)
// The open does not wait for a writer (O_NONBLOCK), but once the descriptor is known to be a
// regular file every read blocks: on file systems that honour the flag, a read could otherwise
// fail with EAGAIN and a readable file give -2.
TEST_F(SeamTest, EveryReadIsOnABlockingDescriptor) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, kChunk + 1}) {
    SCOPED_TRACE(size);
    const PathString path = Write("f", size);
    seam::Arm();
    std::uint32_t crc = 0;
    ASSERT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
    const std::vector<int>& flags = seam::Recorded().read_flags;
    EXPECT_EQ(flags.size(), seam::Entries("read").size()) << "one system read per platform read";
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
TEST_F(SeamTest, FailuresOfEitherFileAreWeighed) {
  enum Outcome { kRead, kMissing, kNoMemory };
  auto fault_for = [&](Outcome outcome, const std::string& name) -> std::vector<seam::Fault> {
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
    std::vector<seam::Fault> faults = fault_for(c.first, "first");
    for (const auto& fault : fault_for(c.second, "second")) faults.push_back(fault);
    seam::Arm(faults);
    EXPECT_EQ(CheckFileCRC_VC(first.c_str(), second.c_str()), c.expected);
    EXPECT_EQ(seam::Entries("open"), (Log{"first", "second"}));
    ExpectNothingHeld();
  }
}

// Another process changes the file, or what its path names, while the file is being read. The
// file is read as it stood when opened, or not at all: one that shrank or grew is -2, and so is
// one whose path came to name something else before a chunk.
TEST_F(SeamTest, FileChangedOrReplacedWhileReadIsMissing) {
  namespace fs = std::filesystem;
  using Change = std::function<void(const fs::path&)>;
  auto resize_by = [](std::int64_t change) -> Change {
    return [change](const fs::path& name) {
      const auto size = static_cast<std::int64_t>(fs::file_size(name));
      EXPECT_TRUE(ResizeFile(name, static_cast<std::uint64_t>(size + change)));
    };
  };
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
      {"grows by one byte before the last read of its last chunk", kChunk + 5000, 15,
       resize_by(1), FileCrcStatus::kMissing},
      // A multiple of the read size leaves the last read no room for the extra byte.
      {"grows after its last byte was read", 2 * kRead, 2, resize_by(1),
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
      {"another file renamed over it", kChunk + 5000, 1,
       [](const fs::path& name) {
         const fs::path other = name.parent_path() / "other";
         std::ofstream(other, std::ios::binary) << "other";
         fs::rename(other, name);
       },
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
    seam::Arm();
    seam::BeforeRead([&](const std::filesystem::path&, int read_index) {
      if (read_index == c.read_index) c.change(name);
    });
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(ToPathString(name).c_str(), &crc), c.expected);
    if (c.expected == FileCrcStatus::kRead) {
      EXPECT_EQ(crc, Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size())));
    }
    seam::BeforeRead(nullptr);
    ExpectNothingHeld();
  }
  std::filesystem::remove_all(dir_ / "changing");
}

// Content, size and modification time are as they were, whether the call succeeds or fails
// part-way through a chunked read.
TEST_F(SeamTest, FilesAreOnlyRead) {
  const Bytes bytes = PatternBytes(2 * kChunk + 10, 12);
  const auto name = dir_.Write("kept", bytes);
  const auto written = std::filesystem::last_write_time(name) - std::chrono::hours(1);
  std::filesystem::last_write_time(name, written);
  const PathString path = ToPathString(name);
  const struct {
    std::vector<seam::Fault> faults;
    std::int32_t expected;
  } cases[] = {
      {{}, CRC_SAME},
      {{{Call::kPathNamesFile, name, 2}}, CRC_MISSING},
      {{{Call::kAllocate, name, 1}}, CRC_NO_MEMORY},
      {{{Call::kRead, name, 2}}, CRC_MISSING},
  };
  for (const auto& c : cases) {
    seam::Arm(c.faults);
    EXPECT_EQ(CheckFileCRC_VC(path.c_str(), path.c_str()), c.expected);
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
