// SPDX-License-Identifier: MIT
// What only Windows has: wildcards in the existence test, share modes, devices, \\?\ paths, the
// calling convention of the export.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check_file_crc.h"
#include "cpu_oracle.h"
#include "crc32.h"
#include "crc_forcing.h"
#include "file_crc.h"
#include "import_swap_win32.h"
#include "link_target_win32.h"
#include "library_under_test.h"
#include "reference_crc.h"
#include "fake_platform.h"
#include "reparse_data_win32.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

// An open handle that closes itself.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

Handle Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return Handle(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

void WriteWithHandle(const std::wstring& path, const Bytes& bytes) {
  Handle file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_TRUE(file.valid()) << "error " << ::GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
  ASSERT_EQ(written, bytes.size());
}

class Win32Test : public ::testing::TestWithParam<LoadedEntry> {
 protected:
  Win32Test() {
    a_ = dir_.Write("a.bin", PatternBytes(1000, 1));
    dir_.Write("a-copy.bin", PatternBytes(1000, 1));
    dir_.Write("b.bin", PatternBytes(1000, 2));
  }
  void SetUp() override {
    const std::string why = WhyThisMaskedRunIsSkipped();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  std::int32_t Check(const std::wstring& first, const std::wstring& second) const {
    return GetParam().function(first.c_str(), second.c_str());
  }
  std::wstring operator[](const std::string& name) const {
    return ToPathString(dir_ / PathFromUtf8(name));
  }

  ScratchDir dir_;
  fs::path a_;
};

// A pattern that matches an entry passes the existence test, as a directory does, and cannot be
// opened as a file.
TEST_P(Win32Test, WildcardsPassTheExistenceTestOnlyWhenTheyMatch) {
  const struct {
    const char* first;
    const char* second;
    std::int32_t expected;
  } cases[] = {
      {"a.b?n", "a-copy.bin", CRC_MISSING},
      {"a.bin", "a*.bin", CRC_MISSING},
      {"*", "*", CRC_MISSING},
      {"nothing*.bin", "a.bin", CRC_MISSING},
      {"a.bin", "nothing?.bin", CRC_SECOND_MISSING},
      {"a*.bin", "nothing?.bin", CRC_SECOND_MISSING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    EXPECT_EQ(Check((*this)[c.first], (*this)[c.second]), c.expected);
  }
}

// The directory search finds no entry for a name that ends in a backslash or for a drive root,
// and says "not found": such a path counts as missing, and as the second path it gives -3.
TEST_P(Win32Test, TrailingBackslashAndDriveRootAreMissing) {
  const std::wstring directory = ToPathString(dir_.root()) + L"\\";
  const struct {
    std::wstring path;
    const char* what;
  } cases[] = {{directory, "a directory's name with a backslash"}, {L"C:\\", "a drive root"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check(c.path, (*this)["a.bin"]), CRC_MISSING);
    EXPECT_EQ(Check((*this)["a.bin"], c.path), CRC_SECOND_MISSING);
  }
}

// A path through a regular file names nothing, as on Linux (ENOTDIR): as the second path it
// gives -3, though the search fails on it otherwise than with "not found" (Windows: "the
// directory name is invalid", Wine: "invalid name").
TEST_P(Win32Test, PathThroughAFileIsMissing) {
  for (const char* name : {"a.bin\\x", "a.bin\\x\\y"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Check((*this)[name], (*this)["a.bin"]), CRC_MISSING);
    EXPECT_EQ(Check((*this)["a.bin"], (*this)[name]), CRC_SECOND_MISSING);
  }
}

// A drive letter alone names the drive's current directory: like any directory it passes the
// existence test and cannot be read, -2 as either path; when that directory is the drive's
// root, it counts as missing, as C:\ does.
TEST_P(Win32Test, DriveLetterAloneIsItsCurrentDirectory) {
  const std::wstring directory = fs::absolute(dir_.root()).make_preferred().wstring();
  ASSERT_EQ(directory[1], L':') << "the scratch directory is on no drive letter";
  const std::wstring drive = directory.substr(0, 2);
  const std::wstring a = (*this)["a.bin"];
  std::wstring caller(::GetCurrentDirectoryW(0, nullptr), L'\0');
  caller.resize(::GetCurrentDirectoryW(static_cast<DWORD>(caller.size()), caller.data()));

  ASSERT_TRUE(::SetCurrentDirectoryW(directory.c_str()));
  EXPECT_EQ(Check(drive, a), CRC_MISSING);
  EXPECT_EQ(Check(a, drive), CRC_MISSING);
  ASSERT_TRUE(::SetCurrentDirectoryW((drive + L"\\").c_str()));
  EXPECT_EQ(Check(drive, a), CRC_MISSING);
  EXPECT_EQ(Check(a, drive), CRC_SECOND_MISSING);
  EXPECT_TRUE(::SetCurrentDirectoryW(caller.c_str()));
}

// The library opens for reading and grants read and write sharing, not delete sharing: it
// coexists with any opener that grants read and whose own access it shares.
TEST_P(Win32Test, AnotherOpenerDecidesByItsShareMode) {
  const struct {
    const char* what;
    DWORD access;
    DWORD share;
    std::int32_t expected;
  } cases[] = {
      {"reader granting nothing", GENERIC_READ, 0, CRC_MISSING},
      {"writer granting nothing", GENERIC_READ | GENERIC_WRITE, 0, CRC_MISSING},
      {"writer granting write only", GENERIC_WRITE, FILE_SHARE_WRITE, CRC_MISSING},
      {"reader granting read", GENERIC_READ, FILE_SHARE_READ, CRC_SAME},
      {"writer granting read", GENERIC_WRITE, FILE_SHARE_READ, CRC_SAME},
      {"writer granting read and write", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, CRC_SAME},
      {"deleter granting everything", DELETE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CRC_MISSING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handle held = Open((*this)["a.bin"], c.access, c.share);
    ASSERT_TRUE(held.valid()) << "error " << ::GetLastError();
    EXPECT_EQ(Check((*this)["a.bin"], (*this)["a-copy.bin"]), c.expected);
    EXPECT_EQ(Check((*this)["a-copy.bin"], (*this)["a.bin"]), c.expected);
  }
}

// Devices and pipes, as a host names them, through the export: never read, CRC_MISSING. A name
// the directory search finds (NUL, CON) cannot be opened as a file; one it fails on otherwise
// than with "not found" (\\.\ names, a pipe) may name something, and could not be read.
TEST_P(Win32Test, DevicesAndPipesAreNotRead) {
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\filecrc-test-" + std::to_wstring(::GetCurrentProcessId());
  const Handle pipe(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(pipe.valid()) << "error " << ::GetLastError();
  const std::wstring a = (*this)["a.bin"];
  const struct {
    std::wstring first;
    std::wstring second;
    std::int32_t expected;
  } cases[] = {
      {a, L"NUL", CRC_MISSING},
      {L"NUL", a, CRC_MISSING},
      {a, L"CON", CRC_MISSING},
      {a, L"CONIN$", CRC_MISSING},
      {a, L"\\\\.\\NUL", CRC_MISSING},
      {L"\\\\.\\NUL", a, CRC_MISSING},
      {a, pipe_name, CRC_MISSING},
      {pipe_name, a, CRC_MISSING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.first + L" " + c.second).string());
    EXPECT_EQ(Check(c.first, c.second), c.expected);
  }
}

// Files are read through the system's handles, not the C runtime's streams: a host holding
// every stream the runtime it shares with the DLL offers still gets answers.
TEST_P(Win32Test, HostHoldingEveryRuntimeStreamGetsAnswers) {
  std::vector<std::FILE*> held;
  for (std::FILE* stream; (stream = ::_wfopen((*this)["b.bin"].c_str(), L"rb")) != nullptr;) {
    held.push_back(stream);
    if (held.size() > 100000) break;
  }
  EXPECT_GT(held.size(), 100u);
  EXPECT_EQ(Check((*this)["a.bin"], (*this)["a-copy.bin"]), CRC_SAME);
  EXPECT_EQ(Check((*this)["a.bin"], (*this)["b.bin"]), CRC_DIFFERENT);
  for (std::FILE* stream : held) std::fclose(stream);
}

// Long paths in the \\?\ form, through directories with names outside any ANSI code page.
TEST_P(Win32Test, LongPathsInTheExtendedForm) {
  std::wstring directory = L"\\\\?\\" + fs::absolute(dir_.root()).make_preferred().wstring();
  std::vector<std::wstring> made;
  while (directory.size() <= 300) {
    directory += L"\\Ордер-文件-\U0001F600-0123456789-0123456789-0123456789";
    ASSERT_TRUE(::CreateDirectoryW(directory.c_str(), nullptr)) << "error " << ::GetLastError();
    made.push_back(directory);
  }
  const std::wstring same = directory + L"\\a.bin";
  const std::wstring other = directory + L"\\b.bin";
  WriteWithHandle(same, PatternBytes(1000, 1));
  WriteWithHandle(other, PatternBytes(1000, 2));
  ASSERT_GT(same.size(), std::size_t{MAX_PATH});

  EXPECT_EQ(Check(same, (*this)["a.bin"]), CRC_SAME);
  EXPECT_EQ(Check((*this)["a.bin"], same), CRC_SAME);
  EXPECT_EQ(Check(same, other), CRC_DIFFERENT);
  EXPECT_EQ(Check(directory + L"\\missing.bin", same), CRC_MISSING);
  EXPECT_EQ(Check(same, directory + L"\\missing.bin"), CRC_SECOND_MISSING);
  EXPECT_EQ(Check(same, directory), CRC_MISSING);

  ::DeleteFileW(same.c_str());
  ::DeleteFileW(other.c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::RemoveDirectoryW(it->c_str());
}

// A sparse file past 4 GiB with one byte set beyond 4 GiB, against a sparse file of the same
// size whose last four bytes force the CRC-32 the first must have: equal only if every offset
// and size is carried in 64 bits.
TEST_P(Win32Test, SparseFileOverFourGiB) {
  const std::uint64_t size = (std::uint64_t{1} << 32) + 4096 + 17;
  auto make_sparse = [&](const std::wstring& path, std::uint64_t at, const std::uint8_t* bytes,
                         DWORD count) {
    Handle file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file.valid());
    DWORD returned = 0;
    ASSERT_TRUE(::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                                  &returned, nullptr));
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(size);
    ASSERT_TRUE(::SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file.get()));
    offset.QuadPart = static_cast<LONGLONG>(at);
    ASSERT_TRUE(::SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes, count, &written, nullptr));
  };
  const std::uint64_t marked = (std::uint64_t{1} << 32) + 100;
  const std::uint8_t mark = 0x5A;
  const std::wstring sparse = (*this)["sparse.bin"];
  make_sparse(sparse, marked, &mark, 1);
  std::uint32_t reg = FeedZeros(Crc32Start(), marked);
  reg = Crc32UpdateBytewise(reg, &mark, 1);
  reg = FeedZeros(reg, size - marked - 1);
  const auto forcing = ForcingBytes(FeedZeros(Crc32Start(), size - 4), Crc32Finish(reg));
  const std::wstring forced = (*this)["forced.bin"];
  make_sparse(forced, size - 4, forcing.data(), 4);

  EXPECT_EQ(Check(sparse, forced), CRC_SAME);
}

// cdecl: the caller pops the two arguments, and the callee runs from a stack aligned to any
// multiple of 4, as 32-bit Windows callers promise no more.
#if defined(__i386__)
struct CallFrame {
  CheckFileCrcFunction function;   // 0
  const wchar_t* first;            // 4
  const wchar_t* second;           // 8
  std::uint32_t misalignment;      // 12: bytes below a 16-byte boundary before the arguments
  std::uintptr_t before_push = 0;  // 16
  std::uintptr_t after_call = 0;   // 20
};

std::int32_t CallFromMisalignedStack(CallFrame* frame) {
  std::int32_t result;
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub 12(%%edi), %%esp\n\t"
      "mov %%esp, 16(%%edi)\n\t"
      "pushl 8(%%edi)\n\t"
      "pushl 4(%%edi)\n\t"
      "call *(%%edi)\n\t"
      "mov %%esp, 20(%%edi)\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(result)
      : "D"(frame)
      : "esi", "ecx", "edx", "memory", "cc");
  return result;
}

