// SPDX-License-Identifier: MIT
// What only the POSIX platform has: the type taken from the object before any open that acts,
// so that a FIFO swapped in is never opened; the open that waits for a lease, as every reader's
// does; the pseudo-file systems whose files are never opened, and tmpfs, whose files are; a FUSE file system that answers
// interrupted requests with EINTR.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "check_file_crc.h"
#include "crc32.h"
#include "file_crc.h"
#include "platform.h"
#include "pseudo_filesystems.h"
#include "test_files.h"
#include "write_lease.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

SystemResult OpenAndClose(const fs::path& path) {
  const PathString name = ToPathString(path);
  OpenFile file{};
  const SystemResult result = kSystemPlatform.open(name.c_str(), /*identity_from=*/0, &file);
  if (result == SystemResult::kDone) kSystemPlatform.close(file);
  return result;
}

// A path that flips between a regular file and a FIFO (an atomic exchange of two names), while
// a writer waits in its open of the FIFO through a third name: every time a reader opens the
// FIFO, the writer is released. Opens of the flipping path, for seconds, release it never.
TEST(PlatformPosix, AFifoSwappedInIsNeverOpened) {
  ScratchDir dir;
  const fs::path path = dir / "flipping";
  const fs::path other = dir / "other";
  const fs::path writer_name = dir / "fifo";
  dir.Write("flipping", PatternBytes(100));
  ASSERT_EQ(::mkfifo(writer_name.c_str(), 0600), 0);
  ASSERT_EQ(::link(writer_name.c_str(), other.c_str()), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> released{0};
  std::thread writer([&] {
    while (!stop.load()) {
      const int fd = ::open(writer_name.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) continue;  // interrupted
      if (!stop.load()) released.fetch_add(1);
      ::close(fd);
    }
  });
  std::thread flipper([&] {
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
  });
  int regular = 0;
  int refused = 0;
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    const SystemResult result = OpenAndClose(path);
    regular += result == SystemResult::kDone;
    refused += result == SystemResult::kNotRegular;
  }
  stop = true;
  flipper.join();
  // Lets the writer's open return, so that it sees the stop.
  const int reader = ::open(writer_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) ::close(reader);
  EXPECT_EQ(released.load(), 0) << "a FIFO was opened for reading";
  EXPECT_GT(regular, 0) << "the race was not run: never a regular file";
  EXPECT_GT(refused, 0) << "the race was not run: never a FIFO";
  std::printf("%d opens of the regular file, %d refusals of the FIFO\n", regular, refused);
}

// A child holds a write lease on the file and gives it up 0.3 s after it is told to break it;
// the call waits for it, as every reader does, and then reads the file.
TEST(PlatformPosix, AnOpenWaitsForAWriteLeaseToBeGivenUp) {
  ScratchDir dir;
  const Bytes bytes = PatternBytes(5000, 9);
  const fs::path leased = dir.Write("leased", bytes);
  const fs::path copy = dir.Write("copy", bytes);
  const LeasedCall call = CallWhileLeased(leased, ToPathString(leased), ToPathString(copy));
  if (!call.leased) GTEST_SKIP() << "this file system or user takes no write lease";
  EXPECT_EQ(call.result, CRC_SAME);
  EXPECT_GE(call.waited, kHeldAfterBreak - std::chrono::milliseconds(50))
      << "the open did not wait for the lease";
}

// With no descriptor left (EMFILE), the open cannot serve as the existence test: an existing
// file gives -2, and a missing second path is still told apart by the lookup: -3.
TEST(PlatformPosix, WithNoDescriptorLeftTheLookupTellsWhatIsMissing) {
  ScratchDir dir;
  const PathString a = ToPathString(dir.Write("a", PatternBytes(100)));
  const PathString missing = ToPathString(dir / "missing");
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The lowest free descriptor is the number of descriptors that can be open at all.
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  struct rlimit none = before;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const std::int32_t both = CheckFiles(kSystemPlatform, a.c_str(), a.c_str());
  const std::int32_t second_missing = CheckFiles(kSystemPlatform, a.c_str(), missing.c_str());
  const std::int32_t first_missing = CheckFiles(kSystemPlatform, missing.c_str(), a.c_str());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(both, CRC_MISSING);
  EXPECT_EQ(second_missing, CRC_SECOND_MISSING);
  EXPECT_EQ(first_missing, CRC_MISSING);
  EXPECT_EQ(CheckFiles(kSystemPlatform, a.c_str(), a.c_str()), CRC_SAME);
}

