// SPDX-License-Identifier: MIT
// The Linux open through an O_PATH descriptor and procfs: the file read is the caller's own, in
// a thread with a descriptor table of its own, once the main thread has ended, under a /proc
// that is not procfs, and when the descriptor's number comes to stand for another file. The
// files are reached through symbolic links that leave their mount, which is the case that this
// route serves on a kernel whose openat2 refuses what is not a regular file; on older kernels
// (the runs under openat2_refused) it serves every open.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "check_file_crc.h"
#include "open_linux.h"
#include "filecrc.h"
#include "open_handles.h"
#include "platform.h"
#include "syscall_pause.h"
#include "test_files.h"
#include "write_lease.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

// A directory on another mount than the scratch directory's: /dev/shm where it is one, else a
// tmpfs mounted for the test; empty where neither can be had. Removed at the end.
class OtherMount {
 public:
  explicit OtherMount(const ScratchDir& dir) {
    struct stat scratch, shm;
    if (::stat(dir.root().c_str(), &scratch) == 0 && ::stat("/dev/shm", &shm) == 0 &&
        shm.st_dev != scratch.st_dev) {
      char name[] = "/dev/shm/filecrc-test-XXXXXX";
      if (::mkdtemp(name) != nullptr) root_ = name;
      return;
    }
    const fs::path point = dir / "other-mount";
    fs::create_directories(point);
    if (::mount("none", point.c_str(), "tmpfs", 0, nullptr) == 0) {
      root_ = point;
      mounted_ = true;
    }
  }
  ~OtherMount() {
    std::error_code ignored;
    if (mounted_) {
      ::umount2(root_.c_str(), MNT_DETACH);
    } else if (!root_.empty()) {
      fs::remove_all(root_, ignored);
    }
  }
  OtherMount(const OtherMount&) = delete;
  OtherMount& operator=(const OtherMount&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  bool mounted_ = false;
};

// Three files of one size and different content on the other mount, each reached through a
// link of the same name in the scratch directory.
struct LinkedFiles {
  explicit LinkedFiles(const ScratchDir& dir) : other(dir) {
    if (other.root().empty()) return;
    std::uint32_t start = 1;
    for (const char* name : {"a", "b", "decoy"}) {
      const fs::path target = other.root() / name;
      std::ofstream(target, std::ios::binary)
          .write(reinterpret_cast<const char*>(PatternBytes(4096, start).data()), 4096);
      ++start;
      fs::create_symlink(target, dir / name);
    }
    a = ToPathString(dir / "a");
    b = ToPathString(dir / "b");
  }
  OtherMount other;
  PathString a, b;
};

#define FILECRC_NEED_OTHER_MOUNT(files)                                          \
  if ((files).other.root().empty()) {                                            \
    GTEST_SKIP() << "no other mount here: no /dev/shm, and tmpfs cannot be mounted"; \
  }

// A thread that unshared its descriptor table closes the number that, in the main thread's
// table, holds a third file: the call's O_PATH descriptor then takes that number. The reopen
// must reach the thread's own descriptor, not the main thread's file of that number.
TEST(OpenLinux, AThreadWithADescriptorTableOfItsOwnReadsItsOwnFiles) {
  ScratchDir dir;
  LinkedFiles files(dir);
  FILECRC_NEED_OTHER_MOUNT(files);
  const int held = ::open((files.other.root() / "decoy").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  bool unshared = false;
  std::int32_t result = 0;
  std::thread([&] {
    unshared = ::unshare(CLONE_FILES) == 0;
    if (!unshared) return;
    ::close(held);
    result = CheckFiles(kSystemPlatform, files.a.c_str(), files.b.c_str());
  }).join();
  ::close(held);
  ASSERT_TRUE(unshared) << "unshare(CLONE_FILES) failed";
  EXPECT_EQ(result, CRC_DIFFERENT);
}

// The same with the two files the same: each is read, and found the same.
TEST(OpenLinux, AThreadWithADescriptorTableOfItsOwnFindsAFileTheSameAsItself) {
  ScratchDir dir;
  LinkedFiles files(dir);
  FILECRC_NEED_OTHER_MOUNT(files);
  std::int32_t same = 0;
  std::int32_t different = 0;
  bool unshared = false;
  std::thread([&] {
    unshared = ::unshare(CLONE_FILES) == 0;
    if (!unshared) return;
    same = CheckFiles(kSystemPlatform, files.a.c_str(), files.a.c_str());
    different = CheckFiles(kSystemPlatform, files.b.c_str(), files.a.c_str());
  }).join();
  ASSERT_TRUE(unshared) << "unshare(CLONE_FILES) failed";
  EXPECT_EQ(same, CRC_SAME);
  EXPECT_EQ(different, CRC_DIFFERENT);
}

// Waits until the thread group's leader has ended (its state is Z), at most two seconds.
bool LeaderEnded(pid_t process) {
  const std::string stat_name =
      "/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/stat";
  for (int i = 0; i < 2000; ++i) {
    std::ifstream stat(stat_name);
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (!stat || (close != std::string::npos && line.compare(close, 3, ") Z") == 0)) return true;
    ::usleep(1000);
  }
  return false;
}

struct AfterLeader {
  fs::path leased;
  PathString first, second;
};

// Exit status of the process whose main thread has ended: 0 right, 77 no lease, 1 a wrong
// answer, 2 no wait, 3 the leader did not end.
void* CallAfterLeaderEnded(void* argument) {
  const auto& call = *static_cast<const AfterLeader*>(argument);
  if (!LeaderEnded(::getpid())) ::_exit(3);
  const LeasedCall leased = CallWhileLeased(call.leased, call.first, call.second);
  if (!leased.leased) ::_exit(77);
  if (leased.result != CRC_SAME) ::_exit(1);
  ::_exit(leased.waited >= kHeldAfterBreak - std::chrono::milliseconds(50) ? 0 : 2);
}

// Once the main thread has ended, the open still goes through procfs, not by the path's name:
// a file under another process's write lease is waited for and read, as in the main thread.
TEST(OpenLinux, AfterTheMainThreadHasEndedAnOpenStillWaitsForALease) {
  ScratchDir dir;
  LinkedFiles files(dir);
  FILECRC_NEED_OTHER_MOUNT(files);
  std::ofstream(dir / "copy", std::ios::binary)
      .write(reinterpret_cast<const char*>(PatternBytes(4096, 1).data()), 4096);
  static AfterLeader call;
  call = {files.other.root() / "a", files.a, ToPathString(dir / "copy")};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, CallAfterLeaderEnded, &call) != 0) ::_exit(4);
    // The main thread alone ends, unwinding nothing (pthread_exit would unwind through the
    // test framework's frames, which catch it).
    ::syscall(SYS_exit, 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this file system or user takes no write lease";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: a wrong answer; 2: the open did not wait for the lease; 3: the leader did not end";
}

// What a tmpfs mounted over /proc holds. The leader of a thread group takes /proc/self/fd, any
// other thread /proc/thread-self/fd: "the caller's table" is the one that the calling thread
// takes.
enum class FakeProc {
  kNothing,          // an empty /proc
  kOtherTableLinks,  // links to the decoy in the table that the caller does not take
  kTableLinks,       // /proc/self/fd/N and /proc/thread-self/fd/N, links to the decoy
  kTableFiles,       // /proc/self and /proc/thread-self, regular files
  kTableFifos,       // the caller's table, links to a FIFO whose writer waits for a reader
};

// The exit status of a child whose call released a FIFO's waiting writer.
constexpr int kWriterReleased = 90;

bool WriteTo(const char* name, const std::string& text) {
  std::ofstream out(name);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

void MakeLinks(const fs::path& table, const fs::path& decoy) {
  fs::create_directories(table);
  for (int fd = 0; fd < 64; ++fd) fs::create_symlink(decoy, table / std::to_string(fd));
}

// Enters a user namespace of its own, as root there, with a mount namespace of its own whose
// mounts reach no other namespace: for a child process, which may then mount and chroot.
bool EnterNamespacesOfOwn() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteTo("/proc/self/setgroups", "deny") &&
         WriteTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child process, in a user namespace of its own with a mount namespace of its own, a
// tmpfs over /proc laid out as asked, and the call made on the child's main thread or on
// another; the call's result is the exit status, 100 added, or 77 where no such namespace can
// be had here and 3 where /proc cannot be covered.
int CallUnderFakeProc(FakeProc layout, bool on_leader, const LinkedFiles& files) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!EnterNamespacesOfOwn()) ::_exit(77);
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) ::_exit(3);
    const fs::path decoy = files.other.root() / "decoy";
    const char* taken = on_leader ? "/proc/self/fd" : "/proc/thread-self/fd";
    const char* other = on_leader ? "/proc/thread-self/fd" : "/proc/self/fd";
    if (layout == FakeProc::kOtherTableLinks) MakeLinks(other, decoy);
    if (layout == FakeProc::kTableLinks) {
      MakeLinks(taken, decoy);
      MakeLinks(other, decoy);
    }
    if (layout == FakeProc::kTableFiles) {
      std::ofstream("/proc/self") << "x";
      std::ofstream("/proc/thread-self") << "x";
    }
    static std::atomic<bool> released{false};
    if (layout == FakeProc::kTableFifos) {
      static const fs::path fifo = files.other.root() / "fifo-decoy";
      ::unlink(fifo.c_str());
      if (::mkfifo(fifo.c_str(), 0600) != 0) ::_exit(3);
      MakeLinks(taken, fifo);
      // Released only by an open of the FIFO for reading; the child's exit ends it otherwise.
      std::thread([] {
        if (::open(fifo.c_str(), O_WRONLY | O_CLOEXEC) >= 0) released = true;
      }).detach();
      ::usleep(20000);
    }
    std::int32_t result = 0;
    const auto call = [&] {
      result = CheckFiles(kSystemPlatform, files.a.c_str(), files.b.c_str());
    };
    if (on_leader) {
      call();
    } else {
      std::thread(call).join();
    }
    if (layout == FakeProc::kTableFifos) ::usleep(50000);
    ::_exit(released ? kWriterReleased : 100 + result);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A /proc that is not procfs leads no open elsewhere, whichever table the calling thread