TEST_P(Win32Test, CallerPopsTheArgumentsAndAnyStackAlignmentWorks) {
  // Large enough to run the widest kernel the CPU has.
  const std::wstring big = ToPathString(dir_.Write("big.bin", PatternBytes(1 << 20, 4)));
  const std::wstring big_copy = ToPathString(dir_.Write("big-copy.bin", PatternBytes(1 << 20, 4)));
  for (const std::uint32_t misalignment : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(misalignment);
    CallFrame frame{GetParam().function, big.c_str(), big_copy.c_str(), misalignment};
    EXPECT_EQ(CallFromMisalignedStack(&frame), CRC_SAME);
    EXPECT_EQ(frame.before_push - frame.after_call, 8u) << "the callee popped its arguments";
  }
}
#endif

// Threads started after the library is loaded, each calling it: the load routine is called for
// every thread attach and detach, and calls share nothing.
TEST_P(Win32Test, CallsFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::int32_t> results(8, 0);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      results[i] = Check((*this)[i % 2 ? "a.bin" : "b.bin"], (*this)["a-copy.bin"]);
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i % 2 ? CRC_SAME : CRC_DIFFERENT) << "thread " << i;
  }
}

// Records the path and flags of every CreateFileW that one module makes, for as long as it
// lives, by swapping the module's import of CreateFileW for a recorder that forwards to it.
class CreateFileRecorder {
 public:
  struct Opened {
    std::wstring path;
    DWORD flags;
  };