// A scratch mount of one file system type, unmounted at the end; empty where this process may
// not mount it.
class ScratchMount {
 public:
  ScratchMount(const ScratchDir& dir, const char* type, const char* options)
      : point_(dir / type) {
    fs::create_directories(point_);
    mounted_ = ::mount("none", point_.c_str(), type, 0, options) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  bool mounted() const { return mounted_; }
  const fs::path& point() const { return point_; }

 private:
  fs::path point_;
  bool mounted_ = false;
};

// The first regular file under the directory, or empty.
fs::path FirstRegularFile(const fs::path& root) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) return it->path();
  }
  return {};
}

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

// A regular file of each pseudo-file system this process can reach or mount: none is opened.
// Each is also shown to be on the file system it stands for, so that the list is what is
// tested. Mounting needs privileges; a file system that cannot be mounted here is reported.
TEST(PlatformPosix, NoFileOfAPseudoFileSystemIsOpened) {
  ScratchDir dir;
  std::string untried;
  int tried = 0;
  auto expect_refused = [&](const fs::path& file, const char* system) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(OpenAndClose(file), SystemResult::kNotRegular);
    struct statfs info;
    ASSERT_EQ(::statfs(file.c_str(), &info), 0);
    const char* name = PseudoFilesystemName(static_cast<unsigned long>(info.f_type));
    EXPECT_STREQ(name == nullptr ? "(not listed)" : name, system) << std::hex << info.f_type;
    ++tried;
  };
  // Reached through /proc: nsfs behind a magic link, and procfs and sysfs themselves (a read of
  // some of their files acts on the kernel: one of /proc/kmsg consumes the kernel log).
  for (const auto& [file, system] :
       {std::pair{"/proc/self/ns/net", "nsfs"}, std::pair{"/proc/self/status", "proc"},
        std::pair{"/proc/sys/kernel/osrelease", "proc"}, std::pair{"/proc/self/maps", "proc"},
        std::pair{"/sys/kernel/uevent_seqnum", "sysfs"},
        std::pair{"/sys/kernel/mm/transparent_hugepage/enabled", "sysfs"},
        std::pair{"/sys/power/state", "sysfs"}}) {
    std::error_code error;
    if (fs::exists(file, error) && !StandsInForTheKernel(file)) {
      expect_refused(file, system);
    } else {
      untried += std::string(" ") + system;
    }
  }
  for (const char* system : {"mqueue", "binfmt_misc", "cgroup2", "cgroup", "bpf", "pstore",
                             "debugfs", "tracefs", "securityfs", "configfs", "fusectl",
                             "efivarfs", "selinuxfs"}) {
    // A cgroup v1 hierarchy of its own, with no controller.
    const bool v1 = std::strcmp(system, "cgroup") == 0;
    ScratchMount mount(dir, system, v1 ? "none,name=filecrc" : nullptr);
    fs::path file;
    if (mount.mounted()) {
      if (std::strcmp(system, "mqueue") == 0) {
        // A message queue is made by creating its file.
        std::ofstream(mount.point() / "queue").flush();
      }
      file = FirstRegularFile(mount.point());
    }
    if (file.empty()) {
      untried += std::string(" ") + system;
      continue;
    }
    expect_refused(file, system);
  }
  EXPECT_GT(tried, 0);
  if (!untried.empty()) std::printf("not reached or mounted here:%s\n", untried.c_str());
}


// A file of tmpfs, which is on an anonymous device as the pseudo-file systems are, is read as
// any other.
TEST(PlatformPosix, AFileOfTmpfsIsRead) {
  const fs::path shm = "/dev/shm";
  std::error_code error;
  if (!fs::is_directory(shm, error)) GTEST_SKIP() << "no /dev/shm to try a tmpfs file on";
  const fs::path file = shm / ("filecrc-platform-" + std::to_string(::getpid()));
  const Bytes bytes = PatternBytes(1000, 3);
  {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const PathString path = ToPathString(file);
  std::uint32_t crc = 0;
  EXPECT_EQ(GetFileCRC(kSystemPlatform, path.c_str(), &crc), FileCrcStatus::kRead)
      << "a tmpfs file was refused";
  EXPECT_EQ(crc, Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size())));
  fs::remove(file);
}

