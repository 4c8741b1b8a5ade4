// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decimal.h"
#include "forms.h"
#include "list_reader.h"
#include "names.h"
#include "sfv.h"
#include "shown_name.h"

namespace filecrc::command {
namespace {

struct Tally {
  unsigned long long files = 0;
  unsigned long long failed = 0;
  unsigned long long missing = 0;
  unsigned long long unreadable = 0;
  unsigned long long malformed = 0;
  unsigned long long lists_not_read = 0;
};

// Where the lines come from, for messages, and where their names are relative to.
struct List {
  const Argument& argument;
  bool from_current_directory;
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
  Complain({"filecrc: ", ShownName(list.argument.text).text(), ":",
            FormatDecimal(line_number, digits), ": ", problem, "\n"});
}

// Checks the file that the line names and prints its verdict. False when the name is not UTF-8.
bool CheckEntry(const List& list, const SfvLine& line, bool quiet, Tally* tally) {
  char* name =
      NameInList(list.argument.text, list.from_current_directory, line.name, line.name_size);
  FileCheck check = FileCheck::kNoMemory;
  std::uint32_t crc = 0;
  if (name != nullptr && !CheckNamedFile(name, std::strlen(name), &check, &crc)) {
    std::free(name);
    return false;
  }
  std::free(name);
  const char* verdict = Verdict(check, crc, line.crc, tally);
  if (quiet && check == FileCheck::kRead && crc == line.crc) return true;
  Print(ShownName(line.name, line.name_size).text());
  Print(": ");
  Print(verdict);
  Print("\n");
  return true;
}

// "the line is longer than N bytes", in text.
const char* TooLong(char (&text)[64]) {
  char digits[21];
  std::strcpy(text, "the line is longer than ");
  std::strcat(text, FormatDecimal(kListLineLimit, digits));
  return std::strcat(text, " bytes");
}

// Checks the line's entry, or tells why it has none.
void CheckLine(const List& list, const ListLine& read, bool quiet, Tally* tally) {
  const SfvLine line = read.kind == ListLineKind::kLine
                           ? ParseSfvLine(read.bytes, read.size)
                           : SfvLine{SfvLineKind::kMalformed, nullptr, 0, 0};
  if (line.kind == SfvLineKind::kNothing) return;
  if (line.kind == SfvLineKind::kEntry && CheckEntry(list, line, quiet, tally)) return;
  ++tally->malformed;
  char too_long[64];
  ComplainAboutLine(list, read.number,
                    read.kind == ListLineKind::kTooLong ? TooLong(too_long)
                    : line.kind == SfvLineKind::kEntry
                        ? "the name is not UTF-8"
                        : "not a name, a space or tab, and a CRC-32 of 8 hexadecimal digits");
}

// Checks the list's lines in order until a write fails.
void CheckLines(const List& list, ListReader* reader, bool quiet, Tally* tally) {
  const unsigned long long malformed_before = tally->malformed;
  const unsigned long long files_before = tally->files;
  for (ListLine line = NextListLine(reader); OutputWorks(); line = NextListLine(reader)) {
    if (line.kind == ListLineKind::kEnd) break;
    if (line.kind == ListLineKind::kError) {
      ++tally->lists_not_read;
      Complain({"filecrc: ", ShownName(list.argument.text).text(), ": cannot read the list: ",
                line.reason, "\n"});
      return;
    }
    CheckLine(list, line, quiet, tally);
  }
  if (tally->files == files_before && tally->malformed == malformed_before) {
    ++tally->lists_not_read;
    Complain({"filecrc: ", ShownName(list.argument.text).text(), ": names no file\n"});
  }
}

void CheckList(const Argument& argument, bool quiet, Tally* tally) {
  const ShownName shown(argument.text);
  if (!argument.exact) {
    ++tally->lists_not_read;
    Complain({"filecrc: ", shown.text(), ": not valid UTF-16\n"});
    return;
  }
  bool from_current_directory = true;
  const char* reason = "no file matches";
  ListInput* input = argument.unmatched ? nullptr
                                        : OpenList(argument, std::strcmp(argument.text, "-") == 0,
                                                   &from_current_directory, &reason);
  ListReader reader;
  if (input != nullptr && !StartListReader(ReadList, input, &reader)) {
    reason = "Cannot allocate memory";
    CloseList(input);
    input = nullptr;
  }
  if (input == nullptr) {
    ++tally->lists_not_read;
    Complain({"filecrc: ", shown.text(), ": cannot read the list: ", reason, "\n"});
    return;
  }
  CheckLines(List{argument, from_current_directory}, &reader, quiet, tally);
  StopListReader(&reader);
  CloseList(input);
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
