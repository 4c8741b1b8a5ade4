// SPDX-License-Identifier: MIT
// What keeps a wrong answer from looking like a right one: files of different lengths, a path
// replaced while the last chunk is read, files of the kernel's pseudo-filesystems, and paths
// that exist but cannot be looked up. Through the fake platform, which records every platform call.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/statfs.h>
#endif

#include "check_file_crc.h"
#include "crc32.h"
#include "crc_forcing.h"
#include "file_crc.h"
#include "fake_platform.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

std::uint32_t CrcOf(const Bytes& bytes) {
  return Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size()));
}

// Equal CRC-32 values decide only between files of one length; both files are still read to
// the end.
TEST(Lengths, FilesOfDifferentLengthsDifferWhateverTheirCrc) {
  ScratchDir dir;
  const Bytes zero_byte{0x00};
  const struct {
    const char* what;
    Bytes first;
    Bytes second;
    std::int32_t expected;
  } cases[] = {
      {"empty, and a file whose CRC-32 is 0", {}, WithForcedCrc(PatternBytes(100, 5), 0),
       CRC_DIFFERENT},
      {"one byte 0x00, and zeros forced to its CRC-32", zero_byte,
       WithForcedCrc(Bytes(5000, 0), CrcOf(zero_byte)), CRC_DIFFERENT},
      {"one byte longer, same CRC-32", WithForcedCrc(PatternBytes(500, 3), 0x12345678u),
       WithForcedCrc(PatternBytes(501, 4), 0x12345678u), CRC_DIFFERENT},
      {"same length, same CRC-32", WithForcedCrc(PatternBytes(500, 3), 0x12345678u),
       WithForcedCrc(PatternBytes(500, 4), 0x12345678u), CRC_SAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CrcOf(c.first), CrcOf(c.second)) << "the fixture does not force the CRC-32";
    const PathString first = ToPathString(dir.Write("first", c.first));
    const PathString second = ToPathString(dir.Write("second", c.second));
    fake::Arm();
    EXPECT_EQ(CheckFiles(fake::ThePlatform(), first.c_str(), second.c_str()), c.expected);
    // Each file read up to the request that finds its end.
    EXPECT_EQ(fake::EventsOf(fake::Call::kOpen).size(), 2u);
    std::size_t requested = 0;
    for (const fake::Event& read : fake::EventsOf(fake::Call::kRead)) requested += read.size;
    EXPECT_EQ(requested, c.first.size() + c.second.size() + 2);
  }
}

#if !defined(_WIN32)
// On Windows the open file can be neither removed nor renamed over.
TEST(LastChunk, PathReplacedWhileTheLastChunkIsReadIsMissing) {
  namespace fs = std::filesystem;
  constexpr auto kChunk = static_cast<std::size_t>(kCrcChunkSize);
  // The requests a full chunk takes; the last of a file's last chunk asks for one byte more and
  // so finds the end itself.
  constexpr int kPerChunk =
      static_cast<int>((kChunk + kCrcChunkedReadSize - 1) / kCrcChunkedReadSize);
  ScratchDir dir;
  auto rename_other_over = [&](const fs::path& name) {
    dir.Write("other", PatternBytes(10, 1));
    fs::rename(dir / "other", name);
  };
  auto remove = [](const fs::path& name) { fs::remove(name); };
  auto link_over = [&](const fs::path& name) {
    fs::create_hard_link(name, dir / "link");
    fs::rename(dir / "link", name);
  };
  const struct {
    const char* what;
    std::size_t size;
    int read_index;  // the change comes just before this read
    std::function<void(const fs::path&)> change;
    FileCrcStatus expected;
  } cases[] = {
      {"renamed over during the last read of two chunks", 2 * kChunk, 2 * kPerChunk - 1,
       rename_other_over, FileCrcStatus::kMissing},
      {"removed just before the read that finds the end", 2 * kChunk, 2 * kPerChunk - 1, remove,
       FileCrcStatus::kMissing},
      {"renamed over during the one chunk of a file of exactly one", kChunk, kPerChunk - 1,
       rename_other_over, FileCrcStatus::kMissing},
      {"renamed over during a short last chunk", kChunk + 1000, kPerChunk, rename_other_over,
       FileCrcStatus::kMissing},
      // Still the same file under its name.
      {"another link to it renamed over it in the last chunk", 2 * kChunk, 2 * kPerChunk - 1,
       link_over, FileCrcStatus::kRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = PatternBytes(c.size, 13);
    const fs::path name = dir.Write("m", bytes);
    fake::Arm();
    fake::BeforeRead([&](const fs::path&, int read_index) {
      if (read_index == c.read_index) c.change(name);
    });
    std::uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(fake::ThePlatform(), ToPathString(name).c_str(), &crc), c.expected);
    if (c.expected == FileCrcStatus::kRead) {
      EXPECT_EQ(crc, CrcOf(bytes));
    }
    fake::BeforeRead(nullptr);
    EXPECT_EQ(fake::Recorded().open_files, 0);
    EXPECT_EQ(fake::Recorded().live_buffers, 0);
    fs::remove(name);
  }
}
#endif

