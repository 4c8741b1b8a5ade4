// SPDX-License-Identifier: MIT
// The job runner's threads through POSIX threads, which the C library holds.
#include <pthread.h>
#include <sched.h>

#include <cstdlib>

#include "threads.h"

// ThreadSanitizer takes a descriptor's number for the same object in every thread, and so reports
// two threads' own descriptors of one number as a race: under it the threads share one table.
#if defined(__SANITIZE_THREAD__)
#define FILECRC_THREADS_SHARE_DESCRIPTORS
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FILECRC_THREADS_SHARE_DESCRIPTORS
#endif
#endif

namespace filecrc::command {
namespace {

constexpr std::size_t kStackSize = std::size_t{256} << 10;

}  // namespace

struct Monitor {
  pthread_mutex_t lock;
  pthread_cond_t conditions[2];
};

struct Thread {
  pthread_t id;
  void (*body)(void*);
  void* argument;
};

Monitor* NewMonitor() {
  auto* monitor = static_cast<Monitor*>(std::malloc(sizeof(Monitor)));
  if (monitor == nullptr) return nullptr;
  // The lock is held for a few instructions at a time, by every thread for every file: a thread
  // that finds it taken spins a while before it sleeps (glibc's adaptive mutex), since a sleep
  // and a wake-up cost many times the wait (docs/benchmarks.md).
  pthread_mutexattr_t attributes;
  ::pthread_mutexattr_init(&attributes);
#if defined(__GLIBC__)
  ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
  ::pthread_mutex_init(&monitor->lock, &attributes);
  ::pthread_mutexattr_destroy(&attributes);
  for (pthread_cond_t& condition : monitor->conditions) ::pthread_cond_init(&condition, nullptr);
  return monitor;
}

void FreeMonitor(Monitor* monitor) {
  if (monitor == nullptr) return;
  for (pthread_cond_t& condition : monitor->conditions) ::pthread_cond_destroy(&condition);
  ::pthread_mutex_destroy(&monitor->lock);
  std::free(monitor);
}

void Lock(Monitor* monitor) { ::pthread_mutex_lock(&monitor->lock); }
void Unlock(Monitor* monitor) { ::pthread_mutex_unlock(&monitor->lock); }

void Wait(Monitor* monitor, Condition condition) {
  ::pthread_cond_wait(&monitor->conditions[static_cast<int>(condition)], &monitor->lock);
}

void WakeOne(Monitor* monitor, Condition condition) {
  ::pthread_cond_signal(&monitor->conditions[static_cast<int>(condition)]);
}

void WakeAll(Monitor* monitor, Condition condition) {
  ::pthread_cond_broadcast(&monitor->conditions[static_cast<int>(condition)]);
}

namespace {

void* Run(void* thread) {
#if defined(__linux__) && !defined(FILECRC_THREADS_SHARE_DESCRIPTORS)
  // A table of descriptors of the thread's own: the opens and closes of the files it checks
  // then take no lock that the other threads' take (one shared table's lock is most of the time
  // of many small files on several threads). The library reopens through /proc/thread-self,
  // which is this table. Where the system refuses, the thread shares the process's.
  ::unshare(CLONE_FILES);
#endif
  auto* self = static_cast<Thread*>(thread);
  self->body(self->argument);
  return nullptr;
}

}  // namespace

Thread* StartThread(void (*body)(void*), void* argument) {
  auto* thread = static_cast<Thread*>(std::malloc(sizeof(Thread)));
  if (thread == nullptr) return nullptr;
  thread->body = body;
  thread->argument = argument;
  pthread_attr_t attributes;
  bool started = ::pthread_attr_init(&attributes) == 0;
  if (started) {
    ::pthread_attr_setstacksize(&attributes, kStackSize);
    started = ::pthread_create(&thread->id, &attributes, Run, thread) == 0;
    ::pthread_attr_destroy(&attributes);
  }
  if (started) return thread;
  std::free(thread);
  return nullptr;
}

void JoinThread(Thread* thread) {
  ::pthread_join(thread->id, nullptr);
  std::free(thread);
}

}  // namespace filecrc::command