  explicit CreateFileRecorder(HMODULE module)
      : swap_(module, "CreateFileW", reinterpret_cast<const void*>(&Record)) {
    real_create_file_ = swap_.original<decltype(&::CreateFileW)>();
    opened_ = &opens_;
  }
  ~CreateFileRecorder() { opened_ = nullptr; }
  CreateFileRecorder(const CreateFileRecorder&) = delete;
  CreateFileRecorder& operator=(const CreateFileRecorder&) = delete;

  // False when the module imports no CreateFileW: nothing would be recorded.
  bool swapped() const { return swap_.swapped(); }
  std::vector<Opened> TakeOpens() { return std::exchange(opens_, {}); }
  std::vector<std::wstring> Take() {
    std::vector<std::wstring> paths;
    for (const Opened& opened : TakeOpens()) paths.push_back(opened.path);
    return paths;
  }

 private:
  static HANDLE WINAPI Record(LPCWSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
    if (opened_ != nullptr) opened_->push_back({name == nullptr ? L"(null)" : name, flags});
    return real_create_file_(name, access, share, security, disposition, flags, model);
  }

  static inline decltype(&::CreateFileW) real_create_file_ = nullptr;
  static inline std::vector<Opened>* opened_ = nullptr;
  std::vector<Opened> opens_;
  ImportSwap swap_;
};

