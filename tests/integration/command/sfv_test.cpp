// SPDX-License-Identifier: MIT
// filecrc --crc and --check: SFV lists printed and checked, the CRC-32 values against zlib's,
// lists as other tools and people write them, every kind of failure in list order, output that
// cannot be written, and a round trip through --check and rhash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(FILECRC_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_crc.h"
#include "list_reader.h"
#include "run_command.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

// Why a write to a closed stdout fails.
#if defined(_WIN32)
constexpr char kClosedReason[] = "The handle is invalid";
#else
constexpr char kClosedReason[] = "Bad file descriptor";
#endif

constexpr char kMalformed[] = "not a name, a space or tab, and a CRC-32 of 8 hexadecimal digits";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string Hex(std::uint32_t crc) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(crc >> shift) & 0xF];
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The files the lists name, under data/, made once for the whole suite.
struct Tree {
  ScratchDir dir;
  std::string chunked_crc;  // zlib's CRC-32 of each file, in an SFV line's hexadecimal
  std::string spaces_crc;
  std::string foreign_crc;
};

// A name with spaces, and one with non-ASCII letters of two and three UTF-8 bytes and one of
// four.
constexpr char kSpaces[] = "name with  spaces.txt";
constexpr char kForeign[] =
    "\xC3\xBC\x62\x65r \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xE2\x82\xAC\xF0\x9F\x98\x80.txt";

class Sfv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#if defined(FILECRC_HAVE_ZLIB)
    tree_ = new Tree;
    const ScratchDir& dir = tree_->dir;
    std::filesystem::create_directories(dir / "data" / "dir");
    std::filesystem::create_directories(dir / "lists");
    dir.Write("data/empty", {});
    dir.Write("data/check", Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    // Read in two chunks, the second of a few bytes.
    tree_->chunked_crc = Write("data/chunked", PatternBytes(kCrcChunkSize + 7, 3));
    tree_->spaces_crc = Write(std::string("data/") + kSpaces, PatternBytes(1000, 4));
    tree_->foreign_crc = Write(std::string("data/") + kForeign, PatternBytes(4096, 5));
#if !defined(_WIN32)
    ASSERT_EQ(::mkfifo((dir / "data" / "fifo").c_str(), 0600), 0);
#endif
#endif
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  void SetUp() override {
    if (tree_ == nullptr) GTEST_SKIP() << "zlib, the CRC-32 oracle, was not found";
  }

  static const std::filesystem::path& Root() { return tree_->dir.root(); }

  // Writes the file under the tree, and gives zlib's CRC-32 of its content.
  static std::string Write(const std::string& name, const Bytes& bytes) {
    tree_->dir.Write(PathFromUtf8(name), bytes);
#if defined(FILECRC_HAVE_ZLIB)
    return Hex(static_cast<std::uint32_t>(
        ::crc32(0, bytes.data(), static_cast<unsigned>(bytes.size()))));
#else
    return "";
#endif
  }
  static void WriteText(const std::string& name, const std::string& text) {
    tree_->dir.Write(PathFromUtf8(name), Bytes(text.begin(), text.end()));
  }

  static Tree* tree_;
};

Tree* Sfv::tree_ = nullptr;

struct Case {
  const char* what;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
  std::string input = "";  // the file under the tree that stdin reads
  Stdout to = Stdout::kFile;
};

