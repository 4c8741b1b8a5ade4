// SPDX-License-Identifier: MIT
// The export as a host calls it, through the loaded library, over real files.
#include <gtest/gtest.h>

#include <optional>

#include "crc_forcing.h"
#include "file_crc.h"
#include "library_under_test.h"
#include "test_files.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#endif

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kChunk = static_cast<std::size_t>(CRC_CHUNK_SIZE);

Bytes WithForcedCrc(Bytes bytes, std::uint32_t crc) {
  AppendForcedCrc(&bytes, crc);
  return bytes;
}

Bytes WithByteChanged(Bytes bytes, std::size_t offset) {
  bytes[offset] ^= 0x01;
  return bytes;
}

// One directory of files shared by every case: the chunked ones cost tens of megabytes.
class Files {
 public:
  Files() {
    const Bytes small = PatternBytes(1000, 1);
    const Bytes large = PatternBytes(kChunk + 100, 2);
    for (const char* name : {"a.bin", "a-copy.bin", "Привет.bin", "文件.bin", "\U0001F600.bin"}) {
      dir_.Write(fs::u8path(name), small);
    }
    dir_.Write("a-last-byte.bin", WithByteChanged(small, small.size() - 1));
    dir_.Write("big.bin", large);
    dir_.Write("big-copy.bin", large);
    dir_.Write("big-second-chunk.bin", WithByteChanged(large, kChunk));
    dir_.Write("collision-1.bin", WithForcedCrc(PatternBytes(500, 3), 0x12345678u));
    dir_.Write("collision-2.bin", WithForcedCrc(PatternBytes(500, 4), 0x12345678u));
    dir_.Write("empty.bin", {});
    dir_.Write("crc-zero.bin", WithForcedCrc(PatternBytes(100, 5), 0));
    const Bytes looks_missing = WithForcedCrc(PatternBytes(300, 6), 0xFFFFFFFEu);
    dir_.Write("crc-fffffffe-1.bin", looks_missing);
    dir_.Write("crc-fffffffe-2.bin", looks_missing);
    dir_.Write("crc-fffffffe-other.bin", WithForcedCrc(PatternBytes(300, 7), 0xFFFFFFFEu));
    dir_.Write("crc-fffffffc-1.bin", WithForcedCrc(PatternBytes(300, 8), 0xFFFFFFFCu));
    dir_.Write("crc-fffffffc-2.bin", WithForcedCrc(PatternBytes(300, 9), 0xFFFFFFFCu));
    fs::create_directory(dir_ / "directory");
#if !defined(_WIN32)
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
    MakeListeningSocket(dir_ / "socket");
    fs::create_symlink(dir_ / "a.bin", dir_ / "link-to-a.bin");
    fs::create_symlink(dir_ / "gone.bin", dir_ / "dangling-link.bin");
#endif
  }
  ~Files() {
#if !defined(_WIN32)
    if (socket_ >= 0) ::close(socket_);
#endif
  }
  PathString operator[](const std::string& name) const {
    return ToPathString(dir_ / fs::u8path(name));
  }

#if !defined(_WIN32)
  // A copy of a.bin whose absolute path is exactly `bytes` bytes of UTF-8, its name made of
  // two-byte characters (and one ASCII letter last when the count is odd); made when asked
  // for, unless the path is too long to make.
  PathString LongPath(std::size_t bytes) const {
    fs::path deep = dir_.root();
    while (bytes - deep.native().size() - 1 > 255) deep /= std::string(200, 'd');
    const std::size_t name_bytes = bytes - deep.native().size() - 1;
    std::string name;
    while (name.size() + 1 < name_bytes) name += "\u044f";  // Cyrillic ya: two bytes
    if (name.size() < name_bytes) name += 'x';
    const fs::path path = deep / name;
    if (path.native().size() < PATH_MAX) {
      fs::create_directories(deep);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(PatternBytes(1000, 1).data()), 1000);
    }
    return ToPathString(path);
  }
#endif

 private:
#if !defined(_WIN32)
  void MakeListeningSocket(const fs::path& path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 1) != 0) {
      ADD_FAILURE() << "cannot make a socket at " << path;
    }
  }
  int socket_ = -1;