// Makes one file look, to one module's system calls, like a reparse point with the given data:
// its attributes gain FILE_ATTRIBUTE_REPARSE_POINT and its tag is the data's
// (GetFileInformationByHandleEx's FileAttributeTagInfo), and FSCTL_GET_REPARSE_POINT returns the
// data. Wine makes no reparse points of its own.
class SimulatedReparsePoint {
 public:
  SimulatedReparsePoint(HMODULE module, const std::wstring& path, std::vector<unsigned char> data)
      : information_(module, "GetFileInformationByHandleEx",
                     reinterpret_cast<const void*>(&Information)),
        control_(module, "DeviceIoControl", reinterpret_cast<const void*>(&Control)),
        data_(std::move(data)) {
    real_information_ = information_.original<decltype(&::GetFileInformationByHandleEx)>();
    real_control_ = control_.original<decltype(&::DeviceIoControl)>();
    const Handle file = Open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_TRUE(file.valid() && ::GetFileInformationByHandle(file.get(), &point_));
    active_ = this;
  }
  ~SimulatedReparsePoint() { active_ = nullptr; }
  SimulatedReparsePoint(const SimulatedReparsePoint&) = delete;
  SimulatedReparsePoint& operator=(const SimulatedReparsePoint&) = delete;

  bool swapped() const { return information_.swapped() && control_.swapped(); }

 private:
  static bool IsThePoint(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return active_ != nullptr && ::GetFileInformationByHandle(file, &info) &&
           info.dwVolumeSerialNumber == active_->point_.dwVolumeSerialNumber &&
           info.nFileIndexHigh == active_->point_.nFileIndexHigh &&
           info.nFileIndexLow == active_->point_.nFileIndexLow;
  }
  static BOOL WINAPI Information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID out,
                                 DWORD size) {
    if (!real_information_(file, kind, out, size)) return FALSE;
    if (kind == FileAttributeTagInfo && IsThePoint(file)) {
      auto* info = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(out);
      const std::vector<unsigned char>& data = active_->data_;
      info->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      info->ReparseTag = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16) |
                         static_cast<DWORD>(data[3]) << 24;
    }
    return TRUE;
  }
  static BOOL WINAPI Control(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                             DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped) {
    if (code != FSCTL_GET_REPARSE_POINT || !IsThePoint(device)) {
      return real_control_(device, code, in, in_size, out, out_size, returned, overlapped);
    }
    const std::vector<unsigned char>& data = active_->data_;
    if (out_size < data.size()) {
      ::SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    std::memcpy(out, data.data(), data.size());
    *returned = static_cast<DWORD>(data.size());
    return TRUE;
  }

  static inline decltype(&::GetFileInformationByHandleEx) real_information_ = nullptr;
  static inline decltype(&::DeviceIoControl) real_control_ = nullptr;
  static inline SimulatedReparsePoint* active_ = nullptr;
  ImportSwap information_;
  ImportSwap control_;
  std::vector<unsigned char> data_;
  BY_HANDLE_FILE_INFORMATION point_{};
};

