// SPDX-License-Identifier: MIT
// The filecrc command: one line naming the result, and cmp's exit statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "test_files.h"

namespace filecrc::testing {
namespace {

struct Outcome {
  int status;
  std::string output;  // standard output and standard error
};

std::string Quoted(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// stdout_to: empty for the pipe the output is read from, or a file to send stdout to.
Outcome RunCommand(const std::vector<std::string>& arguments, const std::string& stdout_to) {
  // The launcher's words are the build's own (the emulator of a cross build, or none).
  std::string command = std::string(FILECRC_COMMAND_LAUNCHER " ") + Quoted(FILECRC_COMMAND_PATH);
  for (const auto& argument : arguments) command += " " + Quoted(argument);
  command += stdout_to.empty() ? " 2>&1" : " 2>&1 >" + Quoted(stdout_to);
  FILE* pipe = ::popen(command.c_str(), "r");
  Outcome outcome{-1, {}};
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

TEST(Command, NamesTheResultAndExitsAsCmpDoes) {
  ScratchDir dir;
  const std::string a = dir.Write("a", PatternBytes(100, 1)).string();
  const std::string same = dir.Write(std::filesystem::u8path("такой же"), PatternBytes(100, 1)).string();
  const std::string other = dir.Write("other", PatternBytes(100, 2)).string();
  const std::string missing = (dir / "missing").string();
  const std::string full = "/dev/full";  // every write fails: no space left on the device
  const std::string cannot_write = "filecrc: cannot write the result: No space left on device\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string stdout_to;
  } cases[] = {
      {{a, same}, 0, "same\n", ""},
      {{a, other}, 1, "different\n", ""},
      {{missing, a}, 2, "first file missing, or a file could not be read\n", ""},
      {{a, missing}, 2, "second file missing\n", ""},
      {{a, dir.root().string()}, 2, "first file missing, or a file could not be read\n", ""},
      {{}, 2, "usage: filecrc FIRST SECOND\n", ""},
      {{a}, 2, "usage: filecrc FIRST SECOND\n", ""},
      {{a, same, other}, 2, "usage: filecrc FIRST SECOND\n", ""},
      {{a, "bad-\xff-name"}, 2, "filecrc: not a UTF-8 name: bad-\xff-name\n", ""},
      {{"\xed\xa0\x80", a}, 2, "filecrc: not a UTF-8 name: \xed\xa0\x80\n", ""},
      {{a, same}, 2, cannot_write, full},
      {{a, other}, 2, cannot_write, full},
      {{missing, a}, 2, cannot_write, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    SCOPED_TRACE(c.stdout_to);
    const Outcome outcome = RunCommand(c.arguments, c.stdout_to);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
  }
}

}  // namespace
}  // namespace filecrc::testing
