// SPDX-License-Identifier: MIT
// The window is a ring of slots. Three counts run through it, each at most the one before it:
// added (by the adding thread), claimed (by the threads that check), reported. Whoever marks the
// oldest unreported slot done, or finds it done, takes the one reporter's turn and reports every
// done slot in order from there, outside the lock; a slow file so holds back only the lines
// after it, and the checks of the files behind it go on while the window has room.
#include "job_runner.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "io.h"
#include "threads.h"

namespace filecrc::command {
namespace {

enum class SlotState : unsigned char { kWaiting, kReading, kDone };

struct Slot {
  FileJob job;
  bool message;  // job.text is a message for standard error; nothing is checked
  SlotState state;
};

void Release(FileJob& job) {
  if (job.owned) std::free(job.path);
  std::free(job.text);
  job = FileJob{};
}

FileCheck Check(CheckPath check, const FileJob& job, std::uint32_t* crc) {
  return job.path != nullptr ? check(job.path, crc) : FileCheck::kNoMemory;
}

// The pieces as one text from malloc; null when memory runs out.
char* Joined(std::initializer_list<const char*> pieces) {
  std::size_t size = 1;
  for (const char* piece : pieces) size += std::strlen(piece);
  auto* text = static_cast<char*>(std::malloc(size));
  if (text == nullptr) return nullptr;
  std::size_t length = 0;
  for (const char* piece : pieces) {
    const std::size_t piece_size = std::strlen(piece);
    std::memcpy(text + length, piece, piece_size);
    length += piece_size;
  }
  text[length] = '\0';
  return text;
}

}  // namespace

struct JobRunner::Shared {
  Monitor* monitor = nullptr;
  Slot* slots = nullptr;
  std::size_t window = 0;
  std::uint64_t added = 0;
  std::uint64_t claimed = 0;
  std::uint64_t reported = 0;
  bool reporting = false;      // a thread has the reporter's turn
  bool stopped = false;        // output failed: drop the rest
  bool closing = false;        // nothing more is added
  bool adder_waiting = false;  // for room, or, closing, for the last report
  int idle = 0;                // threads waiting for work
  Thread** threads = nullptr;
  int thread_count = 0;
  ReportFile report = nullptr;
  void* context = nullptr;
  CheckPath check = nullptr;

  Slot& At(std::uint64_t index) { return slots[index % window]; }

  // Reports the slot; false when the output failed.
  bool Deliver(const Slot& slot) {
    if (!slot.message) return report(slot.job, context);
    Complain({slot.job.text});
    return OutputWorks();
  }

  // Called with the lock held; returns with it held.
  void ReportDone() {
    if (reporting) return;
    reporting = true;
    bool advanced = false;
    while (reported < added && At(reported).state == SlotState::kDone) {
      // The run of done slots from the oldest, reported outside the lock.
      std::uint64_t end = reported + 1;
      while (end < added && At(end).state == SlotState::kDone) ++end;
      bool wanted = !stopped;
      Unlock(monitor);
      for (std::uint64_t index = reported; index < end; ++index) {
        Slot& slot = At(index);
        if (wanted) wanted = Deliver(slot);
        Release(slot.job);
      }
      Lock(monitor);
      if (!wanted) stopped = true;
      reported = end;
      advanced = true;
    }
    // Every slot before reported is done: none is left to claim.
    if (claimed < reported) claimed = reported;
    reporting = false;
    const bool room = closing ? reported == added : added - reported <= window / 2;
    if (advanced && adder_waiting && (stopped || room)) WakeOne(monitor, Condition::kSecond);
  }

  void Work() {
    Lock(monitor);
    for (;;) {
      while (claimed < added && At(claimed).state == SlotState::kDone) ++claimed;
      if (claimed == added) {
        if (closing) break;
        ++idle;
        Wait(monitor, Condition::kFirst);
        --idle;
        continue;
      }
      Slot& slot = At(claimed++);
      slot.state = SlotState::kReading;
      const bool wanted = !stopped;
      Unlock(monitor);
      if (wanted) slot.job.check = Check(check, slot.job, &slot.job.crc);
      Lock(monitor);
      slot.state = SlotState::kDone;
      ReportDone();
    }
    Unlock(monitor);
  }

  // Called with the lock held: waits until every added slot is reported.
  void Drain() {
    while (reported < added) {
      adder_waiting = true;
      Wait(monitor, Condition::kSecond);
      adder_waiting = false;
    }
  }