// Makes one module's attribute query answer "a file" for every path whose last component is one
// of the given names, as Windows answers for a named pipe: under Wine the query fails for a pipe
// and so would stand, alone, between a link's target and the open of a pipe or a device.
class AttributesOfAFile {
 public:
  AttributesOfAFile(HMODULE module, std::vector<std::wstring> names)
      : swap_(module, "GetFileAttributesW", reinterpret_cast<const void*>(&Attributes)),
        names_(std::move(names)) {
    real_attributes_ = swap_.original<decltype(&::GetFileAttributesW)>();
    active_ = this;
  }
  ~AttributesOfAFile() { active_ = nullptr; }
  AttributesOfAFile(const AttributesOfAFile&) = delete;
  AttributesOfAFile& operator=(const AttributesOfAFile&) = delete;

  bool swapped() const { return swap_.swapped(); }

 private:
  static DWORD WINAPI Attributes(LPCWSTR path) {
    if (active_ != nullptr && path != nullptr) {
      const std::wstring text = path;
      const std::wstring last = text.substr(text.find_last_of(L"\\/") + 1);
      for (const std::wstring& name : active_->names_) {
        if (last == name) return FILE_ATTRIBUTE_NORMAL;
      }
    }
    return real_attributes_(path);
  }

  static inline decltype(&::GetFileAttributesW) real_attributes_ = nullptr;
  static inline AttributesOfAFile* active_ = nullptr;
  ImportSwap swap_;
  std::vector<std::wstring> names_;
};

// Makes every handle without read access that one module's GetFileInformationByHandle is asked
// about report another volume serial number: the files the path's checks open (with no access
// asked) then look like files of the same index on another volume, which the path reaches after
// a drive letter or junction has been pointed elsewhere.
class ChecksSeeAnotherVolume {
 public:
  explicit ChecksSeeAnotherVolume(HMODULE module)
      : swap_(module, "GetFileInformationByHandle", reinterpret_cast<const void*>(&Information)) {
    real_information_ = swap_.original<decltype(&::GetFileInformationByHandle)>();
  }
  ChecksSeeAnotherVolume(const ChecksSeeAnotherVolume&) = delete;
  ChecksSeeAnotherVolume& operator=(const ChecksSeeAnotherVolume&) = delete;

  bool swapped() const { return swap_.swapped(); }

 private:
  static BOOL WINAPI Information(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    if (!real_information_(file, info)) return FALSE;
    DWORD got = 0;
    char unused;
    if (!::ReadFile(file, &unused, 0, &got, nullptr)) info->dwVolumeSerialNumber ^= 1;
    return TRUE;
  }

  static inline decltype(&::GetFileInformationByHandle) real_information_ = nullptr;
  ImportSwap swap_;
};

// A file of one chunk or more is checked before each chunk by its index, and after the last by
// volume serial number and index: a file of the same index on another volume is another file.
TEST_P(Win32Test, SameIndexOnAnotherVolumeIsAnotherFile) {
  const std::wstring first = (*this)["first.bin"];
  const std::wstring second = (*this)["second.bin"];
  for (const std::wstring& path : {first, second}) {
    Handle file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    LARGE_INTEGER size;
    size.QuadPart = kCrcChunkSize + 1;
    ASSERT_TRUE(file.valid() && ::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) &&
                ::SetEndOfFile(file.get()));
  }
  EXPECT_EQ(Check(first, second), CRC_SAME);
  ChecksSeeAnotherVolume elsewhere(ImportSwap::ModuleOf(GetParam().function));
  ASSERT_TRUE(elsewhere.swapped()) << "the library imports no GetFileInformationByHandle";
  EXPECT_EQ(Check(first, second), CRC_MISSING);
}

