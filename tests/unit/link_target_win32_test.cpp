// SPDX-License-Identifier: MIT
// Where a symbolic link may lead the open: a drive's path or one relative to the link, and
// nothing else of the system's name space, from reparse data as the system returns it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "link_target_win32.h"
#include "reparse_data_win32.h"

namespace filecrc::testing {
namespace {

std::wstring Target(const wchar_t* link, const std::vector<unsigned char>& data) {
  std::wstring target(kMostPathUnits, L'\0');
  if (!LinkTarget(link, data.data(), data.size(), target.data())) return L"(refused)";
  target.resize(std::wcslen(target.c_str()));
  return target;
}

std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

// The current directory's full path, as a relative link path is taken from.
std::wstring CurrentDirectory() {
  std::wstring directory(kMostPathUnits, L'\0');
  directory.resize(::GetCurrentDirectoryW(kMostPathUnits, directory.data()));
  if (!directory.empty() && directory.back() == L'\\') directory.pop_back();
  return directory;
}

// Every target comes in the one form the open takes unchanged, whatever prefix the link's path
// has; ".." and "." are resolved on the link's own volume.
TEST(LinkTarget, FollowsADrivesPathOrOneOnTheLinksVolume) {
  const struct {
    std::wstring link;
    std::wstring substitute;
    bool relative;
    std::wstring target;
  } cases[] = {
      {L"C:\\x\\link", L"\\??\\C:\\dir\\file.bin", false, L"\\\\?\\C:\\dir\\file.bin"},
      {L"C:\\x\\link", L"\\??\\d:\\file.bin", false, L"\\\\?\\d:\\file.bin"},
      {L"C:\\x\\link", L"\\??\\C:\\dir\\..\\.\\file.bin", false, L"\\\\?\\C:\\file.bin"},
      {L"C:\\x\\link", L"file.bin", true, L"\\\\?\\C:\\x\\file.bin"},
      {L"C:\\x\\y\\link", L"..\\file.bin", true, L"\\\\?\\C:\\x\\file.bin"},
      {L"C:\\x\\y\\link", L"..\\..\\file.bin", true, L"\\\\?\\C:\\file.bin"},
      {L"C:\\x\\link", L".\\dir//file.bin", true, L"\\\\?\\C:\\x\\dir\\file.bin"},
      {L"C:\\x\\link", L"\\dir\\file.bin", true, L"\\\\?\\C:\\dir\\file.bin"},
      {L"C:\\x\\..\\y\\link", L"file.bin", true, L"\\\\?\\C:\\y\\file.bin"},
      {L"link", L"file.bin", true, L"\\\\?\\" + CurrentDirectory() + L"\\file.bin"},
      {L"\\\\?\\C:\\x\\link", L"\\dir\\file.bin", true, L"\\\\?\\C:\\dir\\file.bin"},
      {L"\\\\?\\C:\\x\\y\\link", L"..\\file.bin", true, L"\\\\?\\C:\\x\\file.bin"},
      {L"\\\\.\\C:\\x\\link", L"..\\file.bin", true, L"\\\\?\\C:\\file.bin"},
      {L"//./C:/x/link", L"file.bin", true, L"\\\\?\\C:\\x\\file.bin"},
      {L"\\\\host\\share\\x\\link", L"file.bin", true, L"\\\\?\\UNC\\host\\share\\x\\file.bin"},
      {L"\\\\host\\share\\x\\link", L"..\\file.bin", true, L"\\\\?\\UNC\\host\\share\\file.bin"},
      {L"\\\\host\\share\\x\\link", L"\\file.bin", true, L"\\\\?\\UNC\\host\\share\\file.bin"},
      {L"\\\\?\\UNC\\host\\share\\x\\y\\link", L"..\\file.bin", true,
       L"\\\\?\\UNC\\host\\share\\x\\file.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.link + L" -> " + c.substitute));
    const std::wstring target = Target(c.link.c_str(), LinkData(c.substitute, c.relative));
    EXPECT_EQ(Narrow(target), Narrow(c.target));
    EXPECT_TRUE(IsLinkTargetForm(target.c_str()));
  }
}

// ".." never climbs above the root of the link's own volume, whatever prefix its path has: a
// target that would is refused, never resolved in the device name space above the drive
// (\\.\pipe\..., \\.\COM1, \\.\PhysicalDrive0) or on the share's host (\\host\pipe\...). A link
// whose own path lies outside a drive or a share has no volume to be relative to.
TEST(LinkTarget, RefusesATargetAboveTheLinksVolume) {
  const struct {
    const wchar_t* link;
    const wchar_t* substitute;
    bool relative;
  } cases[] = {
      {L"C:\\x\\link", L"..\\..\\pipe\\evil", true},
      {L"C:\\x\\link", L"..\\..\\..\\file.bin", true},
      {L"C:\\link", L"..", true},
      {L"C:\\x\\link", L"\\..\\pipe\\evil", true},
      {L"\\\\.\\C:\\x\\link", L"..\\..\\pipe\\evil", true},
      {L"\\\\.\\C:\\link", L"..\\pipe\\evil", true},
      {L"//./C:/link", L"..\\PhysicalDrive0", true},
      {L"\\\\.\\C:\\link", L"..\\COM1", true},
      {L"\\\\?\\C:\\x\\link", L"..\\..\\pipe\\evil", true},
      {L"\\\\?\\C:\\link", L"dir/../../COM1", true},
      {L"\\\\host\\share\\x\\link", L"..\\..\\pipe\\p", true},
      {L"\\\\host\\share\\link", L"\\..\\pipe\\p", true},
      {L"\\\\?\\UNC\\host\\share\\x\\link", L"..\\..\\pipe\\p", true},
      {L"\\\\?\\UNC\\host\\share\\link", L"..\\share2\\file.bin", true},
      {L"C:\\x\\link", L"\\??\\C:\\..\\pipe\\evil", false},
      {L"C:\\x\\link", L"\\??\\C:\\dir\\..\\..\\COM1", false},
      {L"\\\\.\\pipe\\x\\link", L"file.bin", true},
      {L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\link", L"file.bin", true},
      {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\link", L"file.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(std::wstring(c.link) + L" -> " + c.substitute));
    EXPECT_EQ(Narrow(Target(c.link, LinkData(c.substitute, c.relative))), "(refused)");
  }
}

// The form the open demands of a link's target before it asks the system anything of it.
TEST(LinkTarget, TheTargetFormIsADrivesOrAShareFullPathAlone) {
  for (const wchar_t* path : {L"\\\\?\\C:\\file.bin", L"\\\\?\\c:\\x\\NUL",
                              L"\\\\?\\UNC\\host\\share\\file.bin"}) {
    SCOPED_TRACE(Narrow(path));
    EXPECT_TRUE(IsLinkTargetForm(path));
  }
  for (const wchar_t* path :
       {L"C:\\file.bin", L"\\\\.\\C:\\file.bin", L"\\\\host\\share\\file.bin", L"\\\\.\\pipe\\p",
        L"\\\\.\\COM1", L"\\\\?\\pipe\\p", L"\\\\?\\PhysicalDrive0", L"\\\\?\\C:\\x\\..\\..\\pipe\\p",
        L"\\\\?\\C:\\x\\.\\file.bin", L"\\\\?\\C:\\x\\\\file.bin", L"\\\\?\\C:\\x/file.bin",
        L"\\\\?\\C:\\x\\", L"\\\\?\\UNC\\host\\pipe", L"\\\\?\\UNC\\.\\share\\file.bin",
        L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\file.bin", L""}) {
    SCOPED_TRACE(Narrow(path));
    EXPECT_FALSE(IsLinkTargetForm(path));
  }
}

TEST(LinkTarget, RefusesEveryOtherPartOfTheNameSpace) {
  const struct {
    std::wstring substitute;
    bool relative;
  } cases[] = {
      {L"\\??\\pipe\\p", false},
      {L"\\??\\UNC\\host\\pipe\\p", false},
      {L"\\??\\UNC\\host\\share\\file.bin", false},
      {L"\\??\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\file.bin", false},
      {L"\\??\\GLOBALROOT\\Device\\Serial0", false},
      {L"\\??\\COM1", false},
      {L"\\??\\C:", false},
      {L"\\Device\\NamedPipe\\p", false},
      {L"C:\\file.bin", false},
      {L"\\\\.\\pipe\\p", true},
      {L"\\\\host\\pipe\\p", true},
      {L"D:file.bin", true},
      {L"", true},
      {std::wstring(L"file.bin\0\\..\\x", 14), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.substitute) + (c.relative ? " (relative)" : ""));
    EXPECT_EQ(Narrow(Target(L"C:\\x\\link", LinkData(c.substitute, c.relative))), "(refused)");
  }
}

TEST(LinkTarget, RefusesDataThatIsNoWellFormedSymbolicLink) {
  const std::vector<unsigned char> good = LinkData(L"file.bin", true);
  ASSERT_NE(Narrow(Target(L"C:\\x\\link", good)), "(refused)");

  std::vector<std::pair<const char*, std::vector<unsigned char>>> cases;
  cases.emplace_back("a mount point",
                     LinkData(L"\\??\\C:\\dir", false, IO_REPARSE_TAG_MOUNT_POINT));
  cases.emplace_back("shorter than its header",
                     std::vector<unsigned char>(good.begin(), good.begin() + 19));
  cases.emplace_back("shorter than its data length",
                     std::vector<unsigned char>(good.begin(), good.end() - 1));
  auto name_past_the_data = good;
  name_past_the_data[10] = 0xF0;  // the substitute name's length
  cases.emplace_back("a name past the data", name_past_the_data);
  auto odd_offset = good;
  odd_offset[8] = 1;
  cases.emplace_back("a name at an odd offset", odd_offset);
  for (const auto& [what, data] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Narrow(Target(L"C:\\x\\link", data)), "(refused)");
  }
}

}  // namespace
}  // namespace filecrc::testing
