// SPDX-License-Identifier: MIT
#include "fake_platform.h"

#include <map>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace filecrc::testing::fake {
namespace {

struct State {
  std::vector<Fault> faults;
  int interruptions = 0;
  std::function<void(const std::filesystem::path&, int)> before_read;
  Record record;
  std::filesystem::path open_file;  // the file being read; one at a time
  std::int64_t position = 0;        // its position
  int interrupted = 0;              // of the request being made
  std::map<std::pair<std::filesystem::path, Call>, int> calls;  // per file and kind
};

State& TheState() {
  static State state;
  return state;
}

const Platform& System() { return kSystemPlatform; }

std::filesystem::path FileOf(const PathChar* path) {
  return path == nullptr ? std::filesystem::path() : std::filesystem::path(PathString(path));
}

// Counts the call and gives the fault that strikes it, or null.
const Fault* Strikes(Call call, const std::filesystem::path& file) {
  State& state = TheState();
  const int occurrence = state.calls[{file, call}]++;
  for (const Fault& fault : state.faults) {
    if (fault.call == call && fault.file == file && fault.occurrence == occurrence) return &fault;
  }
  return nullptr;
}

// True while the request in progress is still to be answered as interrupted; each request is
// interrupted as often as Arm asked before it is served.
bool Interrupts() {
  State& state = TheState();
  if (state.interrupted < state.interruptions) {
    ++state.interrupted;
    ++state.record.interruptions;
    return true;
  }
  state.interrupted = 0;
  return false;
}

void Log(Event event) { TheState().record.events.push_back(std::move(event)); }

void Acquired(std::uint8_t* buffer) {
  Record& record = TheState().record;
  if (reinterpret_cast<std::uintptr_t>(buffer) % 4096 != 0) ++record.buffers_not_page_aligned;
  if (++record.live_buffers > record.most_live_buffers) {
    record.most_live_buffers = record.live_buffers;
  }
}

SystemResult LookUp(const PathChar* path) {
  if (Interrupts()) return SystemResult::kInterrupted;
  const std::filesystem::path file = FileOf(path);
  Log({Call::kLookup, file});
  if (Strikes(Call::kLookup, file) != nullptr) return SystemResult::kMissing;
  return System().lookup(path);
}

SystemResult Open(const PathChar* path, std::int64_t identity_from, OpenFile* opened) {
  if (Interrupts()) return SystemResult::kInterrupted;
  State& state = TheState();
  const std::filesystem::path file = FileOf(path);
  Log({Call::kOpen, file});
  const SystemResult result = System().open(path, identity_from, opened);
  if (result == SystemResult::kDone) {
    state.open_file = file;
    state.position = 0;
    ++state.record.open_files;
  }
  return result;
}

SystemResult NamesFile(const PathChar* path, const OpenFile& opened, PathCheck check) {
  if (Interrupts()) return SystemResult::kInterrupted;
  const std::filesystem::path file = FileOf(path);
  Log({Call::kNamesFile, file, 0, TheState().position});
  if (Strikes(Call::kNamesFile, file) != nullptr) return SystemResult::kMissing;
  return System().names_file(path, opened, check);
}

SystemResult Read(const OpenFile& opened, std::int64_t offset, std::uint8_t* buffer,
                  std::size_t size, std::size_t* got) {
  State& state = TheState();
  if (Interrupts()) return SystemResult::kInterrupted;
#if !defined(_WIN32)
  state.record.read_flags.push_back(::fcntl(static_cast<int>(opened.handle), F_GETFL));
#endif
  const int read_index = state.calls[{state.open_file, Call::kRead}];
  if (state.before_read) state.before_read(state.open_file, read_index);
  Event event{Call::kRead, state.open_file, size, offset};
  SystemResult result = SystemResult::kDone;
  const Fault* fault = Strikes(Call::kRead, state.open_file);
  if (offset != state.position) {
    // Reads come in order (platform.h): one from anywhere but where the last ended fails, as
    // it would read other bytes on Windows, which reads at the handle's position.
    result = SystemResult::kFailed;
  } else if (fault != nullptr && fault->read == ReadFault::kEnds) {
    *got = 0;
  } else if (fault != nullptr && fault->read == ReadFault::kFails) {
    result = SystemResult::kFailed;
  } else {
    const bool short_read = fault != nullptr && size > 1;
    result = System().read(opened, offset, buffer, short_read ? size / 2 : size, got);
  }
  if (result == SystemResult::kDone) {
    event.got = *got;
    state.position += static_cast<std::int64_t>(*got);
  }
  Log(event);
  return result;
}

void Close(const OpenFile& opened) {
  State& state = TheState();
  Log({Call::kClose, state.open_file});
  --state.record.open_files;
  System().close(opened);
}

std::uint8_t* Allocate(std::size_t size) {
  State& state = TheState();
  Log({Call::kAllocate, state.open_file, size});
  if (Strikes(Call::kAllocate, state.open_file) != nullptr) return nullptr;
  std::uint8_t* buffer = System().allocate(size);
  if (buffer != nullptr) Acquired(buffer);
  return buffer;
}

void Free(std::uint8_t* buffer) {
  Log({Call::kFree, TheState().open_file});
  --TheState().record.live_buffers;
  System().free(buffer);
}

std::uint8_t* Map(std::size_t size) {
  State& state = TheState();
  Log({Call::kMap, state.open_file, size});
  if (Strikes(Call::kAllocate, state.open_file) != nullptr) return nullptr;
  std::uint8_t* buffer = System().map(size);
  if (buffer != nullptr) Acquired(buffer);
  return buffer;
}

void Unmap(std::uint8_t* buffer, std::size_t size) {
  Log({Call::kUnmap, TheState().open_file, size});
  --TheState().record.live_buffers;
  System().unmap(buffer, size);
}

// The recording entries, and the system's own cancellation hold, which records nothing.
Platform MakeFake() {
  return {
      .lookup = LookUp,
      // The lookup before the open, as on Windows: the record follows one open file at a time.
      .open_is_lookup = false,
      .open = Open,
      .open_both = nullptr,
      .names_file = NamesFile,
      .read = Read,
      .close = Close,
      .allocate = Allocate,
      .free = Free,
      .map = Map,
      .unmap = Unmap,
      .hold_cancellation = kSystemPlatform.hold_cancellation,
      .restore_cancellation = kSystemPlatform.restore_cancellation,
  };
}

}  // namespace

void Arm(std::vector<Fault> faults, int interruptions) {
  State& state = TheState();
  state = State{};
  state.faults = std::move(faults);
  state.interruptions = interruptions;
}

void BeforeRead(std::function<void(const std::filesystem::path&, int)> hook) {
  TheState().before_read = std::move(hook);
}

const Record& Recorded() { return TheState().record; }

const Platform& ThePlatform() {
  static const Platform fake = MakeFake();
  return fake;
}

std::vector<Event> EventsOf(Call call) {
  std::vector<Event> events;
  for (const Event& event : Recorded().events) {
    if (event.call == call) events.push_back(event);
  }
  return events;
}

}  // namespace filecrc::testing::fake
