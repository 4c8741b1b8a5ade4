// SPDX-License-Identifier: MIT
// The export as a host calls it, through the loaded library, over real files: the shipped
// library, and in each masked run the test copy with CPU features taken away (see
// library_under_test.h), so that the answers are held under every kernel the dispatcher picks.
#include <gtest/gtest.h>

#include "cpu_oracle.h"
#include "file_crc.h"
#include "library_under_test.h"
#include "shared_cases.h"
#include "test_files.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>
#endif

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

class CheckFileCrcTest : public ::testing::TestWithParam<LoadedEntry> {
 protected:
  void SetUp() override {
    const std::string why = WhyThisMaskedRunIsSkipped();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(CheckFileCrcTest, AnswersEveryCase) {
  const CheckFileCrcFunction check = GetParam().function;
  for (const SharedCase& c : SharedCases()) {
    SCOPED_TRACE(c.what);
    const auto first = c.first.Resolve();
    const auto second = c.second.Resolve();
    EXPECT_EQ(check(first ? first->c_str() : nullptr, second ? second->c_str() : nullptr),
              c.expected);
  }
}

TEST_P(CheckFileCrcTest, PathThatCannotNameAFileIsMissing) {
  const CheckFileCrcFunction check = GetParam().function;
  const PathString existing = ToPathString(SharedFile("a.bin"));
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
// Only a path that is not there is missing (-3 as the second); one that exists but cannot be
// read -- a file without read permission -- or looked up -- a directory on the way without
// search permission, a loop of symbolic links -- could not be read (-2). The first path's
// answer is -2 either way. The tests run as root, whom permissions do not bind; the calls are
// made in a child process that has given up root, and send their answers back through a pipe.
TEST_P(CheckFileCrcTest, FileWithoutReadPermissionIsMissing) {
  ScratchDir dir;
  // Of one content, so that only a refused read keeps a pair from being the same.
  const Bytes content = PatternBytes(100, 1);
  dir.Write("a", content);
  dir.Write("locked.bin", content);
  fs::create_directory(dir / "locked");
  dir.Write("locked/file", content);
  fs::create_symlink("loop", dir / "loop");
  fs::permissions(dir / "locked.bin", fs::perms::owner_write);
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_write);
  // The child, when it runs as another user, must reach the scratch directory.
  fs::permissions(dir.root(), fs::perms::all, fs::perm_options::add);
  const struct {
    const char* first;
    const char* second;
    std::int32_t expected;
  } cases[] = {
      {"locked.bin", "a", CRC_MISSING},
      {"a", "locked.bin", CRC_MISSING},
      {"a", "locked/file", CRC_MISSING},
      {"a", "locked/none", CRC_MISSING},
      {"a", "loop", CRC_MISSING},
      {"locked/file", "a", CRC_MISSING},
      {"a", "none", CRC_SECOND_MISSING},
      {"a", "a/none", CRC_SECOND_MISSING},  // not a directory
      {"a", "a", CRC_SAME},
  };
  const CheckFileCrcFunction check = GetParam().function;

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
      ::_exit(100);
    }
    for (const auto& c : cases) {
      const PathString first = ToPathString(dir / c.first);
      const PathString second = ToPathString(dir / c.second);
      const std::int32_t result = check(first.c_str(), second.c_str());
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
  // A user namespace that maps root alone (a build under reprotest, say) has no other user to be.
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot become another user, who may not read";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], cases[i].expected) << cases[i].first << ", " << cases[i].second;
  }
}
#endif

#if !defined(_WIN32)
// Whether a /proc/PID/syscall line's first field is the open or openat system call.
bool IsAnOpen(const std::string& syscall_number) {
  const std::string numbers[] = {
      std::to_string(SYS_openat),
#if defined(SYS_open)
      std::to_string(SYS_open),
#endif
#if defined(FILECRC_EMULATED_ON_X86_64)
      // Under qemu-user the kernel reports the emulator's own call: x86-64's openat or open.
      "257", "2",
#endif
  };
  for (const std::string& number : numbers) {
    if (syscall_number == number) return true;
  }
  return false;
}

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
  // Until the writer is blocked in its open: /proc/PID/syscall starts with the number of the
  // system call the process is blocked in ("running" while it runs).
  const std::string syscall_path = "/proc/" + std::to_string(writer) + "/syscall";
  std::string blocked_in;
  for (int tries = 0; tries < 5000; ++tries) {
    std::ifstream(syscall_path) >> blocked_in;
    if (IsAnOpen(blocked_in)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!IsAnOpen(blocked_in)) {
    ::kill(writer, SIGKILL);  // else it holds the test's output open
    ::waitpid(writer, nullptr, 0);
    FAIL() << "the writer is not blocked in its open: " << blocked_in;
  }

  EXPECT_EQ(GetParam().function(ToPathString(fifo).c_str(), ToPathString(SharedFile("a.bin")).c_str()),
            CRC_MISSING);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer was released";
  std::string still_in;
  std::ifstream(syscall_path) >> still_in;
  EXPECT_TRUE(IsAnOpen(still_in)) << "the writer left its open: " << still_in;
  ::kill(writer, SIGKILL);
  ::waitpid(writer, &status, 0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Loaded, CheckFileCrcTest, ::testing::ValuesIn(LoadedEntries()),
                         [](const auto& info) { return info.param.how; });

// The test copy's dispatcher, through the real detection under this run's mask, runs the best
// kernel that the compiler's own CPU detection, less the masked features, allows. On a CPU with
// VPCLMULQDQ and AVX2 whose OS saves the YMM state that is the VPCLMULQDQ kernel.
TEST(KernelChoice, TestCopyRunsTheBestKernelTheCpuLeavesIt) {
  const std::uint32_t cpu = OracleCpuFeatures();
  const std::uint32_t mask = MaskOfThisRun();
  EXPECT_EQ(TestCopyChosenKernel(), ExpectedKernel(cpu & ~mask))
      << "CPU features 0x" << std::hex << cpu << ", masked 0x" << mask;
}

}  // namespace
}  // namespace filecrc::testing
