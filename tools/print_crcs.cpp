// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>

#include "default_jobs.h"
#include "forms.h"
#include "job_runner.h"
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

struct Listing {
  const Argument* files;
  bool all_printed;  // written by the reports alone
};

// Prints the file's line, or tells why it has none. False once the output has failed. The line
// is data, for --check and other tools to read: its name is the name as it is, where messages
// show it escaped.
bool ReportCrc(const FileJob& job, void* context) {
  auto* listing = static_cast<Listing*>(context);
  const Argument& file = listing->files[job.tag];
  if (job.check != FileCheck::kRead) {
    listing->all_printed = false;
    Complain({"filecrc: ", ShownName(file.text).text(), ": ", WhyNoCrc(job.check), "\n"});
    return OutputWorks();
  }
  char digits[9];
  FormatSfvCrc(job.crc, digits);
  Print(file.text);
  Print(" ");
  Print(digits);
  return Print("\n");
}

// Hands the file's check to the runner, or tells in turn why it has no line. False when it has
// none for its name.
bool AddCrc(JobRunner& runner, const Argument* files, int index) {
  const Argument& file = files[index];
  const ShownName shown(file.text);
  if (!file.exact) {
    runner.Tell({"filecrc: ", shown.text(),
                 ": cannot stand on an SFV line: the name is not valid UTF-16\n"});
    return false;
  }
  if (file.unmatched) {
    runner.Tell({"filecrc: ", shown.text(), ": no file matches\n"});
    return false;
  }
  if (const char* problem = SfvNameProblem(file.text)) {
    runner.Tell({"filecrc: ", shown.text(), ": cannot stand on an SFV line: ", problem, "\n"});
    return false;
  }
  FileJob job;
  job.tag = static_cast<std::uint64_t>(index);
  if (file.path != nullptr) {
    job.path = const_cast<filecrc_path_char*>(file.path);
  } else if (!NamedPath(file.text, std::strlen(file.text), &job.path)) {
    runner.Tell({"filecrc: not a UTF-8 name: ", shown.text(), "\n"});
    return false;
  } else {
    job.owned = true;
  }
  runner.Add(job);
  return true;
}

}  // namespace

int PrintCrcs(const Argument* files, int count, int jobs) {
  Listing listing{files, true};
  bool all_named = true;
  {
    JobRunner runner(jobs != 0 ? jobs : DefaultJobs(files[0]), ReportCrc, &listing);
    // A write that failed ends the run: nothing more would reach the list.
    for (int i = 0; i < count && runner.Going(); ++i) {
      all_named = AddCrc(runner, files, i) && all_named;
    }
    runner.Finish();
  }
  return FinishOutput("list") && all_named && listing.all_printed ? 0 : 2;
}

}  // namespace filecrc::command
