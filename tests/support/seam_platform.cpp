// SPDX-License-Identifier: MIT
#include "seam_platform.h"

#include <cerrno>
#include <map>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "native_platform.h"
#include "platform.h"

namespace filecrc::testing::seam {
namespace {

struct State {
  std::vector<Fault> faults;
  std::function<void(const std::filesystem::path&, int)> before_read;
  Record record;
  std::filesystem::path open_file;             // the file being read; one at a time
  bool file_open = false;                      // between its open and its close
  std::map<std::pair<std::filesystem::path, Call>, int> calls;  // per file and kind
};

State& TheState() {
  static State state;
  return state;
}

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

void Log(const std::string& line) {
  std::vector<std::string>& log = TheState().record.log;
  if (!log.empty()) {
    std::string& last = log.back();
    if (last == line) {
      last += " x2";
      return;
    }
    const std::string run = line + " x";
    if (last.compare(0, run.size(), run) == 0) {
      last = run + std::to_string(std::stoi(last.substr(run.size())) + 1);
      return;
    }
  }
  log.push_back(line);
}

}  // namespace

#if !defined(_WIN32)
// The system's read, as the library's code, linked into this program, calls it (under the name
// the C library's headers give it; the program's own definition comes before the C library's).
// Reads of the open file are recorded and may be interrupted; every other read, and every read
// itself, goes to the kernel unchanged.
extern "C" ssize_t SeamSystemRead(int fd, void* buffer, size_t size) __asm__("read");
extern "C" ssize_t SeamSystemRead(int fd, void* buffer, size_t size) {
  State& state = TheState();
  if (state.file_open) {
    state.record.read_flags.push_back(::fcntl(fd, F_GETFL));
    if (Strikes(Call::kReadInterrupted, state.open_file)) {
      errno = EINTR;
      return -1;
    }
  }
  return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, size));
}
#endif

void Arm(std::vector<Fault> faults) {
  State& state = TheState();
  state = State{};
  state.faults = std::move(faults);
}

void BeforeRead(std::function<void(const std::filesystem::path&, int)> hook) {
  TheState().before_read = std::move(hook);
}

const Record& Recorded() { return TheState().record; }

std::vector<std::string> Entries(const std::string& kind) {
  std::vector<std::string> entries;
  for (const std::string& line : Recorded().log) {
    if (line.compare(0, kind.size() + 1, kind + " ") != 0) continue;
    std::string entry = line.substr(kind.size() + 1);
    int count = 1;
    const std::size_t run = entry.rfind(" x");
    if (run != std::string::npos) {
      count = std::stoi(entry.substr(run + 2));
      entry.resize(run);
    }
    entries.insert(entries.end(), static_cast<std::size_t>(count), entry);
  }
  return entries;
}

}  // namespace filecrc::testing::seam

namespace filecrc::platform {

using testing::seam::Call;
using testing::seam::TheState;

Existence FileExists(const PathChar* path) {
  const auto file = testing::seam::FileOf(path);
  testing::seam::Log("exists " + file.filename().string());
  if (testing::seam::Strikes(Call::kFileExists, file)) return Existence::kMissing;
  return native_platform::FileExists(path);
}

File* OpenForReading(const PathChar* path, std::int64_t* size) {
  const auto file = testing::seam::FileOf(path);
  testing::seam::Log("open " + file.filename().string());
  auto* opened = reinterpret_cast<File*>(native_platform::OpenForReading(path, size));
  if (opened != nullptr) {
    TheState().open_file = file;
    TheState().file_open = true;
    ++TheState().record.open_files;
  }
  return opened;
}

bool PathNamesFile(const PathChar* path, File* file) {
  const auto name = testing::seam::FileOf(path);
  testing::seam::Log("names " + name.filename().string());
  if (testing::seam::Strikes(Call::kPathNamesFile, name)) return false;
  return native_platform::PathNamesFile(path, reinterpret_cast<native_platform::File*>(file));
}

std::ptrdiff_t Read(File* file, std::uint8_t* buffer, std::size_t size) {
  auto& state = TheState();
  testing::seam::Log("read " + std::to_string(size));
  const int read_index = state.calls[{state.open_file, Call::kRead}];
  if (state.before_read) state.before_read(state.open_file, read_index);
  if (testing::seam::Strikes(Call::kRead, state.open_file)) return 0;
  // These count the same reads as kRead.
  state.calls[{state.open_file, Call::kReadFails}] = read_index;
  if (testing::seam::Strikes(Call::kReadFails, state.open_file)) {
    errno = EIO;
    return -1;
  }
  state.calls[{state.open_file, Call::kShortRead}] = read_index;
  if (testing::seam::Strikes(Call::kShortRead, state.open_file) && size > 1) size /= 2;
  return native_platform::Read(reinterpret_cast<native_platform::File*>(file), buffer, size);
}

void Close(File* file) {
  testing::seam::Log("close");
  --TheState().record.open_files;
  TheState().file_open = false;
  native_platform::Close(reinterpret_cast<native_platform::File*>(file));
}

bool AllocateBuffer(std::size_t size, std::uint8_t** buffer) {
  auto& record = TheState().record;
  testing::seam::Log("alloc " + std::to_string(size));
  if (testing::seam::Strikes(Call::kAllocate, TheState().open_file)) return false;
  if (!native_platform::AllocateBuffer(size, buffer)) return false;
  if (reinterpret_cast<std::uintptr_t>(*buffer) % 4096 != 0) ++record.buffers_not_page_aligned;
  if (++record.live_buffers > record.most_live_buffers) record.most_live_buffers = record.live_buffers;
  return true;
}

void FreeBuffer(std::uint8_t* buffer) {
  testing::seam::Log("free");
  --TheState().record.live_buffers;
  native_platform::FreeBuffer(buffer);
}

Cancellation HoldCancellation() { return native_platform::HoldCancellation(); }
void RestoreCancellation(Cancellation caller) { native_platform::RestoreCancellation(caller); }

}  // namespace filecrc::platform