  bool Add(const Slot& content) {
    Lock(monitor);
    while (!stopped && added - reported >= window) {
      adder_waiting = true;
      Wait(monitor, Condition::kSecond);
      adder_waiting = false;
    }
    const bool going = !stopped;
    if (going) {
      At(added++) = content;
      if (content.message) {
        ReportDone();
      } else if (idle > 0) {
        WakeOne(monitor, Condition::kFirst);
      }
    }
    const bool still_going = !stopped;
    Unlock(monitor);
    if (!going) {
      Slot dropped = content;
      Release(dropped.job);
    }
    return still_going;
  }
};

namespace {

void Work(void* shared) { static_cast<JobRunner::Shared*>(shared)->Work(); }

}  // namespace

JobRunner::JobRunner(int jobs, ReportFile report, void* context, CheckPath check)
    : report_(report), context_(context), check_(check) {
  if (jobs <= 1) return;
  auto* shared = static_cast<Shared*>(std::malloc(sizeof(Shared)));
  if (shared == nullptr) return;
  new (shared) Shared;
  shared->window = static_cast<std::size_t>(kJobsAheadPerThread) * static_cast<std::size_t>(jobs);
  shared->report = report;
  shared->context = context;
  shared->check = check;
  shared->monitor = NewMonitor();
  shared->slots = static_cast<Slot*>(std::calloc(shared->window, sizeof(Slot)));
  shared->threads = static_cast<Thread**>(std::calloc(static_cast<std::size_t>(jobs),
                                                      sizeof(Thread*)));
  if (shared->monitor != nullptr && shared->slots != nullptr && shared->threads != nullptr) {
    while (shared->thread_count < jobs) {
      Thread* thread = StartThread(filecrc::command::Work, shared);
      if (thread == nullptr) break;
      shared->threads[shared->thread_count++] = thread;
    }
  }
  if (shared->thread_count > 0) {
    shared_ = shared;
    return;
  }
  FreeMonitor(shared->monitor);
  std::free(shared->slots);
  std::free(shared->threads);
  std::free(shared);
}

JobRunner::~JobRunner() { Finish(); }

bool JobRunner::Settle() {
  if (shared_ != nullptr) {
    Lock(shared_->monitor);
    shared_->Drain();
    stopped_ = shared_->stopped;
    Unlock(shared_->monitor);
  }
  return !stopped_;
}

bool JobRunner::Reported(bool works) {
  stopped_ = !works;
  if (shared_ != nullptr && stopped_) {
    Lock(shared_->monitor);
    shared_->stopped = true;
    Unlock(shared_->monitor);
  }
  return !stopped_;
}

bool JobRunner::Add(FileJob job) {
  if (shared_ != nullptr) return shared_->Add(Slot{job, false, SlotState::kWaiting});
  if (!stopped_) {
    job.check = Check(check_, job, &job.crc);
    Reported(report_(job, context_));
  }
  Release(job);
  return !stopped_;
}

bool JobRunner::AddKnown(const FileJob& job) {
  return Settle() && Reported(report_(job, context_));
}

bool JobRunner::Tell(std::initializer_list<const char*> pieces) {
  if (shared_ != nullptr) {
    FileJob job;
    job.text = Joined(pieces);
    if (job.text != nullptr) return shared_->Add(Slot{job, true, SlotState::kDone});
  }
  // On the adding thread; without memory to keep the message in, once everything before it has
  // been told.
  if (!Settle()) return false;
  Complain(pieces);
  return Reported(OutputWorks());
}

bool JobRunner::Going() {
  if (shared_ == nullptr) return !stopped_;
  Lock(shared_->monitor);
  const bool going = !shared_->stopped;
  Unlock(shared_->monitor);
  return going;
}

void JobRunner::Finish() {
  Shared* shared = shared_;
  if (shared == nullptr) return;
  Lock(shared->monitor);
  shared->closing = true;
  WakeAll(shared->monitor, Condition::kFirst);
  shared->Drain();
  stopped_ = shared->stopped;
  Unlock(shared->monitor);
  for (int i = 0; i < shared->thread_count; ++i) JoinThread(shared->threads[i]);
  FreeMonitor(shared->monitor);
  std::free(shared->slots);
  std::free(shared->threads);
  shared->~Shared();
  std::free(shared);
  shared_ = nullptr;
}

int JobRunner::Threads() const { return shared_ != nullptr ? shared_->thread_count : 0; }

}  // namespace filecrc::command