void Expect(const Case& c, const std::filesystem::path& root) {
  SCOPED_TRACE(c.what);
  Start start{c.arguments, root, c.to};
  if (!c.input.empty()) start.input = root / c.input;
  const Outcome outcome = RunCommand(start);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

TEST_F(Sfv, CrcPrintsOneLinePerFileAsZlibComputesIt) {
  const std::string spaces = std::string("data/") + kSpaces;
  const std::string foreign = std::string("data/") + kForeign;
  const Case cases[] = {
      {"known answers: the empty file, 123456789, a chunked file, odd names",
       {"--crc", "data/empty", "data/check", "data/chunked", spaces, foreign}, 0,
       "data/empty 00000000\ndata/check CBF43926\ndata/chunked " + tree_->chunked_crc + "\n" +
           spaces + " " + tree_->spaces_crc + "\n" + foreign + " " + tree_->foreign_crc + "\n",
       ""},
      {"\"--\" ends the options; the same file twice",
       {"--crc", "--", "data/check", "data/check"}, 0,
       "data/check CBF43926\ndata/check CBF43926\n", ""},
      {"a missing file, and names that no SFV line can hold, are told on stderr, the names shown "
       "escaped; the rest is printed",
       {"--crc", "data/nothing", "data/check", "a\nb", "c\rd", ";x", " \t;y", "", "data/empty",
        std::string(kByteOrderMark) + "data/check", "data/\x1b[2Jno\x7f\xC2\x9Bthing"},
       2, "data/check CBF43926\ndata/empty 00000000\n",
       "filecrc: data/nothing: missing\n"
       "filecrc: a\\x0ab: cannot stand on an SFV line: the name holds a line break\n"
       "filecrc: c\\x0dd: cannot stand on an SFV line: the name holds a line break\n"
       "filecrc: ;x: cannot stand on an SFV line: the name begins with ';' (after any blanks), "
       "which begins a comment\n"
       "filecrc:  \\x09;y: cannot stand on an SFV line: the name begins with ';' (after any "
       "blanks), which begins a comment\n"
       "filecrc: : cannot stand on an SFV line: the name is empty\n"
       "filecrc: " + std::string(kByteOrderMark) + "data/check: cannot stand on an SFV line: the "
       "name begins with U+FEFF, which a list takes for its byte order mark\n"
       "filecrc: data/\\x1b[2Jno\\x7f\\xc2\\x9bthing: missing\n"},
      {"output to a pipe without reader", {"--crc", "data/check"}, 2, "",
       "filecrc: cannot write the list: Broken pipe\n", "", Stdout::kClosedPipe},
      {"output to a closed stdout", {"--crc", "data/check"}, 2, "",
       std::string("filecrc: cannot write the list: ") + kClosedReason + "\n", "",
       Stdout::kClosed},
#if defined(_WIN32)
      {"a name that is not valid UTF-16: an unpaired surrogate, shown as U+FFFD",
       {"--crc", "bad-\xED\xA0\x80", "data/check"}, 2, "data/check CBF43926\n",
       "filecrc: bad-\xEF\xBF\xBD: cannot stand on an SFV line: the name is not valid UTF-16\n"},
#else
      {"a name that is not UTF-8, shown escaped", {"--crc", "data/check", "bad-\xff"}, 2,
       "data/check CBF43926\n", "filecrc: not a UTF-8 name: bad-\\xff\n"},
      {"output to a full device", {"--crc", "data/check"}, 2, "",
       "filecrc: cannot write the list: No space left on device\n", "", Stdout::kFull},
#endif
  };
  for (const Case& c : cases) Expect(c, Root());
}

// A directory (and a FIFO, which is never opened, so that no writer is released and the command
// does not wait for one) has no CRC-32; the message names it.
TEST_F(Sfv, CrcRefusesWhatIsNotARegularFile) {
  std::vector<std::string> names = {"data/dir"};
#if !defined(_WIN32)
  names.push_back("data/fifo");
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome outcome = RunCommand({{"--crc", name, "data/empty"}, Root()});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "data/empty 00000000\n");
    EXPECT_EQ(outcome.err.rfind("filecrc: " + name + ": ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
}

// The lists as people and other tools write them, in another directory, on stdin, and with
// everything that can go wrong, in list order.
TEST_F(Sfv, CheckReportsEveryFileInListOrder) {
  const std::string spaces = std::string("data/") + kSpaces;
  const std::string foreign = std::string("data/") + kForeign;
  // Made on Windows: comments, blank lines, CR LF, lower-case digits, a tab before the digits,
  // blanks after them, and a last line without a line end.
  const std::string lines =
      "; made by hand\r\n"
      "  ; a comment after blanks\r\n"
      "\t; and after a tab\r\n"
      "\r\n"
      "@empty 00000000\r\n"
      "@check cbf43926\r\n"
      "   \t\r\n"
      "@" + std::string(kSpaces) + " " + tree_->spaces_crc + "\r\n"
      "@" + std::string(kForeign) + " " + Lower(tree_->foreign_crc) + " \t\r\n"
      "@chunked\t" + tree_->chunked_crc + "\n"
      ";no line end";
  auto in = [&lines](const std::string& directory) {
    std::string text = lines;
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, directory);
    }
    return text;
  };
  WriteText("lists/all.sfv", in("../data/"));
  WriteText("stdin.sfv", in("data/"));
  WriteText("lists/bom.sfv", "\xEF\xBB\xBF../data/check CBF43926\n");
  // U+FEFF is a byte order mark only at the very start of a list.
  WriteText("lists/boms.sfv", std::string(kByteOrderMark) + kByteOrderMark + "../data/check CBF43926\n" + kByteOrderMark +
                                  "../data/check CBF43926\n");
  // Made on classic Mac OS: a CR alone ends each line.
  WriteText("lists/mac.sfv", "; CR\r../data/empty 00000000\r../data/check CBF43926\r");
  WriteText("lists/controls.sfv", "../data/no\x1b[2Jthing 00000000\n../data/tab\there 00000000\n");
  WriteText("lists/absolute.sfv", Utf8Of(Root() / "data" / "check") + " CBF43926\n");
  std::string trouble =
      "../data/check 00000000\n"
      "../data/nothing CBF43926\n"
      "../data/dir 00000000\n"
      "../data/empty 00000000\n";
  std::string trouble_out =
      "../data/check: FAILED\n../data/nothing: MISSING\n../data/dir: UNREADABLE\n";
  std::string trouble_summary = "1 FAILED, 1 MISSING, 1 UNREADABLE";
  std::string trouble_count = "4 files";
#if !defined(_WIN32)
  trouble += "../data/fifo 00000000\n";
  trouble_summary = "1 FAILED, 1 MISSING, 2 UNREADABLE";
  trouble_count = "5 files";
#endif
  WriteText("lists/trouble.sfv", trouble);
  WriteText("lists/mismatch.sfv", "../data/empty 00000000\n../data/check CBF43927\n");
  WriteText("lists/malformed.sfv",
            "../data/empty 00000000\n"
            "../data/check CBF4392\n"
            "../data/check\n"
            "../data/bad-\xff-name 00000000\n"
            "../data/check CBF43926\n");
  WriteText("lists/comments.sfv", "; nothing here\n\n");
  WriteText("lists/backslashes.sfv", "..\\data\\check CBF43926\r\n");
  const std::string all_ok = "../data/empty: OK\n../data/check: OK\n../data/" +
                             std::string(kSpaces) + ": OK\n../data/" + kForeign +
                             ": OK\n../data/chunked: OK\n";
  const std::string stdin_ok = "data/empty: OK\ndata/check: OK\n" + spaces + ": OK\n" +
                               foreign + ": OK\ndata/chunked: OK\n";
  std::string trouble_ok = trouble_out;
#if !defined(_WIN32)
  trouble_out += "../data/empty: OK\n../data/fifo: UNREADABLE\n";
  trouble_ok += "../data/fifo: UNREADABLE\n";
#else
  trouble_out += "../data/empty: OK\n";
#endif
  const Case cases[] = {
      {"a list in another directory, written by hand on Windows",
       {"--check", "lists/all.sfv"}, 0, all_ok, ""},
      {"the same list on stdin, relative to the current directory", {"--check", "-"}, 0,
       stdin_ok, "", "stdin.sfv"},
      {"a byte order mark; an absolute name", {"--check", "lists/bom.sfv", "lists/absolute.sfv"},
       0, "../data/check: OK\n" + Utf8Of(Root() / "data" / "check") + ": OK\n", ""},
      {"--quiet, all OK", {"--check", "--quiet", "lists/all.sfv"}, 0, "", ""},
      {"the mark at the very start, U+FEFF after it and on a later line: names",
       {"--check", "lists/boms.sfv"}, 2,
       std::string(kByteOrderMark) + "../data/check: MISSING\n" + kByteOrderMark +
           "../data/check: MISSING\n",
       "filecrc: 2 files checked: 2 MISSING\n"},
      {"CR line ends", {"--check", "lists/mac.sfv"}, 0, "../data/empty: OK\n../data/check: OK\n",
       ""},
      {"control characters in names are shown escaped", {"--check", "lists/controls.sfv"}, 2,
       "../data/no\\x1b[2Jthing: MISSING\n../data/tab\\x09here: MISSING\n",
       "filecrc: 2 files checked: 2 MISSING\n"},
      {"a mismatch, a missing file, a directory and a FIFO", {"--check", "lists/trouble.sfv"},
       2, trouble_out, "filecrc: " + trouble_count + " checked: " + trouble_summary + "\n"},
      {"--quiet prints only the failures", {"--quiet", "--check", "lists/trouble.sfv"}, 2,
       trouble_ok, "filecrc: " + trouble_count + " checked: " + trouble_summary + "\n"},
      {"a mismatch alone", {"--check", "lists/mismatch.sfv"}, 1,
       "../data/empty: OK\n../data/check: FAILED\n", "filecrc: 2 files checked: 1 FAILED\n"},
      {"malformed lines in the middle, the rest checked", {"--check", "lists/malformed.sfv"}, 2,
       "../data/empty: OK\n../data/check: OK\n",
       std::string("filecrc: lists/malformed.sfv:2: ") + kMalformed + "\n" +
           "filecrc: lists/malformed.sfv:3: " + kMalformed + "\n" +
           "filecrc: lists/malformed.sfv:4: the name is not UTF-8\n" +
           "filecrc: 2 files checked: 3 lines malformed\n"},
      {"two lists, one after the other", {"--check", "lists/mismatch.sfv", "lists/bom.sfv"}, 1,
       "../data/empty: OK\n../data/check: FAILED\n../data/check: OK\n",
       "filecrc: 3 files checked: 1 FAILED\n"},
      {"a list that cannot be read, then one that can",
       {"--check", "lists/nothing.sfv", "lists/bom.sfv"}, 2, "../data/check: OK\n",
       "filecrc: lists/nothing.sfv: cannot read the list: No such file or directory\n"
       "filecrc: 1 file checked: 1 list not checked\n"},
      {"a list that names no file", {"--check", "lists/comments.sfv"}, 2, "",
       "filecrc: lists/comments.sfv: names no file\n"
       "filecrc: 0 files checked: 1 list not checked\n"},
#if defined(_WIN32)
      {"backslashes, in the list's name and in the names it holds",
       {"--check", "lists\\backslashes.sfv"}, 0, "..\\data\\check: OK\n", ""},
#else
      {"a backslash is part of a name on POSIX", {"--check", "lists/backslashes.sfv"}, 2,
       "..\\data\\check: MISSING\n", "filecrc: 1 file checked: 1 MISSING\n"},
#endif
      {"results to a pipe without reader", {"--check", "lists/all.sfv"}, 2, "",
       "filecrc: cannot write the results: Broken pipe\n", "", Stdout::kClosedPipe},
      {"results to a closed stdout", {"--check", "lists/all.sfv"}, 2, "",
       std::string("filecrc: cannot write the results: ") + kClosedReason + "\n", "",
       Stdout::kClosed},
  };
  for (const Case& c : cases) Expect(c, Root());
}

