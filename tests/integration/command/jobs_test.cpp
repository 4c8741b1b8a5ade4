// SPDX-License-Identifier: MIT
// filecrc --crc and --check with --jobs: the output, stdout and stderr as they interleave, and
// the exit status are those of --jobs 1, whatever N and however it is spelled, over a tree with
// every kind of entry and a large file first; output that cannot be written ends the command
// as with one job; Ctrl-C ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "run_command.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

constexpr int kSmallFiles = 200;
// Read last of all, while the small files after it are read on the other threads.
constexpr std::uint64_t kLargeSize = std::uint64_t{64} << 20;

// The ways of asking for jobs, each against --jobs 1; the first is the default.
const std::vector<std::vector<std::string>> kJobs = {
    {}, {"--jobs", "8"}, {"-j3"}, {"--jobs=2"}, {"-j", "256"}};

std::string Small(int index) {
  std::string name = std::to_string(index);
  return "data/f" + std::string(3 - name.size(), '0') + name;
}

class Jobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    std::filesystem::create_directories(*dir_ / "data" / "dir");
    std::filesystem::create_directories(*dir_ / "lists");
    dir_->Write("data/large", {});
    ASSERT_TRUE(ResizeFile(*dir_ / "data" / "large", kLargeSize));
    for (int i = 0; i < kSmallFiles; ++i) {
      dir_->Write(Small(i), PatternBytes(static_cast<std::size_t>(i) * 37 % 5000, i + 1));
    }
#if !defined(_WIN32)
    ASSERT_EQ(::mkfifo((*dir_ / "data" / "fifo").c_str(), 0600), 0);
#endif
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static const std::filesystem::path& Root() { return dir_->root(); }

  static void WriteText(const std::string& name, const std::string& text) {
    dir_->Write(name, Bytes(text.begin(), text.end()));
  }

  // The names of every kind of entry: the large file first, then small files with a missing
  // one, a directory and a FIFO among them.
  static std::vector<std::string> Names() {
    std::vector<std::string> names = {"data/large"};
    for (int i = 0; i < kSmallFiles; ++i) {
      names.push_back(Small(i));
      if (i == 20) names.push_back("data/nothing");
      if (i == 40) names.push_back("data/dir");
#if !defined(_WIN32)
      if (i == 60) names.push_back("data/fifo");
#endif
    }
    return names;
  }

  static ScratchDir* dir_;
};

ScratchDir* Jobs::dir_ = nullptr;

Outcome RunWith(std::vector<std::string> jobs, const std::vector<std::string>& arguments,
                const std::filesystem::path& root, const std::string& input = "") {
  jobs.insert(jobs.end(), arguments.begin(), arguments.end());
  Start start{jobs, root};
  start.err_with_out = true;
  if (!input.empty()) start.input = root / input;
  return RunCommand(start);
}

// Every form with every spelling of jobs gives what --jobs 1 gives.
void ExpectAsOneJob(const std::vector<std::string>& arguments, const std::filesystem::path& root,
                    const std::string& input = "") {
  const Outcome one = RunWith({"--jobs", "1"}, arguments, root, input);
  for (const std::vector<std::string>& jobs : kJobs) {
    SCOPED_TRACE(::testing::PrintToString(jobs));
    const Outcome many = RunWith(jobs, arguments, root, input);
    EXPECT_EQ(many.signal, 0);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
  }
}

#if !defined(_WIN32)
// A writer waiting in its open of the FIFO: released only if the command opens it.
class FifoWriter {
 public:
  explicit FifoWriter(const std::filesystem::path& fifo) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::open(fifo.c_str(), O_WRONLY);
      ::_exit(0);
    }
  }
  ~FifoWriter() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool StillWaiting() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_;
};
#endif

TEST_F(Jobs, CrcPrintsAsOneJobDoes) {
#if !defined(_WIN32)
  const FifoWriter writer(Root() / "data" / "fifo");
#endif
  std::vector<std::string> arguments = {"--crc"};
  for (const std::string& name : Names()) arguments.push_back(name);
  // Names that no SFV line can hold, told on stderr in their place.
  arguments.insert(arguments.begin() + 50, ";comment");
  arguments.insert(arguments.begin() + 90, "");
  const Outcome one = RunWith({"--jobs", "1"}, arguments, Root());
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.out.rfind("data/large ", 0), 0u) << one.out.substr(0, 100);
  for (const char* line : {"\ndata/f199 ", "\nfilecrc: data/nothing: missing\n",
                           "\nfilecrc: data/dir: ", "\nfilecrc: ;comment: cannot stand"}) {
    EXPECT_NE(one.out.find(line), std::string::npos) << line;
  }
  ExpectAsOneJob(arguments, Root());
#if !defined(_WIN32)
  EXPECT_TRUE(writer.StillWaiting());
#endif
}

