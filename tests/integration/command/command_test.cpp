// SPDX-License-Identifier: MIT
// The filecrc command: one line naming the result, cmp's exit statuses, its options, and a
// result that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "run_command.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

#if defined(_WIN32)
constexpr char kUsage[] =
    "usage: filecrc.exe [--] FIRST SECOND\n"
    "       filecrc.exe --crc [--jobs N] [--] FILE...\n"
    "       filecrc.exe --check [--quiet] [--jobs N] [--] LIST...\n"
    "       filecrc.exe --help | --version\n";
#else
constexpr char kUsage[] =
    "usage: filecrc [--] FIRST SECOND\n"
    "       filecrc --crc [--jobs N] [--] FILE...\n"
    "       filecrc --check [--quiet] [--jobs N] [--] LIST...\n"
    "       filecrc --help | --version\n";
#endif
constexpr char kMissing[] = "first file missing, or a file could not be read\n";
constexpr char kJobsRange[] = "filecrc: --jobs takes a number of files from 1 to 256";

// Why a write to a closed stdout fails.
#if defined(_WIN32)
constexpr char kClosedReason[] = "The handle is invalid";
#else
constexpr char kClosedReason[] = "Bad file descriptor";
#endif


struct Case {
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
  Stdout to = Stdout::kFile;
};