#if !defined(_WIN32)
// Output beyond the limit on a file's size fails with EFBIG, told on stderr, instead of ending
// the command with SIGXFSZ.
TEST_F(Sfv, OutputBeyondTheFileSizeLimitIsAFailure) {
  std::vector<std::string> many = {"--crc"};
  for (int i = 0; i < 100; ++i) many.push_back("data/check");  // 20 bytes a line
  WriteText("lists/many.sfv", std::string(100, '\n') + "../data/check CBF43926\n");
  const Case cases[] = {
      {"--crc", many, 2, "", "filecrc: cannot write the list: File too large\n"},
      {"--check", {"--check", "lists/many.sfv"}, 2, "",
       "filecrc: cannot write the results: File too large\n"},
      {"two files", {"data/check", "data/check"}, 2, "",
       "filecrc: cannot write the result: File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start start{c.arguments, Root(), Stdout::kFile};
    start.file_size_limit = 1;
    const Outcome outcome = RunCommand(start);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_LE(outcome.out.size(), 1u);
    EXPECT_EQ(outcome.err, c.err);
  }
}
#endif

// A line is at most kListLineLimit bytes long; a longer one is malformed, named by its number,
// and the lines after it are checked. Blanks after the digits make the lines long.
TEST_F(Sfv, CheckTakesLinesUpToTheLimit) {
  const std::string entry = "../data/check CBF43926";
  const std::string at_limit = entry + std::string(command::kListLineLimit - entry.size(), ' ');
  WriteText("lists/long.sfv",
            at_limit + "\n" + at_limit + " \r\n../data/empty 00000000\n" + at_limit + "\t");
  const std::string too_long = "the line is longer than " +
                               std::to_string(command::kListLineLimit) + " bytes\n";
  Expect({"at the limit, over it, and at the end", {"--check", "lists/long.sfv"}, 2,
          "../data/check: OK\n../data/empty: OK\n",
          "filecrc: lists/long.sfv:2: " + too_long + "filecrc: lists/long.sfv:4: " + too_long +
              "filecrc: 2 files checked: 2 lines malformed\n"},
         Root());
}

#if !defined(_WIN32)
// A list is read a line at a time: a list of one 32 MiB line (of zeros, as /dev/zero gives them)
// takes no more memory than a list of one short line does.
TEST_F(Sfv, CheckHoldsOneLineAtATime) {
  constexpr std::uintmax_t kSize = std::uintmax_t{32} << 20;
  {
    std::ofstream(Root() / "zeros.sfv");
  }
  std::filesystem::resize_file(Root() / "zeros.sfv", kSize);  // sparse: nothing written
  WriteText("lists/one-line.sfv", "../data/check CBF43926\n");
  const Outcome floor = RunCommand({{"--check", "lists/one-line.sfv"}, Root()});
  const Outcome zeros = RunCommand({{"--check", "zeros.sfv"}, Root()});
  std::filesystem::remove(Root() / "zeros.sfv");
  ASSERT_EQ(floor.status, 0) << floor.err;
  EXPECT_EQ(zeros.status, 2);
  EXPECT_EQ(zeros.err, "filecrc: zeros.sfv:1: the line is longer than " +
                           std::to_string(command::kListLineLimit) +
                           " bytes\nfilecrc: 0 files checked: 1 line malformed\n");
  EXPECT_LT(zeros.peak_memory_kib, floor.peak_memory_kib + 8 * 1024)
      << "peak resident set in KiB; a list of one short line: " << floor.peak_memory_kib;
}

// In reports and messages a name's control characters are escaped; in --crc's list, which is
// data, the name stays as it is, and --check finds the file by it.
TEST_F(Sfv, ControlCharactersAreEscapedInReportsOnly) {
  const std::string name = "data/e\x1b[2J\tname";
  Write(name, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  WriteText("lists/e\x1b.sfv", "no digits\n");
  const Outcome made = RunCommand({{"--crc", name}, Root()});
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, name + " CBF43926\n");
  WriteText("made-controls.sfv", made.out);
  Expect({"a name from a list", {"--check", "made-controls.sfv"}, 0,
          "data/e\\x1b[2J\\x09name: OK\n", ""},
         Root());
  Expect({"a list's name, in messages", {"--check", "lists/e\x1b.sfv", "lists/\x1b\x9b.sfv"}, 2,
          "",
          std::string("filecrc: lists/e\\x1b.sfv:1: ") + kMalformed +
              "\nfilecrc: lists/\\x1b\\x9b.sfv: cannot read the list: No such file or directory\n"
              "filecrc: 0 files checked: 1 line malformed, 1 list not checked\n"},
         Root());
}
#endif

// A list that is not a regular file, or that is reached through a descriptor's link, has no
// directory of its own: its names are relative to the current directory, as those of "-" are.
TEST_F(Sfv, ListsWithoutADirectoryNameFilesFromTheCurrentOne) {
  const std::string list = "data/check CBF43926\n";
  struct DeviceCase {
    const char* list;
    bool piped;  // else stdin reads a regular file
  };
  std::vector<DeviceCase> cases = {{"-", true}};
#if !defined(_WIN32)
  // A pipe, as <(cmd) gives one, and a regular file, reached through procfs's links.
  cases.insert(cases.end(), {{"/dev/stdin", true},
                             {"/dev/fd/0", true},
                             {"/proc/self/fd/0", true},
                             {"/dev/stdin", false},
                             {"/dev/fd/0", false}});
#endif
  WriteText("stdin-list.sfv", list);
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.piped ? ", piped" : ", a file"));
    Start start{{"--check", c.list}, Root()};
    if (c.piped) {
      start.piped_input = list;
    } else {
      start.input = Root() / "stdin-list.sfv";
    }
    const Outcome outcome = RunCommand(start);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "data/check: OK\n");
  }