// The two opens of a call take a device's file system as checked only where the first found it
// to hold content, and only for that device: a pseudo-file after a tmpfs file (on another
// anonymous device, in another directory or through a link beside the tmpfs file), or after
// another pseudo-file of its own file system, is still refused.
TEST(PlatformPosix, APairSharesOnlyTheDeviceFoundToHoldContent) {
  const fs::path shm = "/dev/shm";
  std::error_code error;
  if (!fs::is_directory(shm, error)) GTEST_SKIP() << "no /dev/shm to try a tmpfs file on";
  const fs::path file = shm / ("filecrc-pair-" + std::to_string(::getpid()));
  const fs::path link = shm / ("filecrc-pair-link-" + std::to_string(::getpid()));
  std::ofstream(file, std::ios::binary).write("content", 7);
  fs::create_symlink("/proc/self/status", link);
  const struct {
    fs::path first, second;
    SystemResult expected[2];
  } cases[] = {
      {file, "/proc/self/status", {SystemResult::kDone, SystemResult::kNotRegular}},
      {file, link, {SystemResult::kDone, SystemResult::kNotRegular}},
      {file, "/sys/kernel/uevent_seqnum", {SystemResult::kDone, SystemResult::kNotRegular}},
      {"/proc/self/status", "/proc/sys/kernel/osrelease",
       {SystemResult::kNotRegular, SystemResult::kNotRegular}},
      {"/proc/self/status", file, {SystemResult::kNotRegular, SystemResult::kDone}},
      {file, file, {SystemResult::kDone, SystemResult::kDone}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.first.string() + ", " + each.second.string());
    if (!fs::exists(each.second, error)) continue;
    const PathString names[2] = {ToPathString(each.first), ToPathString(each.second)};
    const PathChar* paths[2] = {names[0].c_str(), names[1].c_str()};
    OpenFile files[2]{};
    SystemResult results[2]{};
    kSystemPlatform.open_both(paths, /*identity_from=*/0, files, results);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(results[i], each.expected[i]) << "open " << i;
      if (results[i] == SystemResult::kDone) kSystemPlatform.close(files[i]);
    }
  }
  fs::remove(link);
  fs::remove(file);
}

#if defined(FILECRC_FUSE_EINTR_FS)
void OnAlarm(int) {}

// Lines in the file, or 0 where it is missing.
int LinesIn(const fs::path& file) {
  std::ifstream in(file);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}
#endif

// On a FUSE file system that answers an interrupted request with EINTR, a lookup, an
// attribute query or a statfs made while signals arrive fails now and then with EINTR, even
// with SA_RESTART; each is made again, and every call gives the answer it gives without
// signals. The file system is tests/unit/fuse_eintr_fs.c.
TEST(PlatformPosix, RequestsThatAFuseFileSystemInterruptsAreMadeAgain) {
#if !defined(FILECRC_FUSE_EINTR_FS)
  GTEST_SKIP() << "built without fuse3 for this target: no FUSE file system to mount";
#else
  std::error_code error;
  if (!fs::exists("/dev/fuse", error)) GTEST_SKIP() << "no /dev/fuse here";
  ScratchDir dir;
  const fs::path point = dir / "mount";
  const fs::path count = dir / "interrupted";
  fs::create_directories(point);
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    ::execl(FILECRC_FUSE_EINTR_FS, FILECRC_FUSE_EINTR_FS, count.c_str(), point.c_str(), "-f",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool mounted = false;
  for (int i = 0; i < 500 && !mounted; ++i) {
    struct statfs info;
    mounted = ::statfs(point.c_str(), &info) == 0 && info.f_type == 0x65735546;  // FUSE
    if (!mounted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!mounted) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    GTEST_SKIP() << "the FUSE file system could not be mounted here";
  }

  struct sigaction alarm = {};
  alarm.sa_handler = OnAlarm;
  alarm.sa_flags = SA_RESTART;
  struct sigaction before = {};
  ASSERT_EQ(::sigaction(SIGALRM, &alarm, &before), 0);
  const struct itimerval every_20_ms = {{0, 20'000}, {0, 20'000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every_20_ms, nullptr), 0);
  const PathString a = ToPathString(point / "a");
  const PathString b = ToPathString(point / "b");
  const PathString missing = ToPathString(point / "missing");
  int wrong = 0;
  int calls = 0;
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    const std::int32_t same = CheckFiles(kSystemPlatform, a.c_str(), b.c_str());
    const std::int32_t second_missing = CheckFiles(kSystemPlatform, a.c_str(), missing.c_str());
    if (same != CRC_SAME || second_missing != CRC_SECOND_MISSING) {
      if (++wrong == 1) std::printf("first wrong answers: %d, %d\n", same, second_missing);
    }
    calls += 2;
  }
  const struct itimerval off = {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);

  ::umount2(point.c_str(), MNT_DETACH);
  int status = 0;
  ::waitpid(server, &status, 0);
  EXPECT_EQ(wrong, 0) << "rounds with a wrong answer, of " << calls / 2;
  const int interrupted = LinesIn(count);
  EXPECT_GT(interrupted, 0) << "no request was interrupted: the test shows nothing";
  std::printf("%d calls, %d requests answered with EINTR\n", calls, interrupted);
#endif
}

}  // namespace
}  // namespace filecrc::testing
