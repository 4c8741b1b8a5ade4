// SPDX-License-Identifier: MIT
#include "syscall_pause.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

namespace filecrc::testing {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArch = 0;
#endif

constexpr std::size_t kNameBytes = 64;

long Seccomp(unsigned operation, unsigned flags, void* argument) {
  return ::syscall(SYS_seccomp, operation, flags, argument);
}

// 0 where the kernel's notification and response fit the structures of these headers, which
// the kernel fills and reads at its own sizes; else why not, as an errno.
int NotificationsFit() {
  seccomp_notif_sizes sizes{};
  if (Seccomp(SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return errno;
  const bool fit = sizes.seccomp_notif <= sizeof(seccomp_notif) &&
                   sizes.seccomp_notif_resp <= sizeof(seccomp_notif_resp);
  return fit ? 0 : EOVERFLOW;
}

// On the calling thread alone (no SECCOMP_FILTER_FLAG_TSYNC): every openat of this
// architecture goes to the listener, whose descriptor is returned; anything else is allowed.
// -1 with errno set where it cannot be had.
int InstallOpenatListener() {
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {sizeof program / sizeof program[0], program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(
      Seccomp(SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

// The zero-terminated name at address, copied through the kernel (process_vm_readv on this
// process) rather than loaded, so that a page that is not there is an error rather than a
// fault, and a race detector sees no load of the paused thread's memory. Read a page at a time,
// since the kernel copies nothing of a piece that reaches an unmapped page.
void ReadName(std::uint64_t address, char (&name)[kNameBytes]) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::size_t got = 0;
  while (got < kNameBytes - 1) {
    const std::uint64_t at = address + got;
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kNameBytes - 1 - got, page - at % page));
    iovec local{name + got, piece};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)), piece};
    if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(piece)) {
      break;
    }
    if (std::memchr(name + got, '\0', piece) != nullptr) return;
    got += piece;
  }
  name[0] = '\0';
}

// Answers each notification until body's thread says it is done: at_open first, then the call
// goes on. False if the deadline passed first.
bool Supervise(int listener, const std::function<void(const char* name)>& at_open,
               const std::atomic<bool>& finished, std::chrono::steady_clock::time_point deadline,
               int* seen) {
  while (!finished.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 10) != 1 || (ready.revents & POLLIN) == 0) continue;
    seccomp_notif request;
    std::memset(&request, 0, sizeof request);  // the kernel refuses a buffer that is not zero
    // ENOENT: the paused call was interrupted before it was received; it is made again.
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
    ++*seen;
    char name[kNameBytes] = {};
    ReadName(request.data.args[1], name);
    at_open(name);
    seccomp_notif_resp response;
    std::memset(&response, 0, sizeof response);
    response.id = request.id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }
  return true;
}

}  // namespace

PausedRun RunWithOpenatPaused(const std::function<void()>& body,
                              const std::function<void(const char* name)>& at_open,
                              std::chrono::milliseconds limit) {
  if (kArch == 0) return {PausedRun::kUnavailable, 0};
  if (const int error = NotificationsFit()) return {PausedRun::kUnavailable, error};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::promise<int> handed;
  std::atomic<bool> finished{false};
  // Made by this thread, which the filter then does not cover: only body's thread pauses.
  std::thread paused([&] {
    const int listener = InstallOpenatListener();
    handed.set_value(listener >= 0 ? listener : -errno);
    if (listener < 0) return;
    body();
    finished.store(true, std::memory_order_release);
  });
  const int listener = handed.get_future().get();
  if (listener < 0) {
    paused.join();
    return {PausedRun::kUnavailable, -listener};
  }
  int seen = 0;
  const bool ended = Supervise(listener, at_open, finished, deadline, &seen);
  // Any openat of that thread still paused, or made from now on, fails with ENOSYS.
  ::close(listener);
  paused.join();
  if (!ended) return {PausedRun::kTimedOut, 0};
  return {seen > 0 ? PausedRun::kRan : PausedRun::kUnseen, 0};
}

}  // namespace filecrc::testing