#if !defined(_WIN32)
  Expect({"a character device", {"--check", "/dev/null"}, 2, "",
          "filecrc: /dev/null: names no file\nfilecrc: 0 files checked: 1 list not checked\n"},
         Root());
  // A FIFO in another directory, which the test writes the list into.
  const std::filesystem::path fifo = Root() / "lists" / "fifo.sfv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo, &list] {
    const int end = ::open(fifo.c_str(), O_WRONLY);  // waits for the command's open
    if (end >= 0) {
      EXPECT_EQ(::write(end, list.data(), list.size()), static_cast<ssize_t>(list.size()));
      ::close(end);
    }
  });
  const Outcome outcome = RunCommand({{"--check", "lists/fifo.sfv"}, Root()});
  // Should the command not have opened the FIFO, an open here lets the writer's open return.
  const int released = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (released >= 0) ::close(released);
  std::filesystem::remove(fifo);
#else
  // A named pipe, which the test serves.
  const std::wstring pipe =
      L"\\\\.\\pipe\\filecrc-list-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::thread writer([server, &list] {
    // Waits for the command's open.
    if (::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(server, list.data(), static_cast<DWORD>(list.size()), &written,
                              nullptr));
      ::FlushFileBuffers(server);
    }
    ::CloseHandle(server);
  });
  const Outcome outcome =
      RunCommand({{"--check", Utf8Of(std::filesystem::path(pipe))}, Root()});
  // Should the command not have opened the pipe, an open here lets the writer's wait return.
  const HANDLE released = ::CreateFileW(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  writer.join();
  if (released != INVALID_HANDLE_VALUE) ::CloseHandle(released);
#endif
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "data/check: OK\n");
}