void Expect(const Case& c, const std::filesystem::path& directory) {
  SCOPED_TRACE(::testing::PrintToString(c.arguments));
  SCOPED_TRACE(static_cast<int>(c.to));
  const Outcome outcome = RunCommand({c.arguments, directory, c.to});
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

TEST(Command, NamesTheResultAndExitsAsCmpDoes) {
  ScratchDir dir;
  const std::string a = dir.Write("a", PatternBytes(100, 1)).string();
  const std::string same =
      Utf8Of(dir.Write(PathFromUtf8("такой же"), PatternBytes(100, 1)));
  const std::string other = dir.Write("other", PatternBytes(100, 2)).string();
  // Names an option would take, compared after "--", relative to the command's directory.
  dir.Write("-h", PatternBytes(100, 1));
  dir.Write("--version", PatternBytes(100, 2));
  const std::string missing = (dir / "missing").string();
  const std::string version = std::string("filecrc ") + FILECRC_PROJECT_VERSION + "\n";
  const Case cases[] = {
      {{a, same}, 0, "same\n", ""},
      {{a, other}, 1, "different\n", ""},
      {{missing, a}, 2, kMissing, ""},
      {{a, missing}, 2, "second file missing\n", ""},
      {{a, dir.root().string()}, 2, kMissing, ""},
      {{"-", a}, 2, kMissing, ""},  // a name, not standard input
      // Options.
      {{"--version"}, 0, version, ""},
      {{"--version", a, same}, 0, version, ""},
      {{"--", "-h", a}, 0, "same\n", ""},
      {{"--", "-h", "--version"}, 1, "different\n", ""},
      {{a, "-h"}, 0, "same\n", ""},  // options come before the names
      // Wrong usage: the usage on stderr, status 2.
      {{}, 2, "", kUsage},
      {{a}, 2, "", kUsage},
      {{a, same, other}, 2, "", kUsage},
      {{"--"}, 2, "", kUsage},
      {{"--", a}, 2, "", kUsage},
      {{"--", a, same, other}, 2, "", kUsage},
      {{"-x", a, same}, 2, "", std::string("filecrc: unknown option: -x\n") + kUsage},
      {{"--helpme"}, 2, "", std::string("filecrc: unknown option: --helpme\n") + kUsage},
      {{"-\x1b[2J"}, 2, "", std::string("filecrc: unknown option: -\\x1b[2J\n") + kUsage},
      {{"--quiet", a, same}, 2, "", kUsage},  // --quiet is --check's
      {{"--crc"}, 2, "", kUsage},
      {{"--check", "--quiet"}, 2, "", kUsage},
      {{"--crc", "--check", a}, 2, "", kUsage},
      // --jobs takes 1 to 256, once, with --crc or --check; the message names the option as
      // spelled.
      {{"--crc", "--jobs", "0", a}, 2, "", std::string(kJobsRange) + ", not \"0\"\n" + kUsage},
      {{"--check", "--jobs=-1", a}, 2, "", std::string(kJobsRange) + ", not \"-1\"\n" + kUsage},
      {{"--crc", "--jobs", "257", a}, 2, "",
       std::string(kJobsRange) + ", not \"257\"\n" + kUsage},
      {{"--crc", "--jobs=99999999999999999999", a}, 2, "",
       std::string(kJobsRange) + ", not \"99999999999999999999\"\n" + kUsage},
      {{"--crc", "-j", "two", a}, 2, "",
       std::string("filecrc: -j takes a number of files from 1 to 256, not \"two\"\n") +
           kUsage},
      {{"--crc", "-j4x", a}, 2, "",
       std::string("filecrc: -j takes a number of files from 1 to 256, not \"4x\"\n") + kUsage},
      {{"--crc", "--jobs=", a}, 2, "", std::string(kJobsRange) + ", not \"\"\n" + kUsage},
      {{"--check", "--jobs"}, 2, "", std::string(kJobsRange) + "\n" + kUsage},
      {{"--crc", "--jobs", "2", "-j2", a}, 2, "", kUsage},
      {{"--jobs", "2", a, same}, 2, "", kUsage},  // the two-file form reads one file at a time
      {{"--jobs", "2"}, 2, "", kUsage},
      // A result that does not reach its reader is a failure, told on stderr.
      {{a, same}, 2, "", "filecrc: cannot write the result: Broken pipe\n", Stdout::kClosedPipe},
      {{a, other}, 2, "", "filecrc: cannot write the result: Broken pipe\n", Stdout::kClosedPipe},
      {{"--version"}, 2, "", "filecrc: cannot write the version: Broken pipe\n",
       Stdout::kClosedPipe},
      {{a, same}, 2, "", std::string("filecrc: cannot write the result: ") + kClosedReason + "\n",
       Stdout::kClosed},
#if !defined(_WIN32)
      {{"/?"}, 2, "", kUsage},  // a name on POSIX
      // Names that are not UTF-8, shown escaped.
      {{a, "bad-\xff-name"}, 2, "", "filecrc: not a UTF-8 name: bad-\\xff-name\n"},
      {{"\xed\xa0\x80", a}, 2, "", "filecrc: not a UTF-8 name: \\xed\\xa0\\x80\n"},
      {{a, same}, 2, "", "filecrc: cannot write the result: No space left on device\n",
       Stdout::kFull},
      {{missing, a}, 2, "", "filecrc: cannot write the result: No space left on device\n",
       Stdout::kFull},
#endif
  };
  for (const auto& c : cases) Expect(c, dir.root());
}

// The help goes to stdout and names every exit status; -h and --help give the same.
TEST(Command, HelpOnStdout) {
  ScratchDir dir;
  const Outcome help = RunCommand({{"--help"}, dir.root()});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
  for (const char* text : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  --crc ", "\n  --check ",
                           "\n  --quiet ", "\n  --jobs N "}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // Examples and exit statuses in the words of the system.
#if defined(_WIN32)
  const std::vector<std::string> present = {
      "\n  filecrc.exe --crc *.dat data\\*.pak > files.sfv\n", "\n  filecrc.exe --check ",
      "D:\\backup\\setup.dat", "in PowerShell:\n  filecrc.exe ", "$LASTEXITCODE",
      "%ERRORLEVEL%", "wildcards * and ?"};
  const std::vector<std::string> absent = {"cmp", "backup/", "\n  filecrc "};
#else
  const std::vector<std::string> present = {"\n  filecrc --crc *.dat > files.sfv\n",
                                            "\n  filecrc --check ", "backup/setup.dat",
                                            "as cmp's"};
  const std::vector<std::string> absent = {"filecrc.exe", "PowerShell", "\\", "wildcards"};
#endif
  for (const std::string& text : present) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  for (const std::string& text : absent) {
    EXPECT_EQ(help.out.find(text), std::string::npos) << text;
  }
  std::vector<std::vector<std::string>> spellings = {{"-h"}, {"-h", "--version"},
                                                     {"--help", "a", "b"}};
#if defined(_WIN32)
  spellings.push_back({"/?"});  // as Windows commands take it
  spellings.push_back({"--crc", "/?"});
#endif
  for (const std::vector<std::string>& arguments : spellings) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Outcome same = RunCommand({arguments, dir.root()});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, help.out);
  }
  const Outcome closed = RunCommand({{"--help"}, dir.root(), Stdout::kClosedPipe});
  EXPECT_EQ(closed.signal, 0);
  EXPECT_EQ(closed.status, 2);
  EXPECT_EQ(closed.err, "filecrc: cannot write the help: Broken pipe\n");
}

#if defined(_WIN32)
// filecrc.exe stands alone: copied into a folder of its own, without the DLL, it runs; and it
// carries its version information.
TEST(Command, ExeRunsAloneAndCarriesItsVersion) {
  ScratchDir dir;
  const std::filesystem::path alone = dir / "filecrc.exe";
  std::filesystem::copy_file(PathFromUtf8(FILECRC_COMMAND_PATH), alone);
  dir.Write("a", PatternBytes(10, 1));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command_line = L"filecrc.exe a a";
  ASSERT_TRUE(::CreateProcessW(alone.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, dir.root().c_str(), &startup, &process));
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 99;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u) << "the same file twice, compared by the copy alone";

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(alone.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(alone.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  wchar_t* text = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
  // The project's version, with as many parts as Windows versions have.
  std::string version = FILECRC_PROJECT_VERSION;
  while (std::count(version.begin(), version.end(), '.') < 3) version += ".0";
  EXPECT_EQ(std::wstring(text), std::wstring(version.begin(), version.end()));
}
#endif

}  // namespace
}  // namespace filecrc::testing
