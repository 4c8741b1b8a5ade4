// SPDX-License-Identifier: MIT
// The built DLL as a host's loader and file properties read it: the export by its ordinal, and
// the version information.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "library_under_test.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

// The project's version in the four parts of a Windows version, the missing ones 0.
struct WindowsVersion {
  int parts_given = 0;
  unsigned parts[4] = {0, 0, 0, 0};
  DWORD Ms() const { return parts[0] << 16 | parts[1]; }
  DWORD Ls() const { return parts[2] << 16 | parts[3]; }
  std::wstring Text() const {
    wchar_t text[64];
    std::swprintf(text, 64, L"%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    return text;
  }
};

WindowsVersion ProjectVersion() {
  WindowsVersion version;
  version.parts_given = std::sscanf(FILECRC_PROJECT_VERSION, "%u.%u.%u.%u", &version.parts[0],
                                    &version.parts[1], &version.parts[2], &version.parts[3]);
  return version;
}

// A host may find the export by its ordinal, 1, as well as by its name.
TEST(Win32Export, OrdinalOneIsTheExport) {
  LoadedEntries();
  const HMODULE module = ::GetModuleHandleW(L"filecrc.dll");
  ASSERT_NE(module, nullptr);
  const FARPROC by_name = ::GetProcAddress(module, "CheckFileCRC_VC");
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(::GetProcAddress(module, MAKEINTRESOURCEA(1)), by_name);
}

// The version information, as a host's file properties read it back.
TEST(Win32VersionInfo, DescribesTheDll) {
  LoadedEntries();
  const HMODULE module = ::GetModuleHandleW(L"filecrc.dll");
  ASSERT_NE(module, nullptr);
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  const WindowsVersion version = ProjectVersion();
  SCOPED_TRACE("project version " FILECRC_PROJECT_VERSION);
  ASSERT_GE(version.parts_given, 2);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, version.Ms());
  EXPECT_EQ(fixed->dwFileVersionLS, version.Ls());
  EXPECT_EQ(fixed->dwProductVersionMS, version.Ms());
  EXPECT_EQ(fixed->dwProductVersionLS, version.Ls());
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  // The same value in the 32-bit and the 64-bit DLL: VOS_NT_WINDOWS32 names every NT system.
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translations), &length));
  ASSERT_EQ(length, sizeof(Translation)) << "one language";
  wchar_t block[64];
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations->language,
                translations->code_page);

  const struct {
    const wchar_t* name;
    std::wstring value;
  } strings[] = {
      {L"FileDescription", L"Check the file integrity"},
      {L"FileVersion", version.Text()},
      {L"ProductVersion", version.Text()},
      {L"ProductName", L"filecrc"},
      {L"OriginalFilename", L"filecrc.dll"},
      {L"InternalName", L"filecrc"},
  };
  for (const auto& s : strings) {
    SCOPED_TRACE(fs::path(s.name).string());
    wchar_t* value = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), (std::wstring(block) + s.name).c_str(),
                                 reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(std::wstring(value), s.value);
  }
}

}  // namespace
}  // namespace filecrc::testing