// Reserved device names, in the current directory or in another, and Wine's Unix devices
// through Z:, are refused before any open: opening a device can act on it (Wine opens
// /dev/ttyS0 for COM1).
TEST_P(Win32Test, DevicesAreRefusedBeforeAnyOpen) {
  CreateFileRecorder recorder(ImportSwap::ModuleOf(GetParam().function));
  ASSERT_TRUE(recorder.swapped()) << "the library imports no CreateFileW";
  const std::wstring a = (*this)["a.bin"];
  std::vector<std::wstring> devices = {L"NUL", L"COM1", L"CON", L"CONIN$", L"LPT1",
                                       (*this)["NUL"], (*this)["COM1"]};
  if (::GetFileAttributesW(L"Z:\\dev") != INVALID_FILE_ATTRIBUTES) {  // Wine's view of /
    devices.insert(devices.end(), {L"Z:\\dev\\null", L"Z:\\dev\\zero", L"Z:\\dev\\ttyS0"});
  }
  for (const std::wstring& device : devices) {
    SCOPED_TRACE(fs::path(device).string());
    EXPECT_EQ(Check(a, device), CRC_MISSING);
    EXPECT_EQ(Check(device, a), CRC_MISSING);
    for (const std::wstring& opened : recorder.Take()) EXPECT_EQ(opened, a) << "a device opened";
  }
}

// Each open is of what the name itself is (FILE_FLAG_OPEN_REPARSE_POINT), never of what a
// reparse point there leads to. A symbolic link is followed, by its target's name, only to a
// drive's path or one beside the link, and only a bounded number of times; a reparse point that
// stands for the file itself (data a filter keeps elsewhere) is opened again through its filter;
// any other is refused. The link here, link.bin, is a regular file to Wine, with content of its
// own, seen as a reparse point by the DLL's system calls alone.
TEST_P(Win32Test, ReparsePointsAreFollowedOnlyToRegularFiles) {
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\filecrc-link-" + std::to_wstring(::GetCurrentProcessId());
  const Handle pipe(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(pipe.valid()) << "error " << ::GetLastError();
  dir_.Write("link.bin", PatternBytes(1000, 3));
  dir_.Write("link-copy.bin", PatternBytes(1000, 3));
  const std::wstring link = (*this)["link.bin"];
  const std::wstring copy = (*this)["a-copy.bin"];
  const std::wstring drive_copy = L"\\\\?\\" + copy;
  // The link as the caller wrote it, then as its own target names it, in the drive's form.
  std::vector<std::wstring> self_link_opens(kMostLinks + 1, L"\\\\?\\" + link);
  self_link_opens[0] = link;
  constexpr unsigned long kDeduplicated = 0x80000013;  // IO_REPARSE_TAG_DEDUP: no name surrogate
  const struct {
    const char* what;
    std::vector<unsigned char> data;
    std::wstring other;
    std::int32_t expected;
    std::vector<std::wstring> opened;  // the link's opens, in order
    bool reopened;                     // the last of them through the filter
  } cases[] = {
      {"a relative link to a regular file", LinkData(L"a-copy.bin", true), (*this)["a.bin"],
       CRC_SAME, {link, drive_copy}, false},
      {"a link to a regular file's drive path", LinkData(L"\\??\\" + copy, false),
       (*this)["a.bin"], CRC_SAME, {link, drive_copy}, false},
      {"a link to a pipe", LinkData(L"\\??\\pipe\\" + pipe_name.substr(9), false),
       (*this)["a.bin"], CRC_MISSING, {link}, false},
      {"a link to another host's pipe", LinkData(L"\\??\\UNC\\host\\pipe\\x", false),
       (*this)["a.bin"], CRC_MISSING, {link}, false},
      {"a link to itself", LinkData(L"link.bin", true), (*this)["a.bin"], CRC_MISSING,
       self_link_opens, false},
      {"a mount point", LinkData(L"\\??\\" + copy, false, IO_REPARSE_TAG_MOUNT_POINT),
       (*this)["a.bin"], CRC_MISSING, {link}, false},
      {"data a filter keeps", LinkData(L"", false, kDeduplicated), (*this)["link-copy.bin"],
       CRC_SAME, {link, link}, true},
  };
  const HMODULE module = ImportSwap::ModuleOf(GetParam().function);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SimulatedReparsePoint point(module, link, c.data);
    ASSERT_TRUE(point.swapped())
        << "the library imports no GetFileInformationByHandleEx or DeviceIoControl";
    CreateFileRecorder recorder(module);
    ASSERT_TRUE(recorder.swapped());
    EXPECT_EQ(Check(link, c.other), c.expected);
    std::vector<CreateFileRecorder::Opened> opens = recorder.TakeOpens();
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens.back().path, c.other);
    opens.pop_back();
    std::vector<std::wstring> paths;
    for (std::size_t i = 0; i < opens.size(); ++i) {
      paths.push_back(opens[i].path);
      const bool through_filter = c.reopened && i + 1 == opens.size();
      EXPECT_EQ((opens[i].flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0, !through_filter)
          << "open " << i;
    }
    EXPECT_EQ(paths, c.opened);
  }
}

