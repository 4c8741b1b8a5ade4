// SPDX-License-Identifier: MIT
// Under Wine, through the loaded DLL: a Linux process, which no Windows share mode stops, renames
// another file over a path, or the path's directory away, while the DLL reads the file in
// chunks, and the call gives CRC_MISSING, although the file put there has the same content. The rename is made by /bin/mv, started from
// inside the DLL's own read request of the chosen chunk (its import of ReadFile swapped for a
// hook), and the hook waits until the rename is done: no race decides the outcome. The check
// before the next chunk already sees it: no read of the file reaches that chunk.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "file_crc.h"
#include "import_swap_win32.h"
#include "library_under_test.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

// Wine's own export: the Unix name of a Windows path, on the process heap.
using UnixFileName = char*(CDECL*)(LPCWSTR);

UnixFileName WineUnixFileName() {
  return reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::wstring UnixName(const fs::path& path) {
  char* name = WineUnixFileName()(path.wstring().c_str());
  if (name == nullptr) return L"";
  const std::wstring wide(name, name + std::strlen(name));
  ::HeapFree(::GetProcessHeap(), 0, name);
  return wide;
}

// A sparse file of the given size whose bytes are all zero.
void MakeSparse(const fs::path& path, std::int64_t size) {
  const HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
  DWORD returned = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = size;
  EXPECT_TRUE(::SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
  EXPECT_TRUE(::SetEndOfFile(file));
  ::CloseHandle(file);
}

bool SameFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& wanted) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(file, &info) &&
         info.dwVolumeSerialNumber == wanted.dwVolumeSerialNumber &&
         info.nFileIndexHigh == wanted.nFileIndexHigh && info.nFileIndexLow == wanted.nFileIndexLow;
}

// Runs /bin/mv -f from to, and waits until from is gone, which rename(2) makes so at the moment
// to names the moved file. Wine starts a Unix program through CreateProcessW but gives no handle
// to wait on, so the effect is waited for.
bool UnixMove(const fs::path& from, const fs::path& to) {
  std::wstring command = L"/bin/mv -f \"" + UnixName(from) + L"\" \"" + UnixName(to) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
  if (process.hThread != nullptr) ::CloseHandle(process.hThread);
  for (int waited_ms = 0; waited_ms < 60000; waited_ms += 10) {
    if (::GetFileAttributesW(from.wstring().c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(10);
  }
  return false;
}

// While it lives, the module's first read request at or past a given offset of one file first
// runs an action (which replaces the file by a Linux process).
class ActAtRead {
 public:
  ActAtRead(HMODULE module, const fs::path& file, std::int64_t offset, std::function<bool()> act)
      : swap_(module, "ReadFile", reinterpret_cast<const void*>(&Read)),
        offset_(offset),
        act_(std::move(act)) {
    const HANDLE handle = ::CreateFileW(file.wstring().c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &file_));
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    real_read_ = swap_.original<decltype(&::ReadFile)>();
    active_ = this;
  }
  ~ActAtRead() { active_ = nullptr; }
  ActAtRead(const ActAtRead&) = delete;
  ActAtRead& operator=(const ActAtRead&) = delete;

  bool swapped() const { return swap_.swapped(); }
  bool acted() const { return acted_; }
  // The furthest position of the file that a read request started at after the action.
  std::int64_t furthest_after() const { return furthest_after_; }

 private:
  static BOOL WINAPI Read(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got,
                          LPOVERLAPPED overlapped) {
    ActAtRead* self = active_;
    LARGE_INTEGER position{};
    if (self != nullptr && SameFile(file, self->file_) &&
        ::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) &&
        position.QuadPart >= self->offset_) {
      if (self->acted_) {
        self->furthest_after_ = position.QuadPart;
      } else {
        self->acted_ = true;
        EXPECT_TRUE(self->act_()) << "the file was not replaced";
      }
    }
    return real_read_(file, buffer, size, got, overlapped);
  }

  static inline decltype(&::ReadFile) real_read_ = nullptr;
  static inline ActAtRead* active_ = nullptr;
  ImportSwap swap_;
  BY_HANDLE_FILE_INFORMATION file_{};
  std::int64_t offset_;
  std::function<bool()> act_;
  bool acted_ = false;
  std::int64_t furthest_after_ = -1;
};

// Three chunks, the last of one byte; every file here has this size and only zeros.
constexpr std::int64_t kSize = 2 * kCrcChunkSize + 1;

class ReplacedDuringRead : public ::testing::TestWithParam<LoadedEntry> {
 protected:
  void SetUp() override {
    if (WineUnixFileName() == nullptr) GTEST_SKIP() << "not under Wine: no Linux process";
  }
  std::int32_t Check(const fs::path& first, const fs::path& second) const {
    return GetParam().function(first.wstring().c_str(), second.wstring().c_str());
  }

  ScratchDir dir_;
};


TEST_P(ReplacedDuringRead, LinuxRenameOverThePathGivesMissing) {
  const fs::path directory = dir_ / "directory";
  const fs::path victim = directory / "victim.bin";
  const fs::path other = dir_ / "other.bin";
  const fs::path replacement = dir_ / "replacement.bin";
  // The file moved over the path, or its directory moved away and another put in its place with
  // a file of the same name.
  auto file_replaced = [&] { return UnixMove(replacement, victim); };
  auto directory_replaced = [&] {
    if (!UnixMove(directory, dir_ / "directory-before")) return false;
    fs::create_directory(directory);
    MakeSparse(victim, kSize);
    return true;
  };
  const struct {
    const char* what;
    bool victim_first;
    std::int64_t offset;  // the victim's first read at or past it replaces it
    std::function<bool()> replace;
  } cases[] = {
      {"during the first chunk", true, 0, file_replaced},
      {"during the second chunk", true, kCrcChunkSize + 1, file_replaced},
      {"during the last chunk, which no chunk follows", true, 2 * kCrcChunkSize, file_replaced},
      {"the second file, during its first chunk", false, 0, file_replaced},
      {"its directory, during the first chunk", true, 0, directory_replaced},
  };
  MakeSparse(other, kSize);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "directory-before");
    fs::create_directories(directory);
    MakeSparse(victim, kSize);
    MakeSparse(replacement, kSize);
    ActAtRead replace(ImportSwap::ModuleOf(GetParam().function), victim, c.offset, c.replace);
    ASSERT_TRUE(replace.swapped()) << "the library imports no ReadFile";
    EXPECT_EQ(c.victim_first ? Check(victim, other) : Check(other, victim), CRC_MISSING);
    EXPECT_TRUE(replace.acted()) << "no read reached the offset";
    const std::int64_t next_chunk = (c.offset / kCrcChunkSize + 1) * kCrcChunkSize;
    if (next_chunk < kSize) {
      EXPECT_LT(replace.furthest_after(), next_chunk) << "a chunk after the replacement was read";
    }
  }
  // Left alone, the same files are equal.
  MakeSparse(victim, kSize);
  EXPECT_EQ(Check(victim, other), CRC_SAME);
}

INSTANTIATE_TEST_SUITE_P(Loaded, ReplacedDuringRead, ::testing::ValuesIn(LoadedEntries()),
                         [](const auto& info) { return info.param.how; });

}  // namespace
}  // namespace filecrc::testing
