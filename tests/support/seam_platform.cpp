#include "seam_platform.h"

#include <map>

#include "native_platform.h"
#include "platform.h"

namespace filecrc::testing::seam {
namespace {

struct State {
  std::vector<Fault> faults;
  std::function<void(const std::filesystem::path&, int)> before_read;
  Record record;
  std::filesystem::path open_file;             // the file being read; one at a time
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

void Log(const std::string& line) { TheState().record.log.push_back(line); }

}  // namespace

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
    if (line.compare(0, kind.size() + 1, kind + " ") == 0) {
      entries.push_back(line.substr(kind.size() + 1));
    }
  }
  return entries;
}

}  // namespace filecrc::testing::seam

namespace filecrc::platform {

using testing::seam::Call;
using testing::seam::TheState;

bool FileExists(const PathChar* path) {
  const auto file = testing::seam::FileOf(path);
  testing::seam::Log("exists " + file.filename().string());
  if (testing::seam::Strikes(Call::kFileExists, file)) return false;
  return native_platform::FileExists(path);
}

File* OpenForReading(const PathChar* path) {
  const auto file = testing::seam::FileOf(path);
  testing::seam::Log("open " + file.filename().string());
  auto* opened = reinterpret_cast<File*>(native_platform::OpenForReading(path));
  if (opened != nullptr) {
    TheState().open_file = file;
    ++TheState().record.open_files;
  }
  return opened;
}

bool SeekToEnd(File* file) {
  return native_platform::SeekToEnd(reinterpret_cast<native_platform::File*>(file));
}

bool SeekTo(File* file, std::int64_t offset) {
  return native_platform::SeekTo(reinterpret_cast<native_platform::File*>(file), offset);
}

std::int64_t Tell(File* file) {
  return native_platform::Tell(reinterpret_cast<native_platform::File*>(file));
}

std::size_t Read(File* file, std::uint8_t* buffer, std::size_t size) {
  auto& state = TheState();
  testing::seam::Log("read " + std::to_string(size));
  const int read_index = state.calls[{state.open_file, Call::kRead}];
  if (state.before_read) state.before_read(state.open_file, read_index);
  const bool shrinks = testing::seam::Strikes(Call::kRead, state.open_file) && size > 0;
  return native_platform::Read(reinterpret_cast<native_platform::File*>(file), buffer,
                               shrinks ? size - 1 : size);
}

void Close(File* file) {
  testing::seam::Log("close");
  --TheState().record.open_files;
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

}  // namespace filecrc::platform