#if !defined(_WIN32)
// Only a path that is not there is missing (-3 for the second); one that exists but cannot be
// looked up -- a directory on the way without search permission, a loop of symbolic links --
// could not be read (-2). The first path's answer is -2 either way. Permissions bind only
// unprivileged users, so the calls run in a child process that drops root's privileges.
TEST(Lookups, UnreachableIsNotMissing) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  dir.Write("a", PatternBytes(100, 1));
  fs::create_directory(dir / "locked");
  dir.Write("locked/file", PatternBytes(100, 1));
  fs::create_symlink("loop", dir / "loop");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_write);
  // The child, when it runs as another user, must reach the scratch directory.
  fs::permissions(dir.root(), fs::perms::all, fs::perm_options::add);

  const struct {
    const char* first;
    const char* second;
    std::int32_t expected;
  } cases[] = {
      {"a", "locked/file", CRC_MISSING},
      {"a", "locked/none", CRC_MISSING},
      {"a", "loop", CRC_MISSING},
      {"locked/file", "a", CRC_MISSING},
      {"a", "none", CRC_SECOND_MISSING},
      {"a", "a/none", CRC_SECOND_MISSING},  // not a directory
      {"a", "a", CRC_SAME},
  };
  int results[2] = {-1, -1};
  ASSERT_EQ(::pipe(results), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(results[0]);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(77);
    }
    for (const auto& c : cases) {
      const PathString first = ToPathString(dir / c.first);
      const PathString second = ToPathString(dir / c.second);
      const std::int32_t result = CheckFileCRC_VC(first.c_str(), second.c_str());
      if (::write(results[1], &result, sizeof result) != sizeof result) ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(results[1]);
  std::vector<std::int32_t> answers;
  std::int32_t answer = 0;
  while (::read(results[0], &answer, sizeof answer) == sizeof answer) answers.push_back(answer);
  ::close(results[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(dir / "locked", fs::perms::owner_all);  // so that the directory can go
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "root cannot become uid 65534 here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], cases[i].expected) << cases[i].first << ", " << cases[i].second;
  }
}
#endif

#if defined(__linux__)
// True where what an open of the path reaches is not on the file system the path's directory
// is: qemu-user answers an open of /proc/self/maps with a file of its own making, which holds
// its emulated view and is content like any other.
bool StandsInForTheKernel(const char* name) {
  const int fd = ::open(name, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs reached;
  struct statfs named;
  const bool differ = ::fstatfs(fd, &reached) == 0 && ::statfs(name, &named) == 0 &&
                      reached.f_type != named.f_type;
  ::close(fd);
  return differ;
}

// Nothing of procfs or sysfs is read: reading can act on the kernel (a read of /proc/kmsg
// consumes the kernel log). A file on tmpfs, also on an anonymous device, is read as any other.
TEST(PseudoFilesystems, AreRefusedWithoutAnyRead) {
  namespace fs = std::filesystem;
  int tried = 0;
  for (const char* name : {"/proc/self/status", "/proc/sys/kernel/osrelease", "/proc/self/maps",
                           "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                           "/sys/kernel/uevent_seqnum"}) {
    std::error_code error;
    if (!fs::is_regular_file(name, error) || StandsInForTheKernel(name)) continue;
    SCOPED_TRACE(name);
    ++tried;
    const PathString path = ToPathString(name);
    fake::Arm();
    EXPECT_EQ(CheckFiles(fake::ThePlatform(), path.c_str(), path.c_str()), CRC_MISSING);
    EXPECT_TRUE(fake::EventsOf(fake::Call::kRead).empty()) << "a pseudo-file was read";
    EXPECT_EQ(fake::Recorded().open_files, 0);
  }
  EXPECT_GT(tried, 0) << "neither /proc nor /sys has any of the files tried";

  const fs::path shm = "/dev/shm";
  std::error_code error;
  if (!fs::is_directory(shm, error)) GTEST_SKIP() << "no /dev/shm to try a tmpfs file on";
  const fs::path file = shm / ("filecrc-guards-" + std::to_string(::getpid()));
  const Bytes bytes = PatternBytes(1000, 3);
  {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const PathString path = ToPathString(file);
  fake::Arm();
  std::uint32_t crc = 0;
  EXPECT_EQ(GetFileCRC(fake::ThePlatform(), path.c_str(), &crc), FileCrcStatus::kRead)
      << "a tmpfs file was refused";
  EXPECT_EQ(crc, CrcOf(bytes));
  fs::remove(file);
}
#endif

}  // namespace
}  // namespace filecrc::testing