// A relative link's ".." stays on the link's own volume whatever prefix the caller wrote the
// link's path with: one that would climb above the drive's root (to \\.\pipe\..., a device's
// name, or \\?\pipe\...) refuses the link before anything more is opened, and the target is
// opened in the drive's own \\?\X:\ form, not in the caller's \\.\ form.
TEST_P(Win32Test, RelativeLinksStayOnTheLinksVolume) {
  const std::wstring pipe_name =
      L"filecrc-climb-" + std::to_wstring(::GetCurrentProcessId());
  const Handle pipe(::CreateNamedPipeW((L"\\\\.\\pipe\\" + pipe_name).c_str(),
                                       PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                       4096, 0, nullptr));
  ASSERT_TRUE(pipe.valid()) << "error " << ::GetLastError();
  dir_.Write("link.bin", PatternBytes(1000, 3));
  const std::wstring link = (*this)["link.bin"];
  ASSERT_TRUE(link.size() > 3 && link[1] == L':' && link[2] == L'\\');
  // As many ".." as reach the drive's root from the link's directory, and one more.
  std::wstring to_root;
  for (std::size_t i = 3; i < link.size(); ++i) {
    if (link[i] == L'\\') to_root += L"..\\";
  }
  const std::wstring directory = link.substr(3, link.rfind(L'\\') - 3);
  const std::wstring drive_copy = L"\\\\?\\" + (*this)["a-copy.bin"];
  const struct {
    const char* what;
    std::wstring written;  // the link's path as the caller writes it
    std::wstring substitute;
    std::int32_t expected;
    std::vector<std::wstring> opened;  // the link's opens, in order
  } cases[] = {
      {"\\\\.\\ and a target on the drive", L"\\\\.\\" + link, to_root + directory + L"\\a-copy.bin",
       CRC_SAME, {L"\\\\.\\" + link, drive_copy}},
      {"\\\\?\\ and a target on the drive", L"\\\\?\\" + link, to_root + directory + L"\\a-copy.bin",
       CRC_SAME, {L"\\\\?\\" + link, drive_copy}},
      {"X:\\ climbing to the drive's pipe", link, to_root + L"..\\pipe\\" + pipe_name,
       CRC_MISSING, {link}},
      {"\\\\.\\ climbing to a pipe", L"\\\\.\\" + link, to_root + L"..\\pipe\\" + pipe_name,
       CRC_MISSING, {L"\\\\.\\" + link}},
      {"//./ climbing to a device", L"//./" + link, to_root + L"..\\COM1", CRC_MISSING,
       {L"//./" + link}},
      {"\\\\?\\ climbing to a pipe", L"\\\\?\\" + link, to_root + L"..\\pipe\\" + pipe_name,
       CRC_MISSING, {L"\\\\?\\" + link}},
      {"a target from the root climbing to a pipe", L"\\\\.\\" + link,
       L"\\..\\pipe\\" + pipe_name, CRC_MISSING, {L"\\\\.\\" + link}},
  };
  const HMODULE module = ImportSwap::ModuleOf(GetParam().function);
  const AttributesOfAFile attributes(module, {pipe_name, L"COM1"});
  ASSERT_TRUE(attributes.swapped()) << "the library imports no GetFileAttributesW";
  const std::wstring other = (*this)["a.bin"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SimulatedReparsePoint point(module, link, LinkData(c.substitute, true));
    ASSERT_TRUE(point.swapped())
        << "the library imports no GetFileInformationByHandleEx or DeviceIoControl";
    CreateFileRecorder recorder(module);
    ASSERT_TRUE(recorder.swapped());
    EXPECT_EQ(Check(c.written, other), c.expected);
    std::vector<std::wstring> opened = recorder.Take();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), other);
    opened.pop_back();
    EXPECT_EQ(opened, c.opened);
  }
}

