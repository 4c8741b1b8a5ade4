// SPDX-License-Identifier: MIT
// A thread whose openat system calls each wait, before the kernel has read any of their
// arguments, while a hook runs on the thread that started it: a test can change what a
// descriptor number or a name stands for at that very point, as another thread of a host could,
// and then let the call go on as the kernel would have run it. Linux 5.5 or later (seccomp user
// notification, SECCOMP_USER_NOTIF_FLAG_CONTINUE), on x86-64, i386 and AArch64.
#pragma once

#include <chrono>
#include <functional>

namespace filecrc::testing {

struct PausedRun {
  enum Outcome {
    kRan,          // body ran to its end, each of its openat calls paused for the hook
    kUnavailable,  // no filter with a listener here (an older kernel, a sandbox, an emulator)
    kUnseen,       // body ran, and no openat of its thread reached the filter (an emulator's)
    kTimedOut,     // body did not end in time: its openat calls from then on failed (ENOSYS)
  } outcome;
  int error;  // kUnavailable: the errno of the filter's installation, 0 for no such architecture
};

// Runs body on a thread of its own, which shares the caller's memory and descriptor table; the
// filter is that thread's alone. For each openat that thread makes, at_open(name) runs on the
// calling thread with the name as the kernel is about to read it (its first 63 bytes, "" where
// it cannot be read); then the call goes on. Returns once body has ended; past limit, its
// openat calls fail from then on, and body is waited for.
PausedRun RunWithOpenatPaused(const std::function<void()>& body,
                              const std::function<void(const char* name)>& at_open,
                              std::chrono::milliseconds limit);

}  // namespace filecrc::testing
