// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decimal.h"
#include "default_jobs.h"
#include "forms.h"
#include "job_runner.h"
#include "names.h"
#include "sfv.h"

namespace filecrc::command {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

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

void ComplainAboutLine(JobRunner& runner, const List& list, unsigned long long line_number,
                       const char* problem) {
  char digits[21];
  runner.Tell({"filecrc: ", list.argument.text, ":", FormatDecimal(line_number, digits), ": ",
               problem, "\n"});
}

// Prints the verdict on the file that the job's text names as its list does; the job's tag is
// the CRC-32 listed. False once the output has failed.
bool ReportEntry(const FileJob& job, void* context) {
  const Checks& checks = *static_cast<const Checks*>(context);
  const auto listed = static_cast<std::uint32_t>(job.tag);
  const char* verdict = Verdict(job.check, job.crc, listed, checks.tally);
  if (checks.quiet && job.check == FileCheck::kRead && job.crc == listed) return OutputWorks();
  Print(job.text, job.text_size);
  Print(": ");
  Print(verdict);
  return Print("\n");
}

// Hands the runner the check of the file that the line names. False when the name is not UTF-8.
bool AddEntry(JobRunner& runner, const List& list, const SfvLine& line) {
  char* name = NameInList(list.argument.text, list.standard_input, line.name, line.name_size);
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

// Checks the lines of text in order until a write fails.
void CheckLines(JobRunner& runner, const List& list, const char* text, std::size_t size,
                Tally* tally) {
  const std::size_t bom = std::strlen(kByteOrderMark);
  if (size >= bom && std::memcmp(text, kByteOrderMark, bom) == 0) {
    text += bom;
    size -= bom;
  }
  bool names_any = false;
  unsigned long long line_number = 0;
  for (std::size_t start = 0; start < size && runner.Going();) {
    ++line_number;
    const char* end = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - (text + start))
                                              : size - start;
    const SfvLine line = ParseSfvLine(text + start, length);
    start += length + 1;
    if (line.kind == SfvLineKind::kNothing) continue;
    names_any = true;
    const bool added = line.kind == SfvLineKind::kEntry && AddEntry(runner, list, line);
    if (!added) {
      ++tally->malformed;
      ComplainAboutLine(runner, list, line_number,
                        line.kind == SfvLineKind::kEntry
                            ? "the name is not UTF-8"
                            : "not a name, a space or tab, and a CRC-32 of 8 hexadecimal digits");
    }
  }
  if (!names_any) {
    ++tally->lists_not_read;
    runner.Tell({"filecrc: ", list.argument.text, ": names no file\n"});
  }
}

void CheckList(JobRunner& runner, const Argument& argument, Tally* tally) {
  const List list{argument, std::strcmp(argument.text, "-") == 0};
  if (!argument.exact) {
    ++tally->lists_not_read;
    runner.Tell({"filecrc: ", argument.text, ": not valid UTF-16\n"});
    return;
  }
  char* text = nullptr;
  std::size_t size = 0;
  const char* reason = nullptr;
  if (!ReadWholeFile(argument, list.standard_input, &text, &size, &reason)) {
    ++tally->lists_not_read;
    runner.Tell({"filecrc: ", argument.text, ": cannot read the list: ", reason, "\n"});
    return;
  }
  CheckLines(runner, list, text, size, tally);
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
