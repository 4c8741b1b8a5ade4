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

// Counts the call and tells whether a fault strikes it.
bool Strikes(Call call, const std::filesystem::path& file) {
  State& state = TheState();
  const int occurrence = state.calls[{file, call}]++;
  for (const Fault& fault : state.faults) {
    if (fault.call == call && fault.file == file && fault.occurrence == occurrence) return true;
  }
  return false;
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
  Log({Event::kLookup, file});
  if (Strikes(Call::kLookup, file)) return SystemResult::kMissing;
  return System().lookup(path);
}

SystemResult Open(const PathChar* path, OpenFile* opened) {
  if (Interrupts()) return SystemResult::kInterrupted;
  State& state = TheState();
  const std::filesystem::path file = FileOf(path);
  Log({Event::kOpen, file});
  const SystemResult result = System().open(path, opened);
  if (result == SystemResult::kDone) {
    state.open_file = file;
    state.position = 0;
    ++state.record.open_files;
  }
  return result;
}

SystemResult NamesFile(const PathChar* path, const OpenFile& opened) {
  if (Interrupts()) return SystemResult::kInterrupted;
  const std::filesystem::path file = FileOf(path);
  Log({Event::kNamesFile, file, 0, TheState().position});
  if (Strikes(Call::kNamesFile, file)) return SystemResult::kMissing;
  return System().names_file(path, opened);
}

SystemResult Read(const OpenFile& opened, std::uint8_t* buffer, std::size_t size,
                  std::size_t* got) {
  State& state = TheState();
  if (Interrupts()) return SystemResult::kInterrupted;
#if !defined(_WIN32)
  state.record.read_flags.push_back(::fcntl(static_cast<int>(opened.handle), F_GETFL));
#endif
  const int read_index = state.calls[{state.open_file, Call::kRead}];
  if (state.before_read) state.before_read(state.open_file, read_index);
  Event event{Event::kRead, state.open_file, size, state.position};
  SystemResult result = SystemResult::kDone;
  // The three read faults count the same reads.
  state.calls[{state.open_file, Call::kReadFails}] = read_index;
  state.calls[{state.open_file, Call::kShortRead}] = read_index;
  if (Strikes(Call::kRead, state.open_file)) {
    *got = 0;
  } else if (Strikes(Call::kReadFails, state.open_file)) {
    result = SystemResult::kFailed;
  } else {
    const bool short_read = Strikes(Call::kShortRead, state.open_file) && size > 1;
    result = System().read(opened, buffer, short_read ? size / 2 : size, got);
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
  Log({Event::kClose, state.open_file});
  --state.record.open_files;
  System().close(opened);
}

std::uint8_t* Allocate(std::size_t size) {
  State& state = TheState();
  Log({Event::kAllocate, state.open_file, size});
  if (Strikes(Call::kAllocate, state.open_file)) return nullptr;
  std::uint8_t* buffer = System().allocate(size);
  if (buffer != nullptr) Acquired(buffer);
  return buffer;
}

void Free(std::uint8_t* buffer) {
  Log({Event::kFree, TheState().open_file});
  --TheState().record.live_buffers;
  System().free(buffer);
}

std::uint8_t* Map(std::size_t size) {
  State& state = TheState();
  Log({Event::kMap, state.open_file, size});
  if (Strikes(Call::kAllocate, state.open_file)) return nullptr;
  std::uint8_t* buffer = System().map(size);
  if (buffer != nullptr) Acquired(buffer);
  return buffer;
}

void Unmap(std::uint8_t* buffer, std::size_t size) {
  Log({Event::kUnmap, TheState().open_file, size});
  --TheState().record.live_buffers;
  System().unmap(buffer, size);
}

// The system's table with the recorded entries replaced: an entry this file does not name
// (the cancellation hold) is the system's own.
Platform MakeFake() {
  Platform fake = kSystemPlatform;
  fake.lookup = LookUp;
  fake.open = Open;
  fake.names_file = NamesFile;
  fake.read = Read;
  fake.close = Close;
  fake.allocate = Allocate;
  fake.free = Free;
  fake.map = Map;
  fake.unmap = Unmap;
  return fake;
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

std::vector<Event> EventsOf(Event::Kind kind) {
  std::vector<Event> events;
  for (const Event& event : Recorded().events) {
    if (event.kind == kind) events.push_back(event);
  }
  return events;
}

}  // namespace filecrc::testing::fake