#endif
  ScratchDir dir_;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// A path as a case names it: a file of the shared directory, an absolute path, or null.
struct Arg {
  std::optional<std::string> name;
  bool absolute = false;
  std::size_t long_path = 0;  // bytes of an absolute path to a copy of a.bin (POSIX)

  std::optional<PathString> Resolve() const {
#if !defined(_WIN32)
    if (long_path != 0) return TheFiles().LongPath(long_path);
#endif
    if (!name) return std::nullopt;
    return absolute ? ToPathString(fs::u8path(*name)) : TheFiles()[*name];
  }
};
Arg F(const char* name) { return {name, false}; }
[[maybe_unused]] Arg Abs(const char* name) { return {name, true}; }  // used off Windows only
[[maybe_unused]] Arg Long(std::size_t bytes) { return {std::nullopt, true, bytes}; }  // likewise
const Arg kNull{};

struct Case {
  const char* what;
  Arg first;
  Arg second;
  std::int32_t expected;
};

const Case kCases[] = {
    {"identical small files", F("a.bin"), F("a-copy.bin"), CRC_SAME},
    {"the same path twice", F("a.bin"), F("a.bin"), CRC_SAME},
    {"differ in the last byte", F("a.bin"), F("a-last-byte.bin"), CRC_DIFFERENT},
    {"different sizes", F("a.bin"), F("big.bin"), CRC_DIFFERENT},
    {"identical chunked files", F("big.bin"), F("big-copy.bin"), CRC_SAME},
    {"differ at the second chunk's first byte", F("big.bin"), F("big-second-chunk.bin"),
     CRC_DIFFERENT},
    {"different content, same CRC-32", F("collision-1.bin"), F("collision-2.bin"), CRC_SAME},
    {"two empty files", F("empty.bin"), F("empty.bin"), CRC_SAME},
    {"empty and a file whose CRC-32 is 0", F("empty.bin"), F("crc-zero.bin"), CRC_DIFFERENT},
    {"identical, CRC-32 0xFFFFFFFE", F("crc-fffffffe-1.bin"), F("crc-fffffffe-2.bin"), CRC_SAME},
    {"different, both CRC-32 0xFFFFFFFE", F("crc-fffffffe-1.bin"), F("crc-fffffffe-other.bin"),
     CRC_SAME},
    {"CRC-32 0xFFFFFFFE against another", F("crc-fffffffe-1.bin"), F("a.bin"), CRC_DIFFERENT},
    {"different, both CRC-32 0xFFFFFFFC", F("crc-fffffffc-1.bin"), F("crc-fffffffc-2.bin"),
     CRC_SAME},
    {"Cyrillic name", F("Привет.bin"), F("a.bin"), CRC_SAME},
    {"CJK name", F("文件.bin"), F("a.bin"), CRC_SAME},
    {"name outside the BMP", F("a.bin"), F("\U0001F600.bin"), CRC_SAME},
    {"first missing", F("missing.bin"), F("a.bin"), CRC_MISSING},
    {"second missing", F("a.bin"), F("missing.bin"), CRC_SECOND_MISSING},
    {"both missing", F("missing.bin"), F("missing-too.bin"), CRC_MISSING},
    {"first null", kNull, F("a.bin"), CRC_MISSING},
    {"second null", F("a.bin"), kNull, CRC_SECOND_MISSING},
    {"both null", kNull, kNull, CRC_MISSING},
    {"second null, first missing", F("missing.bin"), kNull, CRC_MISSING},
    {"empty path", F(""), F("a.bin"), CRC_MISSING},
    {"first a directory", F("directory"), F("a.bin"), CRC_MISSING},
    {"second a directory", F("a.bin"), F("directory"), CRC_MISSING},
    {"directory and missing", F("directory"), F("missing.bin"), CRC_SECOND_MISSING},
#if !defined(_WIN32)
    {"a FIFO without a writer", F("fifo"), F("a.bin"), CRC_MISSING},
    {"a FIFO as second", F("a.bin"), F("fifo"), CRC_MISSING},
    {"/dev/null", Abs("/dev/null"), Abs("/dev/null"), CRC_MISSING},
    {"/dev/zero", F("a.bin"), Abs("/dev/zero"), CRC_MISSING},
    {"a listening socket", F("socket"), F("a.bin"), CRC_MISSING},
    {"a symbolic link is read as its target", F("link-to-a.bin"), F("a-copy.bin"), CRC_SAME},
    {"a dangling symbolic link is missing", F("a.bin"), F("dangling-link.bin"),
     CRC_SECOND_MISSING},
    {"files that report size 0 and have content", Abs("/proc/sys/kernel/hostname"),
     Abs("/proc/sys/kernel/osrelease"), CRC_MISSING},
    {"content beyond its size against an empty file", Abs("/proc/self/cmdline"),
     F("empty.bin"), CRC_MISSING},
    {"a path of 4,093 bytes", Long(4093), F("a.bin"), CRC_SAME},
    {"a path of 4,094 bytes", F("a.bin"), Long(4094), CRC_SAME},
    {"a path of 4,095 bytes, the longest the kernel takes", Long(4095), F("a-copy.bin"),
     CRC_SAME},
    {"a path of 4,096 bytes", F("a.bin"), Long(4096), CRC_SECOND_MISSING},
#endif
};

