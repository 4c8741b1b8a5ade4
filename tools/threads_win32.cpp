// SPDX-License-Identifier: MIT
// The job runner's threads through the Win32 API: a slim reader/writer lock taken exclusively,
// condition variables (both since Windows Vista), and CreateThread.
#include <windows.h>

#include <cstdlib>

#include "threads.h"

namespace filecrc::command {
namespace {

// 256 << 10 is 262,144 bytes, or 256 KiB for each thread.
constexpr SIZE_T kStackSize = SIZE_T{256} << 10;

}  // namespace

struct Monitor {
  SRWLOCK lock;
  // Indexed by the Condition value, kFirst at 0 and kSecond at 1, so a further enumerator needs a
  // larger array.
  CONDITION_VARIABLE conditions[2];
};

struct Thread {
  HANDLE handle;
  void (*body)(void*);
  void* argument;
};

Monitor* NewMonitor() {
  auto* monitor = static_cast<Monitor*>(std::malloc(sizeof(Monitor)));
  if (monitor == nullptr) return nullptr;
  ::InitializeSRWLock(&monitor->lock);
  for (CONDITION_VARIABLE& condition : monitor->conditions) {
    ::InitializeConditionVariable(&condition);
  }
  return monitor;
}

// Neither an SRW lock nor a condition variable holds anything to be freed.
void FreeMonitor(Monitor* monitor) { std::free(monitor); }

void Lock(Monitor* monitor) { ::AcquireSRWLockExclusive(&monitor->lock); }
void Unlock(Monitor* monitor) { ::ReleaseSRWLockExclusive(&monitor->lock); }

// The flags of 0 retake the lock exclusively, matching Lock. A wake-up may be spurious, so callers
// test their state again in a loop.
void Wait(Monitor* monitor, Condition condition) {
  ::SleepConditionVariableSRW(&monitor->conditions[static_cast<int>(condition)], &monitor->lock,
                              INFINITE, 0);
}

void WakeOne(Monitor* monitor, Condition condition) {
  ::WakeConditionVariable(&monitor->conditions[static_cast<int>(condition)]);
}

void WakeAll(Monitor* monitor, Condition condition) {
  ::WakeAllConditionVariable(&monitor->conditions[static_cast<int>(condition)]);
}

namespace {

DWORD WINAPI Run(void* thread) {
  auto* self = static_cast<Thread*>(thread);
  self->body(self->argument);
  return 0;
}

}  // namespace

Thread* StartThread(void (*body)(void*), void* argument) {
  auto* thread = static_cast<Thread*>(std::malloc(sizeof(Thread)));
  if (thread == nullptr) return nullptr;
  // Both fields are set before CreateThread, since the new thread may read them in Run before that
  // call returns.
  thread->body = body;
  thread->argument = argument;
  // The flag makes kStackSize the address space reserved; without it the size would be the initial
  // commit, and the reservation the executable's default.
  thread->handle =
      ::CreateThread(nullptr, kStackSize, Run, thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread->handle != nullptr) return thread;
  std::free(thread);
  return nullptr;
}

// Takes a non-null thread, once: the block is freed only after the wait, because Run reads body
// and argument from it.
void JoinThread(Thread* thread) {
  ::WaitForSingleObject(thread->handle, INFINITE);
  ::CloseHandle(thread->handle);
  std::free(thread);
}

}  // namespace filecrc::command
