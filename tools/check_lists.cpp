// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decimal.h"
#include "forms.h"
#include "names.h"
#include "sfv.h"

namespace filecrc::command {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

struct Tally {
  unsigned long long files = 0;
  unsigned long long failed = 0;
  unsigned long long missing = 0;
  unsigned long long unreadable = 0;
  unsigned long long malformed = 0;
  unsigned long long lists_not_read = 0;
};

// Where the lines come from, for messages.
struct List {
  const Argument& argument;
  bool standard_input;
};

// The word that the file's line ends with, counted in the tally.
const char* Verdict(FileCheck check, std::uint32_t crc, std::uint32_t listed, Tally* tally) {
  ++tally->files;
  switch (check) {
    case FileCheck::kRead:
      if (crc == listed) return "OK";
      ++tally->failed;
      return "FAILED";
    case FileCheck::kMissing: ++tally->missing; return "MISSING";
    case FileCheck::kNotRegular:
    case FileCheck::kUnreadable:
    case FileCheck::kNoMemory: break;
  }
  ++tally->unreadable;
  return "UNREADABLE";
}

void ComplainAboutLine(const List& list, unsigned long long line_number, const char* problem) {
  char digits[21];
  Complain({"filecrc: ", list.argument.text, ":", FormatDecimal(line_number, digits), ": ",
            problem, "\n"});
}

// Checks the file that the line names and prints its verdict. False when the name is not UTF-8.
bool CheckEntry(const List& list, const SfvLine& line, bool quiet, Tally* tally) {
  char* name = NameInList(list.argument.text, list.standard_input, line.name, line.name_size);
  FileCheck check = FileCheck::kNoMemory;
  std::uint32_t crc = 0;
  if (name != nullptr && !CheckNamedFile(name, std::strlen(name), &check, &crc)) {
    std::free(name);
    return false;
  }
  std::free(name);
  const char* verdict = Verdict(check, crc, line.crc, tally);
  if (quiet && check == FileCheck::kRead && crc == line.crc) return true;
  Print(line.name, line.name_size);
  Print(": ");
  Print(verdict);
  Print("\n");
  return true;
}

// Checks the lines of text in order until a write fails.
void CheckLines(const List& list, const char* text, std::size_t size, bool quiet, Tally* tally) {
  const std::size_t bom = std::strlen(kByteOrderMark);
  if (size >= bom && std::memcmp(text, kByteOrderMark, bom) == 0) {
    text += bom;
    size -= bom;
  }
  const unsigned long long malformed_before = tally->malformed;
  const unsigned long long files_before = tally->files;
  unsigned long long line_number = 0;
  for (std::size_t start = 0; start < size && OutputWorks();) {
    ++line_number;
    const char* end = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - (text + start))
                                              : size - start;
    const SfvLine line = ParseSfvLine(text + start, length);
    start += length + 1;
    if (line.kind == SfvLineKind::kNothing) continue;
    const bool checked = line.kind == SfvLineKind::kEntry && CheckEntry(list, line, quiet, tally);
    if (!checked) {
      ++tally->malformed;
      ComplainAboutLine(list, line_number,
                        line.kind == SfvLineKind::kEntry
                            ? "the name is not UTF-8"
                            : "not a name, a space or tab, and a CRC-32 of 8 hexadecimal digits");
    }
  }
  if (tally->files == files_before && tally->malformed == malformed_before) {
    ++tally->lists_not_read;
    Complain({"filecrc: ", list.argument.text, ": names no file\n"});
  }
}

void CheckList(const Argument& argument, bool quiet, Tally* tally) {
  const List list{argument, std::strcmp(argument.text, "-") == 0};
  if (!argument.exact) {
    ++tally->lists_not_read;
    Complain({"filecrc: ", argument.text, ": not valid UTF-16\n"});
    return;
  }
  char* text = nullptr;
  std::size_t size = 0;
  const char* reason = nullptr;
  if (!ReadWholeFile(argument, list.standard_input, &text, &size, &reason)) {
    ++tally->lists_not_read;
    Complain({"filecrc: ", argument.text, ": cannot read the list: ", reason, "\n"});
    return;
  }
  CheckLines(list, text, size, quiet, tally);
  std::free(text);
}

// Appends ", COUNT WORD" (the first part without the comma) when count is not 0.
void Part(unsigned long long count, const char* singular, const char* plural, bool* first) {
  if (count == 0) return;
  char digits[21];
  Complain({*first ? "" : ", ", FormatDecimal(count, digits), " ", count == 1 ? singular : plural});
  *first = false;
}

// One line on standard error: how many files were checked and what went wrong.
void Summarize(const Tally& tally) {
  char digits[21];
  Complain({"filecrc: ", FormatDecimal(tally.files, digits), tally.files == 1 ? " file" : " files",
            " checked: "});
  bool first = true;
  Part(tally.failed, "FAILED", "FAILED", &first);
  Part(tally.missing, "MISSING", "MISSING", &first);
  Part(tally.unreadable, "UNREADABLE", "UNREADABLE", &first);
  Part(tally.malformed, "line malformed", "lines malformed", &first);
  Part(tally.lists_not_read, "list not checked", "lists not checked", &first);
  Complain({"\n"});
}

}  // namespace

int CheckLists(const Argument* lists, int count, bool quiet) {
  Tally tally;
  for (int i = 0; i < count && OutputWorks(); ++i) CheckList(lists[i], quiet, &tally);
  const bool trouble =
      tally.missing + tally.unreadable + tally.malformed + tally.lists_not_read != 0;
  if (!FinishOutput("results")) return 2;
  if (trouble || tally.failed != 0) Summarize(tally);
  return trouble ? 2 : tally.failed != 0 ? 1 : 0;
}

}  // namespace filecrc::command
