// SPDX-License-Identifier: MIT
#include "run_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_files.h"

namespace filecrc::testing {
namespace {

// The file's text; on Windows, whose text files end lines with CR LF, with LF.
std::string ReadText(const std::filesystem::path& path) {
  std::string text = ReadBytes(path);
#if defined(_WIN32)
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
#endif
  return text;
}

}  // namespace

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

#if defined(_WIN32)
namespace {

// UTF-8 as UTF-16, where an encoded surrogate (ED A0 80 to ED BF BF) stands for itself, so that
// a test can hand the command a name that is not valid UTF-16.
std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code_point = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    if (code_point >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code_point);
    }
    i += length;
  }
  return wide;
}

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

}  // namespace

Outcome RunCommand(const Start& start) {
  ScratchDir capture;
  std::wstring command_line = Quoted(Wide(FILECRC_COMMAND_PATH));
  for (const auto& argument : start.arguments) command_line += L" " + Quoted(Wide(argument));
  EXPECT_NE(start.to, Stdout::kFull);  // POSIX's
  EXPECT_EQ(start.file_size_limit, 0u);
  EXPECT_EQ(start.interrupt_after_ms, 0);
  HANDLE out = nullptr;
  if (start.to == Stdout::kFile) out = CreateOutput(capture / "stdout");
  if (start.to == Stdout::kClosedPipe) {
    HANDLE reader = nullptr;
    EXPECT_TRUE(::CreatePipe(&reader, &out, nullptr, 0));
    ::CloseHandle(reader);
    Inheritable(out);
  }
  HANDLE err = start.err_with_out ? out : CreateOutput(capture / "stderr");
  HANDLE in = start.input.empty()
                  ? ::GetStdHandle(STD_INPUT_HANDLE)
                  : Inheritable(::CreateFileW(start.input.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
  // Piped input is written before the command starts; the pipe holds it all.
  EXPECT_LE(start.piped_input.size(), 4096u);
  const bool piped = !start.piped_input.empty();
  if (piped) {
    HANDLE writer = nullptr;
    EXPECT_TRUE(::CreatePipe(&in, &writer, nullptr, 4096));
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(writer, start.piped_input.data(),
                            static_cast<DWORD>(start.piped_input.size()), &written, nullptr));
    ::CloseHandle(writer);
    Inheritable(in);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;  // null for Stdout::kClosed
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  Outcome outcome;
  if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       start.directory.c_str(), &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    outcome.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  if (out != nullptr) ::CloseHandle(out);
  if (err != out) ::CloseHandle(err);
  if (!start.input.empty() || piped) ::CloseHandle(in);
  if (start.to == Stdout::kFile) outcome.out = ReadText(capture / "stdout");
  if (!start.err_with_out) outcome.err = ReadText(capture / "stderr");
  return outcome;
}
#else
// Runs the command with SIGPIPE, SIGXFSZ and SIGINT at their default actions, as a shell starts
// it in the foreground.
Outcome RunCommand(const Start& start) {
  ScratchDir capture;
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
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string out_path =
      start.to == Stdout::kFull ? "/dev/full" : (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  const std::string in_path = start.input.empty() ? "/dev/null" : start.input.string();
  // Piped input is written before the command starts; the pipe holds it all.
  EXPECT_LE(start.piped_input.size(), 4096u);
  int input_pipe[2] = {-1, -1};
  if (!start.piped_input.empty()) {
    EXPECT_EQ(::pipe(input_pipe), 0);
    EXPECT_EQ(::write(input_pipe[1], start.piped_input.data(), start.piped_input.size()),
              static_cast<ssize_t>(start.piped_input.size()));
    ::close(input_pipe[1]);
  }
  int pipe_ends[2] = {-1, -1};
  if (start.to == Stdout::kClosedPipe) {
    EXPECT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
  }
  // Under a limit on the size of files, stderr goes to a pipe, which the limit does not bound.
  int err_pipe[2] = {-1, -1};
  if (start.file_size_limit != 0) {
    EXPECT_EQ(::pipe(err_pipe), 0);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = start.to == Stdout::kClosedPipe
                        ? pipe_ends[1]
                        : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = err_pipe[1] >= 0   ? err_pipe[1]
                    : start.err_with_out ? out
                                         : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = input_pipe[0] >= 0 ? input_pipe[0] : ::open(in_path.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::dup2(in, 0) < 0 || ::chdir(start.directory.c_str()) != 0) {
      ::_exit(126);
    }
    if (start.to == Stdout::kClosed) ::close(1);
    if (start.file_size_limit != 0) {
      const rlimit limit{start.file_size_limit, start.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (start.to == Stdout::kClosedPipe) ::close(pipe_ends[1]);
  if (input_pipe[0] >= 0) ::close(input_pipe[0]);
  if (start.interrupt_after_ms != 0 && child > 0) {
    ::usleep(static_cast<useconds_t>(start.interrupt_after_ms) * 1000);
    ::kill(child, SIGINT);
  }
  Outcome outcome;
  if (err_pipe[1] >= 0) {
    ::close(err_pipe[1]);
    char bytes[4096];
    for (ssize_t got; (got = ::read(err_pipe[0], bytes, sizeof bytes)) > 0;) {
      outcome.err.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(err_pipe[0]);
  }
  int status = 0;
  rusage usage{};
  if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.peak_memory_kib = usage.ru_maxrss;
  }
  if (start.to == Stdout::kFile) outcome.out = ReadText(capture / "stdout");
  if (err_pipe[0] < 0 && !start.err_with_out) outcome.err = ReadText(capture / "stderr");
  return outcome;
}
#endif

}  // namespace filecrc::testing
