// SPDX-License-Identifier: MIT
#include <cstdint>

#include "forms.h"
#include "names.h"
#include "sfv.h"
#include "shown_name.h"

namespace filecrc::command {
namespace {

const char* WhyNoCrc(FileCheck check) {
  switch (check) {
    case FileCheck::kMissing: return "missing";
    case FileCheck::kNotRegular: return "not a regular file";
    case FileCheck::kNoMemory: return "out of memory";
    case FileCheck::kUnreadable:
    case FileCheck::kRead: break;
  }
  return "could not be read";
}

// Prints the file's line, or tells why it has none. False when it has none. The line is data, for
// --check and other tools to read: its name is the name as it is, where messages show it escaped.
bool PrintCrc(const Argument& file) {
  const ShownName shown(file.text);
  if (!file.exact) {
    Complain({"filecrc: ", shown.text(),
              ": cannot stand on an SFV line: the name is not valid UTF-16\n"});
    return false;
  }
  if (file.unmatched) {
    Complain({"filecrc: ", shown.text(), ": no file matches\n"});
    return false;
  }
  if (const char* problem = SfvNameProblem(file.text)) {
    Complain({"filecrc: ", shown.text(), ": cannot stand on an SFV line: ", problem, "\n"});
    return false;
  }
  FileCheck check = FileCheck::kUnreadable;
  std::uint32_t crc = 0;
  if (!CheckArgumentFile(file, &check, &crc)) {
    Complain({"filecrc: not a UTF-8 name: ", shown.text(), "\n"});
    return false;
  }
  if (check != FileCheck::kRead) {
    Complain({"filecrc: ", shown.text(), ": ", WhyNoCrc(check), "\n"});
    return false;
  }
  char digits[9];
  FormatSfvCrc(crc, digits);
  Print(file.text);
  Print(" ");
  Print(digits);
  Print("\n");
  return true;
}

}  // namespace

int PrintCrcs(const Argument* files, int count) {
  bool all_printed = true;
  // A write that failed ends the run: nothing more would reach the list.
  for (int i = 0; i < count && OutputWorks(); ++i) all_printed = PrintCrc(files[i]) && all_printed;
  return FinishOutput("list") && all_printed ? 0 : 2;
}

}  // namespace filecrc::command