// takes: without the caller's table it is taken for no /proc at all, and the files are opened
// by their names and checked; with one, or with anything else in its place, nothing is opened
// (-2), not even a FIFO that its links lead to.
TEST(OpenLinux, AProcThatIsNotProcfsLeadsNoOpenElsewhere) {
  ScratchDir dir;
  LinkedFiles files(dir);
  FILECRC_NEED_OTHER_MOUNT(files);
  const struct {
    FakeProc layout;
    const char* what;
    std::int32_t expected;
  } cases[] = {
      {FakeProc::kNothing, "nothing in /proc", CRC_DIFFERENT},
      {FakeProc::kOtherTableLinks, "links in the other thread's table alone", CRC_DIFFERENT},
      {FakeProc::kTableLinks, "links in both tables", CRC_MISSING},
      {FakeProc::kTableFiles, "/proc/self and /proc/thread-self regular files", CRC_MISSING},
      {FakeProc::kTableFifos, "links in the caller's table to a FIFO", CRC_MISSING},
  };
  for (const bool on_leader : {true, false}) {
    for (const auto& each : cases) {
      SCOPED_TRACE(std::string(each.what) + (on_leader ? ", the leader" : ", another thread"));
      const int status = CallUnderFakeProc(each.layout, on_leader, files);
      if (status == 77) GTEST_SKIP() << "no user namespace with a mount namespace here";
      ASSERT_NE(status, kWriterReleased) << "the call opened the FIFO and released its writer";
      ASSERT_GE(status, 100 + CRC_NO_MEMORY) << "the child failed: " << status;
      EXPECT_EQ(status - 100, each.expected);
    }
  }
}