// filecrc.exe expands * and ? in --crc's files and --check's lists as Windows programs do, in
// one folder, sorted without regard to case, after the directory part as written; a pattern
// that matches nothing is its argument's error. The two-file form, and the Linux command, whose
// shell expands patterns, take every argument as written.
TEST(Patterns, ExpandedInFilesAndListsOnWindowsOnly) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "sub" / "deeper");
  const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  for (const char* name : {"B.dat", "a.dat", "Ab.dat", "c.txt", "sub/d.dat", "sub/E.dat",
                           "sub/deeper/f.dat"}) {
    dir.Write(name, check);
  }
  dir.Write("one.sfv", Bytes{'a', '.', 'd', 'a', 't', ' ', '0', '0', '0', '0', '0', '0', '0',
                             '0', '\n'});
  dir.Write("two.sfv", Bytes{'B', '.', 'd', 'a', 't', ' ', 'C', 'B', 'F', '4', '3', '9', '2',
                             '6', '\n'});
  const std::string crc = " CBF43926\n";
  struct PatternCase {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
#if defined(_WIN32)
  const PatternCase cases[] = {
      {{"--crc", "*.dat"}, 0, "a.dat" + crc + "Ab.dat" + crc + "B.dat" + crc, ""},
      {{"--crc", "?.dat", "c.txt"}, 0, "a.dat" + crc + "B.dat" + crc + "c.txt" + crc, ""},
      {{"--crc", "sub\\*", "sub/?.dat"}, 2,
       "sub\\d.dat" + crc + "sub\\E.dat" + crc + "sub/d.dat" + crc + "sub/E.dat" + crc,
       "filecrc: sub\\deeper: not a regular file\n"},
      {{"--crc", "*.none", "c.txt", "no\\*.dat"}, 2, "c.txt" + crc,
       "filecrc: *.none: no file matches\nfilecrc: no\\*.dat: no file matches\n"},
      {{"--check", "*.sfv"}, 1, "a.dat: FAILED\nB.dat: OK\n",
       "filecrc: 2 files checked: 1 FAILED\n"},
      {{"--check", "t?o.sfv", "*.lists"}, 2, "B.dat: OK\n",
       "filecrc: *.lists: cannot read the list: no file matches\n"
       "filecrc: 1 file checked: 1 list not checked\n"},
      {{"*.dat", "B.dat"}, 2, "first file missing, or a file could not be read\n", ""},
  };
#else
  const PatternCase cases[] = {
      {{"--crc", "*.dat", "B.dat"}, 2, "B.dat" + crc, "filecrc: *.dat: missing\n"},
      {{"--check", "*.sfv"}, 2, "",
       "filecrc: *.sfv: cannot read the list: No such file or directory\n"
       "filecrc: 0 files checked: 1 list not checked\n"},
  };
#endif
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome outcome = RunCommand({c.arguments, dir.root()});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// What --crc prints, as a file, is a list that --check, and rhash -c where rhash is found, take
// as all OK.
TEST_F(Sfv, CrcOutputChecksOutWithCheckAndRhash) {
  const Outcome made = RunCommand({{"--crc", "data/empty", "data/check", "data/chunked",
                                    std::string("data/") + kSpaces,
                                    std::string("data/") + kForeign},
                                   Root()});
  ASSERT_EQ(made.status, 0) << made.err;
  WriteText("made.sfv", made.out);
  const Outcome checked = RunCommand({{"--check", "--quiet", "made.sfv"}, Root()});
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out, "");
  EXPECT_EQ(checked.err, "");
#if defined(FILECRC_RHASH)
  const std::string rhash = std::string("cd '") + Root().string() + "' && '" + FILECRC_RHASH +
                            "' --skip-ok -c made.sfv >/dev/null";
  EXPECT_EQ(std::system(rhash.c_str()), 0) << rhash;
#endif
}

}  // namespace
}  // namespace filecrc::testing
