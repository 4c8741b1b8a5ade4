// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decimal.h"
#include "default_jobs.h"
#include "forms.h"
#include "job_runner.h"
#include "list_reader.h"
#include "names.h"
#include "sfv.h"
#include "shown_name.h"

namespace filecrc::command {
namespace {

// The files' counts are the reports' (on the runner's reporting thread), the lines' and the
// lists' the reading thread's; all are read once the runner has finished.
struct Tally {
  unsigned long long files = 0;
  unsigned long long failed = 0;
  unsigned long long missing = 0;
  unsigned long long unreadable = 0;
  unsigned long long malformed = 0;
  unsigned long long lists_not_read = 0;
};

// What the reports of the files need.
struct Checks {
  bool quiet;
  Tally* tally;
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

void ComplainAboutLine(JobRunner& runner, const List& list, unsigned long long line_number,
                       const char* problem) {
  char digits[21];
  runner.Tell({"filecrc: ", ShownName(list.argument.text).text(), ":",
               FormatDecimal(line_number, digits), ": ", problem, "\n"});
}

// Prints the verdict on the file that the job's text names as its list does; the job's tag is
// the CRC-32 listed. False once the output has failed.
bool ReportEntry(const FileJob& job, void* context) {
  const Checks& checks = *static_cast<const Checks*>(context);
  const auto listed = static_cast<std::uint32_t>(job.tag);
  const char* verdict = Verdict(job.check, job.crc, listed, checks.tally);
  if (checks.quiet && job.check == FileCheck::kRead && job.crc == listed) return OutputWorks();
  Print(ShownName(job.text, job.text_size).text());
  Print(": ");
  Print(verdict);
  return Print("\n");
}

// Hands the runner the check of the file that the line names. False when the name is not UTF-8.
bool AddEntry(JobRunner& runner, const List& list, const SfvLine& line) {
  char* name =
      NameInList(list.argument.text, list.from_current_directory, line.name, line.name_size);
  FileJob job;
  job.tag = line.crc;
  job.text = name != nullptr ? static_cast<char*>(std::malloc(line.name_size + 1)) : nullptr;
  if (job.text == nullptr) {
    // Out of memory: reported at once, named from the line.
    std::free(name);
    job.text = const_cast<char*>(line.name);
    job.text_size = line.name_size;
    runner.AddKnown(job);
    return true;
  }
  std::memcpy(job.text, line.name, line.name_size);
  job.text_size = line.name_size;
  const bool valid = NamedPath(name, std::strlen(name), &job.path);
  std::free(name);
  if (!valid) {
    std::free(job.text);
    return false;
  }
  job.owned = true;
  runner.Add(job);
  return true;
}

// "the line is longer than N bytes", in text.
const char* TooLong(char (&text)[64]) {
  char digits[21];
  std::strcpy(text, "the line is longer than ");
  std::strcat(text, FormatDecimal(kListLineLimit, digits));
  return std::strcat(text, " bytes");
}

// Hands the runner the line's entry, or tells in turn why it has none. False for a line that
// names nothing (a comment, a blank line).
bool AddLine(JobRunner& runner, const List& list, const ListLine& read, Tally* tally) {
  const SfvLine line = read.kind == ListLineKind::kLine
                           ? ParseSfvLine(read.bytes, read.size)
                           : SfvLine{SfvLineKind::kMalformed, nullptr, 0, 0};
  if (line.kind == SfvLineKind::kNothing) return false;
  if (line.kind == SfvLineKind::kEntry && AddEntry(runner, list, line)) return true;
  ++tally->malformed;
  char too_long[64];
  ComplainAboutLine(runner, list, read.number,
                    read.kind == ListLineKind::kTooLong ? TooLong(too_long)
                    : line.kind == SfvLineKind::kEntry
                        ? "the name is not UTF-8"
                        : "not a name, a space or tab, and a CRC-32 of 8 hexadecimal digits");
  return true;
}

// Checks the list's lines in order until a write fails.
void CheckLines(JobRunner& runner, const List& list, ListReader* reader, Tally* tally) {
  bool names_any = false;
  for (ListLine line = NextListLine(reader); runner.Going(); line = NextListLine(reader)) {
    if (line.kind == ListLineKind::kEnd) break;
    if (line.kind == ListLineKind::kError) {
      ++tally->lists_not_read;
      runner.Tell({"filecrc: ", ShownName(list.argument.text).text(), ": cannot read the list: ",
                   line.reason, "\n"});
      return;
    }
    names_any = AddLine(runner, list, line, tally) || names_any;
  }
  if (!names_any) {
    ++tally->lists_not_read;
    runner.Tell({"filecrc: ", ShownName(list.argument.text).text(), ": names no file\n"});
  }
}

void CheckList(JobRunner& runner, const Argument& argument, Tally* tally) {
  const ShownName shown(argument.text);
  if (!argument.exact) {
    ++tally->lists_not_read;
    runner.Tell({"filecrc: ", shown.text(), ": not valid UTF-16\n"});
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
    runner.Tell({"filecrc: ", shown.text(), ": cannot read the list: ", reason, "\n"});
    return;
  }
  CheckLines(runner, List{argument, from_current_directory}, &reader, tally);
  StopListReader(&reader);
  CloseList(input);
}

// Appends ", COUNT WORD" (the first part without the comma) when count is not 0.
void AppendCount(unsigned long long count, const char* singular, const char* plural,
                 bool* first) {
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
  AppendCount(tally.failed, "FAILED", "FAILED", &first);
  AppendCount(tally.missing, "MISSING", "MISSING", &first);
  AppendCount(tally.unreadable, "UNREADABLE", "UNREADABLE", &first);
  AppendCount(tally.malformed, "line malformed", "lines malformed", &first);
  AppendCount(tally.lists_not_read, "list not checked", "lists not checked", &first);
  Complain({"\n"});
}

}  // namespace

int CheckLists(const Argument* lists, int count, bool quiet, int jobs) {
  Tally tally;
  Checks checks{quiet, &tally};
  {
    // Standard input's names are relative to the current directory.
    const Argument here{".", true, nullptr};
    const Argument& first = std::strcmp(lists[0].text, "-") == 0 ? here : lists[0];
    JobRunner runner(jobs != 0 ? jobs : DefaultJobs(first), ReportEntry, &checks);
    for (int i = 0; i < count && runner.Going(); ++i) CheckList(runner, lists[i], &tally);
    runner.Finish();
  }
  const bool trouble =
      tally.missing + tally.unreadable + tally.malformed + tally.lists_not_read != 0;
  if (!FinishOutput("results")) return 2;
  if (trouble || tally.failed != 0) Summarize(tally);
  return trouble ? 2 : tally.failed != 0 ? 1 : 0;
}

}  // namespace filecrc::command
