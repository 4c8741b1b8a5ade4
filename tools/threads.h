// SPDX-License-Identifier: MIT
// The little of threads that the command's job runner needs, from the system alone (POSIX
// threads, the Win32 API), without the C++ runtime: one lock with two conditions, and threads
// started and joined. One definition per system: threads_posix.cpp, threads_win32.cpp.
#pragma once

namespace filecrc::command {

// A lock, and two conditions that threads holding it wait on.
struct Monitor;
enum class Condition { kFirst, kSecond };

// Null when the system has no room for one.
Monitor* NewMonitor();
void FreeMonitor(Monitor* monitor);
void Lock(Monitor* monitor);
void Unlock(Monitor* monitor);
// Called with the lock held: gives it up until the condition is woken (or spuriously), then
// takes it again.
void Wait(Monitor* monitor, Condition condition);
void WakeOne(Monitor* monitor, Condition condition);
void WakeAll(Monitor* monitor, Condition condition);

// A thread running body(argument), on a stack far larger than the command's calls need and far
// smaller than the system's default, so that many fit in a 32-bit address space. On Linux it has
// a table of descriptors of its own, copied from the process's as it starts: a descriptor it
// opens is not the other threads', and it closes what it opens. Null when it cannot be started.
struct Thread;
Thread* StartThread(void (*body)(void*), void* argument);
// Waits until the thread's body has returned, and frees what it held.
void JoinThread(Thread* thread);

}  // namespace filecrc::command