// The descriptor number that an open of name through a table of descriptors reaches, or -1
// for any other name.
int DescriptorNamed(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > 9 || std::strspn(name, "0123456789") != length) return -1;
  return std::atoi(name);
}

// The O_PATH descriptor's number comes to stand for another file between the check of its
// inode and the reopen through procfs (another thread of the host closes the number and opens
// something else: a bug of the host's, which must still not make the call read that file).
// While the second file's reopen waits, a's file is put at its number: the call must read
// nothing where b was checked, since reading a there would find the two the same.
TEST(OpenLinux, AReopenThatReachesAnotherInodeReadsNothing) {
  ScratchDir dir;
  LinkedFiles files(dir);
  FILECRC_NEED_OTHER_MOUNT(files);
  const std::int64_t held_before = OpenHandleCount();
  const int decoy = ::open((files.other.root() / "a").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(decoy, 0);
  std::int32_t result = 0;
  int reopens = 0;
  bool swapped = false;
  const PausedRun run = RunWithOpenatPaused(
      [&] { result = CheckFiles(kSystemPlatform, files.a.c_str(), files.b.c_str()); },
      [&](const char* name) {
        const int number = DescriptorNamed(name);
        if (number < 0 || ++reopens != 2) return;
        // By the kernel alone: a race detector that follows descriptors cannot see that the
        // thread that opened this number is paused, and would take the swap for a race.
        swapped = ::syscall(SYS_dup3, decoy, number, 0) == number;
      },
      std::chrono::seconds(20));
  ::close(decoy);
  if (run.outcome == PausedRun::kUnavailable) {
    GTEST_SKIP() << "no seccomp user notification here (Linux 5.5 or later, no emulator): "
                 << (run.error != 0 ? std::strerror(run.error) : "no filter for this machine");
  }
  if (run.outcome == PausedRun::kUnseen) {
    GTEST_SKIP() << "the filter saw none of the thread's system calls: an emulator's";
  }
  ASSERT_EQ(run.outcome, PausedRun::kRan) << "the call did not end within 20 seconds";
  ASSERT_EQ(reopens, 2) << "each file is reopened through its descriptor's number";
  ASSERT_TRUE(swapped) << "dup3 onto the second file's descriptor failed";
  EXPECT_EQ(result, CRC_MISSING);
  EXPECT_EQ(OpenHandleCount(), held_before);
}

// Whether this kernel's openat2 refuses a directory with OPENAT2_REGULAR (bit 32 of its flags,
// errno 134 on this architecture family), asked directly.
bool KernelHasRegularOpen() {
  struct {
    std::uint64_t flags, mode, resolve;
  } how = {O_RDONLY | O_CLOEXEC | (std::uint64_t{1} << 32), 0, 0};
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
  const int error = errno;
  if (fd >= 0) ::close(static_cast<int>(fd));
  return fd < 0 && error == 134;
}

// The open finds at run time whether openat2 refuses what is not a regular file, and under
// openat2_refused (EINVAL, ENOSYS: FILECRC_TEST_OPENAT2=refused) that it does not.
TEST(OpenLinux, TheKernelsRegularOpenIsFoundAtRunTime) {
  const char* told = std::getenv("FILECRC_TEST_OPENAT2");
  const bool refused = told != nullptr && std::string(told) == "refused";
  EXPECT_EQ(RegularOpenRefusesIrregular(), KernelHasRegularOpen());
  if (refused) {
    EXPECT_FALSE(RegularOpenRefusesIrregular());
  }
  std::printf("openat2 with OPENAT2_REGULAR: %s\n",
              RegularOpenRefusesIrregular() ? "taken" : "not available");
}

SystemResult OpenAndClose(const fs::path& path) {
  const PathString name = ToPathString(path);
  OpenFile file{};
  const SystemResult result = kSystemPlatform.open(name.c_str(), 0, &file);
  if (result == SystemResult::kDone) kSystemPlatform.close(file);
  return result;
}

// Every route opens a regular file and nothing else: an absolute path on the root's mount or
// on another, a relative one, and a link that leaves its mount.
TEST(OpenLinux, EachRouteOpensARegularFileAndNothingElse) {
  ScratchDir dir;
  LinkedFiles files(dir);
  FILECRC_NEED_OTHER_MOUNT(files);
  for (const fs::path& place : {dir.root(), files.other.root()}) {
    ASSERT_EQ(::mkfifo((place / "fifo").c_str(), 0600), 0);
    fs::create_directories(place / "directory");
  }
  fs::create_symlink("/dev/null", dir / "device");
  fs::create_symlink(files.other.root() / "fifo", dir / "fifo-elsewhere");
  fs::create_symlink("/proc/self/status", dir / "proc-file");
  const fs::path before = fs::current_path();
  fs::current_path(dir.root());
  const struct {
    fs::path path;
    SystemResult expected;
  } cases[] = {
      {dir / "decoy", SystemResult::kDone},  // a link to the other mount
      {files.other.root() / "a", SystemResult::kDone},
      {"a", SystemResult::kDone},
      {"./a", SystemResult::kDone},
      {dir / "fifo", SystemResult::kNotRegular},
      {"fifo", SystemResult::kNotRegular},
      {files.other.root() / "fifo", SystemResult::kNotRegular},
      {dir / "fifo-elsewhere", SystemResult::kNotRegular},
      {dir / "device", SystemResult::kNotRegular},
      {"/dev/null", SystemResult::kNotRegular},
      {dir / "directory", SystemResult::kNotRegular},
      {files.other.root() / "directory/", SystemResult::kNotRegular},
      {".", SystemResult::kNotRegular},
      {"/", SystemResult::kNotRegular},
      {dir / "proc-file", SystemResult::kNotRegular},
      {"/proc/self/status", SystemResult::kNotRegular},
      {dir / "a/", SystemResult::kMissing},  // a file as a directory
      {dir / "missing", SystemResult::kMissing},
      {"missing/a", SystemResult::kMissing},
      {"", SystemResult::kMissing},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(OpenAndClose(each.path), each.expected) << each.path;
  }
  fs::current_path(before);
}

// Every route takes the file's size, and its identity (device and inode) where asked for: from
// a size of identity_from bytes. The size alone may come without it.
TEST(OpenLinux, EachRouteTakesTheSizeAndTheIdentityAskedFor) {
  ScratchDir dir;
  LinkedFiles files(dir);
  FILECRC_NEED_OTHER_MOUNT(files);
  const fs::path before = fs::current_path();
  fs::current_path(dir.root());
  const fs::path on_root = dir / "on-root";
  std::ofstream(on_root, std::ios::binary).write("twelve bytes", 12);
  const struct {
    fs::path path;
    fs::path file;  // what the path names
  } cases[] = {
      {on_root, on_root},                                  // the root's mount
      {"on-root", on_root},                                // beside the current directory
      {files.other.root() / "a", files.other.root() / "a"},  // beside its directory
      {dir / "a", files.other.root() / "a"},               // a link that leaves its mount
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.path);
    struct stat expected;
    ASSERT_EQ(::stat(each.file.c_str(), &expected), 0);
    const PathString name = ToPathString(each.path);
    for (const std::int64_t identity_from : {std::int64_t{0}, std::int64_t{expected.st_size}}) {
      OpenFile file{};
      ASSERT_EQ(kSystemPlatform.open(name.c_str(), identity_from, &file), SystemResult::kDone);
      EXPECT_EQ(file.size, expected.st_size);
      EXPECT_EQ(file.identity.volume, static_cast<std::uint64_t>(expected.st_dev));
      EXPECT_EQ(file.identity.index, static_cast<std::uint64_t>(expected.st_ino));
      kSystemPlatform.close(file);
    }
    OpenFile file{};
    ASSERT_EQ(kSystemPlatform.open(name.c_str(), expected.st_size + 1, &file), SystemResult::kDone);
    EXPECT_EQ(file.size, expected.st_size);
    kSystemPlatform.close(file);
  }
  fs::current_path(before);
}

// A process whose root directory is itself on a pseudo-file system (a chroot into /proc) reads
// none of its files: the root's mount is checked on the file that the open reached, and the
// current directory's before the open. The exit status is each open's result, 10 apart, or 77
// where no user namespace can be had here and 3 where the chroot fails.
TEST(OpenLinux, ARootOnAPseudoFileSystemHasNoFileRead) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!EnterNamespacesOfOwn()) ::_exit(77);
    if (::chroot("/proc") != 0 || ::chdir("/") != 0) ::_exit(3);
    const SystemResult absolute = OpenAndClose("/self/status");
    const SystemResult relative = OpenAndClose("self/status");
    ::_exit(10 * static_cast<int>(absolute) + static_cast<int>(relative));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespace with a mount namespace here";
  ASSERT_NE(WEXITSTATUS(status), 3) << "chroot into /proc failed";
  const int not_regular = static_cast<int>(SystemResult::kNotRegular);
  EXPECT_EQ(WEXITSTATUS(status) / 10, not_regular) << "an absolute path";
  EXPECT_EQ(WEXITSTATUS(status) % 10, not_regular) << "a relative path";
}

}  // namespace
}  // namespace filecrc::testing