class CheckFileCrcTest : public ::testing::TestWithParam<LoadedEntry> {};

TEST_P(CheckFileCrcTest, AnswersEveryCase) {
  const CheckFileCrcFunction check = GetParam().function;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto first = c.first.Resolve();
    const auto second = c.second.Resolve();
    EXPECT_EQ(check(first ? first->c_str() : nullptr, second ? second->c_str() : nullptr),
              c.expected);
  }
}

TEST_P(CheckFileCrcTest, PathThatCannotNameAFileIsMissing) {
  const CheckFileCrcFunction check = GetParam().function;
  const PathString existing = TheFiles()["a.bin"];
  for (const PathString& broken : {PathString{0xD800, u'x'}, PathString{u'x', 0xDC00},
                                   PathString{u'x', 0xD83D}}) {
    EXPECT_EQ(check(broken.c_str(), existing.c_str()), CRC_MISSING);
    EXPECT_EQ(check(existing.c_str(), broken.c_str()), CRC_SECOND_MISSING);
  }
  for (const std::size_t length : {300, 70000}) {
    const PathString too_long(length, u'x');
    EXPECT_EQ(check(existing.c_str(), too_long.c_str()), CRC_SECOND_MISSING) << length;
  }
}

#if !defined(_WIN32)
// The tests run as root, who may read anything; the call is made in a child process that has
// given up root.
TEST_P(CheckFileCrcTest, FileWithoutReadPermissionIsMissing) {
  ScratchDir dir;
  const auto locked = dir.Write("locked.bin", PatternBytes(10));
  const auto open = dir.Write("open.bin", PatternBytes(10));
  fs::permissions(locked, fs::perms::owner_write);
  fs::permissions(dir.root(), fs::perms::all);
  const PathString first = ToPathString(locked);
  const PathString second = ToPathString(open);
  const CheckFileCrcFunction check = GetParam().function;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(check(first.c_str(), second.c_str()) == CRC_MISSING &&
                    check(second.c_str(), first.c_str()) == CRC_MISSING
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

#if !defined(_WIN32)
// A FIFO is never opened: a writer waiting in open() for a reader stays waiting, where an
// open would release it into a write that fails (EPIPE, or SIGPIPE ends it).
TEST_P(CheckFileCrcTest, WriterWaitingOnAFifoStaysWaiting) {
  ScratchDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ::_exit(fd >= 0 && ::write(fd, "x", 1) == 1 ? 0 : 1);
  }
  // Until the writer sleeps, in its open.
  const std::string stat_path = "/proc/" + std::to_string(writer) + "/stat";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream stat(stat_path);
    std::string pid, name, state;
    stat >> pid >> name >> state;
    if (state == "S") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  EXPECT_EQ(GetParam().function(ToPathString(fifo).c_str(), TheFiles()["a.bin"].c_str()),
            CRC_MISSING);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer was released";
  ::kill(writer, SIGKILL);
  ::waitpid(writer, &status, 0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Loaded, CheckFileCrcTest, ::testing::ValuesIn(LoadedEntries()),
                         [](const auto& info) { return info.param.how; });

}  // namespace
}  // namespace filecrc::testing