// A Unix FIFO with a writer waiting in its open, reached through Z:, is not opened: an open
// would release the writer, whose data would then be lost. tests/integration/library/fifo_writer_test.sh makes the
// FIFO and its writer, names it in FILECRC_TEST_FIFO, and checks afterwards that the writer
// still waits.
TEST_P(Win32Test, FifoWithAWriterWaitingIsNotOpened) {
  const char* fifo = std::getenv("FILECRC_TEST_FIFO");
  if (fifo == nullptr) GTEST_SKIP() << "run by tests/integration/library/fifo_writer_test.sh, which makes the FIFO";
  std::wstring path = L"Z:";
  for (const char* unit = fifo; *unit != 0; ++unit) path += *unit == '/' ? L'\\' : wchar_t(*unit);
  CreateFileRecorder recorder(ImportSwap::ModuleOf(GetParam().function));
  ASSERT_TRUE(recorder.swapped()) << "the library imports no CreateFileW";
  const std::wstring a = (*this)["a.bin"];
  EXPECT_EQ(Check(path, a), CRC_MISSING);
  EXPECT_EQ(Check(a, path), CRC_MISSING);
  for (const std::wstring& opened : recorder.Take()) EXPECT_EQ(opened, a) << "the FIFO opened";
}

INSTANTIATE_TEST_SUITE_P(Loaded, Win32Test, ::testing::ValuesIn(LoadedEntries()),
                         [](const auto& info) { return info.param.how; });

// Only regular disk files are read: devices and directories are refused at the open, before a
// read could block or deliver bytes that are not file content.
TEST(Win32Platform, OpensOnlyRegularDiskFiles) {
  ScratchDir dir;
  const std::wstring file = ToPathString(dir.Write("file.bin", PatternBytes(10)));
  const std::wstring directory = ToPathString(dir.root());
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\filecrc-platform-" + std::to_wstring(::GetCurrentProcessId());
  const Handle pipe(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(pipe.valid()) << "error " << ::GetLastError();
  for (const std::wstring& refused :
       {std::wstring(L"NUL"), std::wstring(L"\\\\.\\NUL"), std::wstring(L"CON"),
        std::wstring(L"CONIN$"), directory, pipe_name}) {
    SCOPED_TRACE(fs::path(refused).string());
    OpenFile opened{};
    const SystemResult result = kSystemPlatform.open(refused.c_str(), /*identity_from=*/0, &opened);
    EXPECT_EQ(result, SystemResult::kNotRegular);
    if (result == SystemResult::kDone) kSystemPlatform.close(opened);
  }
  OpenFile opened{};
  ASSERT_EQ(kSystemPlatform.open(file.c_str(), /*identity_from=*/0, &opened), SystemResult::kDone);
  EXPECT_EQ(opened.size, 10);
  kSystemPlatform.close(opened);
}

TEST(Win32Platform, BuffersArePageAlignedAndZeroBytesSucceed) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097}}) {
    SCOPED_TRACE(size);
    std::uint8_t* buffer = kSystemPlatform.allocate(size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 4096, 0u);
    std::memset(buffer, 0xA5, size);
    kSystemPlatform.free(buffer);
    std::uint8_t* mapped = kSystemPlatform.map(size + 1);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mapped) % 4096, 0u);
    std::memset(mapped, 0xA5, size + 1);
    kSystemPlatform.unmap(mapped, size + 1);
  }
}

// While a call reads a file, another opener may still open it for writing, but nobody can
// delete it or rename it, nor rename another file over it; once the call has returned, it can
// be deleted.
TEST(Win32Platform, DuringACallTheFileCanBeOpenedForWritingButNotDeleted) {
  ScratchDir dir;
  const fs::path first = dir.Write("first.bin", PatternBytes(1000, 1));
  const fs::path second = dir.Write("second.bin", PatternBytes(1000, 1));
  std::vector<std::string> seen;
  fake::Arm();
  const fs::path other = dir.Write("other.bin", PatternBytes(10, 2));
  fake::BeforeRead([&](const fs::path& file, int read_index) {
    if (read_index != 0) return;
    seen.push_back(file.filename().string());
    const Handle writer =
        Open(file.wstring(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_TRUE(writer.valid()) << "error " << ::GetLastError();
    EXPECT_FALSE(::DeleteFileW(file.wstring().c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const std::wstring moved = file.wstring() + L".moved";
    EXPECT_FALSE(::MoveFileExW(file.wstring().c_str(), moved.c_str(), 0));
    EXPECT_FALSE(::MoveFileExW(other.wstring().c_str(), file.wstring().c_str(),
                               MOVEFILE_REPLACE_EXISTING));
  });
  EXPECT_EQ(CheckFiles(fake::ThePlatform(), first.wstring().c_str(), second.wstring().c_str()),
            CRC_SAME);
  fake::BeforeRead(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"first.bin", "second.bin"}));
  EXPECT_TRUE(::DeleteFileW(first.wstring().c_str()));
  EXPECT_TRUE(::DeleteFileW(second.wstring().c_str()));
}

}  // namespace
}  // namespace filecrc::testing