TEST_F(Jobs, CheckReportsAsOneJobDoes) {
#if !defined(_WIN32)
  const FifoWriter writer(Root() / "data" / "fifo");
#endif
  // The list that --crc prints, with a CRC-32 changed, and lines that are not entries.
  std::vector<std::string> crc = {"--crc"};
  for (int i = 0; i < kSmallFiles; ++i) crc.push_back("../" + Small(i));
  crc.insert(crc.begin() + 1, "../data/large");
  const Outcome made = RunWith({}, crc, Root() / "lists");
  ASSERT_EQ(made.status, 0) << made.out;
  std::string list = made.out;
  const std::size_t changed = list.find("../data/f010 ") + 13;
  list[changed] = list[changed] == '0' ? '1' : '0';
  const std::size_t middle = list.find("../data/f100 ");
  // A name that would act on a terminal, shown escaped; a line too long to be read; a lone CR
  // ending a line.
  list.insert(middle,
              "; a comment\n\n../data/nothing 00000000\n../data/dir 00000000\nnot an entry\n"
              "../data/\x1b[2J 00000000\n" + std::string(200'000, 'x') + " 00000000\n"
              "../data/nothing\r../data/empty 00000000\r\n"
#if !defined(_WIN32)
              "../data/fifo 00000000\n../data/bad-\xff 00000000\n"
#endif
  );
  WriteText("lists/all.sfv", list);
  WriteText("lists/none.sfv", "; nothing\n");
  // The same list on stdin, relative to the current directory.
  std::string from_here = list;
  for (std::size_t at = from_here.find("../"); at != std::string::npos;
       at = from_here.find("../", at)) {
    from_here.erase(at, 3);
  }
  WriteText("here.sfv", from_here);
  const std::vector<std::string> lists = {"--check", "lists/all.sfv", "lists/missing.sfv",
                                          "lists/none.sfv", "lists/all.sfv"};
  const Outcome one = RunWith({"--jobs", "1"}, lists, Root());
  EXPECT_EQ(one.status, 2);
  for (const char* line : {"../data/f010: FAILED\n", "../data/nothing: MISSING\n",
                           "../data/dir: UNREADABLE\n", "../data/\\x1b[2J: MISSING\n",
                           "the line is longer than", "lists/all.sfv:", "names no file\n",
                           "cannot read the list"}) {
    EXPECT_NE(one.out.find(line), std::string::npos) << line;
  }
  ExpectAsOneJob(lists, Root());
  ExpectAsOneJob({"--check", "--quiet", "lists/all.sfv"}, Root());
  ExpectAsOneJob({"--check", "-"}, Root(), "here.sfv");
#if !defined(_WIN32)
  EXPECT_TRUE(writer.StillWaiting());
#endif
}

// A write that fails ends the command with the lines before it as one job leaves them: none
// lost, none twice, and one message.
TEST_F(Jobs, OutputThatFailsEndsAsWithOneJob) {
  std::vector<std::string> crc = {"--crc"};
  for (int i = 0; i < kSmallFiles; ++i) crc.push_back(Small(i));
  std::vector<Stdout> places = {Stdout::kClosedPipe, Stdout::kClosed};
#if !defined(_WIN32)
  places.push_back(Stdout::kFull);
#endif
  for (const Stdout to : places) {
    SCOPED_TRACE(static_cast<int>(to));
    const Outcome one = RunCommand({{"--jobs", "1", "--crc", Small(0), Small(1)}, Root(), to});
    EXPECT_EQ(one.status, 2);
    for (const char* jobs : {"2", "8"}) {
      std::vector<std::string> arguments = {"--jobs", jobs};
      arguments.insert(arguments.end(), crc.begin(), crc.end());
      const Outcome many = RunCommand({arguments, Root(), to});
      EXPECT_EQ(many.status, 2);
      EXPECT_EQ(many.err, one.err);
    }
  }
#if !defined(_WIN32)
  // The limit on a file's size cuts the output in the middle of a line: the bytes before the
  // cut are those of one job's.
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> arguments = {"--jobs", jobs};
    arguments.insert(arguments.end(), crc.begin(), crc.end());
    const Outcome whole = RunCommand({arguments, Root()});
    Start start{arguments, Root()};
    start.file_size_limit = 1000;
    const Outcome cut = RunCommand(start);
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(cut.out, whole.out.substr(0, 1000));
    EXPECT_EQ(cut.err, "filecrc: cannot write the list: File too large\n");
  }
#endif
}

#if !defined(_WIN32)
// Ctrl-C ends the command at once, by SIGINT as a shell expects, in the middle of reading many
// large files on several threads as on one.
TEST_F(Jobs, InterruptEndsTheCommand) {
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) {
    std::string name = "data/huge";
    name += std::to_string(i);
    dir_->Write(name, {});
    ASSERT_TRUE(ResizeFile(*dir_ / name, std::uint64_t{1} << 30));
    names.push_back(name);
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> arguments = {"--jobs", jobs, "--crc"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    Start start{arguments, Root()};
    start.interrupt_after_ms = 300;
    const Outcome outcome = RunCommand(start);
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.status, -1);
  }
  for (const std::string& name : names) std::filesystem::remove(*dir_ / name);
}
#endif

}  // namespace
}  // namespace filecrc::testing
