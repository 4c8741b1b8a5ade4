// SPDX-License-Identifier: MIT
// The filecrc command: one line naming the result, cmp's exit statuses, its options, and a
// result that cannot be written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_files.h"

namespace filecrc::testing {
namespace {

// Where the command's stdout goes.
enum class Stdout {
  kFile,        // a file, read back
  kFull,        // a device on which every write fails for want of space (POSIX)
  kClosedPipe,  // a pipe whose reading end is already closed (POSIX)
};

struct Outcome {
  int status = -1;  // the exit status, -1 when the command did not exit
  int signal = 0;   // the signal that ended it (POSIX)
  std::string out;
  std::string err;
};

// The file's text; on Windows, whose C runtime writes text lines with CR LF, with LF.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#if defined(_WIN32)
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
#endif
  return text;
}

#if defined(_WIN32)
std::wstring Wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE Inheritable(HANDLE handle) {
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

HANDLE CreateOutput(const std::filesystem::path& path) {
  return Inheritable(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

Outcome RunCommand(const std::vector<std::string>& arguments, Stdout to,
                   const std::filesystem::path& directory, const ScratchDir& capture) {
  std::wstring command_line = Quoted(Wide(FILECRC_COMMAND_PATH));
  for (const auto& argument : arguments) command_line += L" " + Quoted(Wide(argument));
  EXPECT_EQ(to, Stdout::kFile);  // the others are POSIX's
  HANDLE out = CreateOutput(capture / "stdout");
  HANDLE err = CreateOutput(capture / "stderr");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  Outcome outcome;
  if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       directory.c_str(), &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    outcome.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out);
  ::CloseHandle(err);
  outcome.out = ReadFile(capture / "stdout");
  outcome.err = ReadFile(capture / "stderr");
  return outcome;
}
#else
// Runs the command in DIRECTORY with SIGPIPE at its default action, as a shell starts it.
Outcome RunCommand(const std::vector<std::string>& arguments, Stdout to,
                   const std::filesystem::path& directory, const ScratchDir& capture) {
  std::vector<std::string> words;
#if defined(FILECRC_COMMAND_LAUNCHER)
  // A cross build's command runs under its emulator: the launcher's words, separated by '|'.
  for (std::string rest = FILECRC_COMMAND_LAUNCHER; !rest.empty();) {
    const std::size_t bar = rest.find('|');
    words.push_back(rest.substr(0, bar));
    rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
  }
#endif
  words.push_back(FILECRC_COMMAND_PATH);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string out_path = to == Stdout::kFull ? "/dev/full" : (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  int pipe_ends[2] = {-1, -1};
  if (to == Stdout::kClosedPipe) {
    EXPECT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = to == Stdout::kClosedPipe
                        ? pipe_ends[1]
                        : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (to == Stdout::kClosedPipe) ::close(pipe_ends[1]);
  Outcome outcome;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  if (to == Stdout::kFile) outcome.out = ReadFile(capture / "stdout");
  outcome.err = ReadFile(capture / "stderr");
  return outcome;
}
#endif

constexpr char kUsage[] =
    "usage: filecrc [--] FIRST SECOND\n"
    "       filecrc --help | --version\n";
constexpr char kMissing[] = "first file missing, or a file could not be read\n";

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
  ScratchDir capture;
  const Outcome outcome = RunCommand(c.arguments, c.to, directory, capture);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

TEST(Command, NamesTheResultAndExitsAsCmpDoes) {
  ScratchDir dir;
  const std::string a = dir.Write("a", PatternBytes(100, 1)).string();
  const std::string same =
      dir.Write(std::filesystem::u8path("такой же"), PatternBytes(100, 1)).u8string();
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
#if !defined(_WIN32)
      // A result that does not reach its reader is a failure, told on stderr. (Under Wine a
      // write to a pipe whose reader has closed succeeds.)
      {{a, same}, 2, "", "filecrc: cannot write the result: Broken pipe\n", Stdout::kClosedPipe},
      {{a, other}, 2, "", "filecrc: cannot write the result: Broken pipe\n", Stdout::kClosedPipe},
      {{"--version"}, 2, "", "filecrc: cannot write the version: Broken pipe\n",
       Stdout::kClosedPipe},
      {{a, "bad-\xff-name"}, 2, "", "filecrc: not a UTF-8 name: bad-\xff-name\n"},
      {{"\xed\xa0\x80", a}, 2, "", "filecrc: not a UTF-8 name: \xed\xa0\x80\n"},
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
  ScratchDir capture;
  const Outcome help = RunCommand({"--help"}, Stdout::kFile, dir.root(), capture);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-h"}, {"-h", "--version"}, {"--help", "a", "b"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Outcome same = RunCommand(arguments, Stdout::kFile, dir.root(), capture);
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, help.out);
  }
#if !defined(_WIN32)
  const Outcome closed = RunCommand({"--help"}, Stdout::kClosedPipe, dir.root(), capture);
  EXPECT_EQ(closed.signal, 0);
  EXPECT_EQ(closed.status, 2);
  EXPECT_EQ(closed.err, "filecrc: cannot write the help: Broken pipe\n");
#endif
}

}  // namespace
}  // namespace filecrc::testing
