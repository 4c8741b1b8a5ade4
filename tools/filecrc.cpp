// SPDX-License-Identifier: MIT
// The filecrc command (filecrc.exe on Windows).
//   filecrc [--] FIRST SECOND     compares two files through CheckFileCRC_VC and exits as cmp
//                                 does: 0 same, 1 different, 2 for any failure
//   filecrc --crc [--jobs N] [--] FILE...    prints an SFV list of the files' CRC-32 values
//   filecrc --check [--quiet] [--jobs N] [--] LIST...   checks the files that SFV lists name
//                                 (forms.h), N files at once (default_jobs.h)
// Wrong usage exits 2. --help (-h; /? on Windows) and --version answer on stdout and exit 0.
#include <cstdint>
#include <cstdlib>

#include "default_jobs.h"
#include "filecrc.h"
#include "forms.h"
#include "io.h"
#include "names.h"
#include "patterns.h"
#include "shown_name.h"

namespace filecrc::command {
namespace {

// The program's name as its users type it, and the help's examples and exit statuses in the
// words of its system: on Windows the shells, not cmp, give the exit status its meaning.
#if defined(_WIN32)
#define FILECRC_PROGRAM "filecrc.exe"
#else
#define FILECRC_PROGRAM "filecrc"
#endif

constexpr char kUsage[] =
    "usage: " FILECRC_PROGRAM " [--] FIRST SECOND\n"
    "       " FILECRC_PROGRAM " --crc [--jobs N] [--] FILE...\n"
    "       " FILECRC_PROGRAM " --check [--quiet] [--jobs N] [--] LIST...\n"
    "       " FILECRC_PROGRAM " --help | --version\n";

constexpr char kHelp[] =
    "Tells whether two files hold the same content, by the CRC-32 of each whole file, and\n"
    "prints one line naming the result: \"same\", \"different\", \"first file missing, or a\n"
    "file could not be read\", \"second file missing\" or \"out of memory\".\n"
    "\n"
    "  --crc        print one SFV line per FILE: its name, a space, and its CRC-32 as 8\n"
    "               hexadecimal digits; redirected, the output is an SFV list\n"
    "  --check      check the files that each SFV LIST names (\"-\": standard input),\n"
    "               relative to the list's directory, and print \"NAME: OK\", \"FAILED\",\n"
    "               \"MISSING\" or \"UNREADABLE\" for each, in list order\n"
    "  --quiet      with --check, print only the files that are not OK\n"
    "  --jobs N     with --crc and --check, read N files at once (1 to 256; also -j N),\n"
    "               printing the same as one after another; by default, one a core the\n"
    "               command may use, at most 8, and 1 for files on a disk that reports\n"
    "               seeking: a rotating disk, and many virtual disks whatever is below\n"
#if defined(_WIN32)
    "  -h, --help   print this help and exit (also /?)\n"
#else
    "  -h, --help   print this help and exit\n"
#endif
    "  --version    print the name and version and exit\n"
    "  --           end of the options: the arguments after it are names, even when they\n"
    "               begin with '-'\n"
    "Options come before the names; \"-\" alone is a file name, and with --check standard\n"
    "input.\n"
#if defined(_WIN32)
    "FILE and LIST may hold the wildcards * and ?, which " FILECRC_PROGRAM " expands in the\n"
    "folder they name, not in its subfolders; FIRST and SECOND are taken as written.\n"
    "\n"
    "Examples, in cmd.exe:\n"
    "  " FILECRC_PROGRAM " setup.dat D:\\backup\\setup.dat\n"
    "  " FILECRC_PROGRAM " --crc *.dat data\\*.pak > files.sfv\n"
    "  " FILECRC_PROGRAM " --check files.sfv\n"
    "in PowerShell:\n"
    "  " FILECRC_PROGRAM " --check files.sfv; if ($LASTEXITCODE -ne 0) { \"not all OK\" }\n"
    "\n"
    "Exit code (%ERRORLEVEL% in cmd.exe, $LASTEXITCODE in PowerShell):\n"
#else
    "\n"
    "Examples:\n"
    "  " FILECRC_PROGRAM " setup.dat backup/setup.dat\n"
    "  " FILECRC_PROGRAM " --crc *.dat > files.sfv\n"
    "  " FILECRC_PROGRAM " --check files.sfv\n"
    "\n"
    "Exit status, as cmp's for two files:\n"
#endif
    "  0  the files are the same; with --crc, every CRC-32 printed; with --check,\n"
    "     every file OK\n"
    "  1  the files are different; with --check, some file FAILED, and nothing else\n"
    "     went wrong\n"
    "  2  trouble: a file missing or unreadable, out of memory, a malformed line or a\n"
    "     list not read, the output not written, or wrong usage\n";

static_assert(kMostJobs == 256, "the help and the usage messages spell the most jobs out");

constexpr char kVersionLine[] = "filecrc " FILECRC_VERSION "\n";

bool Is(const char* argument, const char* option) {
  for (; *argument != 0 && *option != 0; ++argument, ++option) {
    if (*argument != *option) return false;
  }
  return *argument == 0 && *option == 0;
}

bool IsHelp(const char* argument) {
#if defined(_WIN32)
  if (Is(argument, "/?")) return true;
#endif
  return Is(argument, "-h") || Is(argument, "--help");
}

enum class Form { kCompare, kCrc, kCheck, kHelp, kVersion, kWrongUsage };

struct Request {
  Form form = Form::kCompare;
  bool quiet = false;
  int jobs = 0;                   // --jobs; 0 when not given
  int first_name = 1;             // the index of the first name
  const char* unknown = nullptr;  // an unknown option, for kWrongUsage
  const char* jobs_option = nullptr;  // --jobs or -j with a wrong value, for kWrongUsage
  const char* jobs_value = nullptr;   // that value; null when it is missing
};

// The rest of argument after prefix; null when argument does not begin with it.
const char* After(const char* argument, const char* prefix) {
  for (; *prefix != 0; ++argument, ++prefix) {
    if (*argument != *prefix) return nullptr;
  }
  return argument;
}

// A count of jobs in decimal digits, 1 to kMostJobs; 0 for anything else.
int JobCount(const char* value) {
  if (value == nullptr || *value == 0) return 0;
  int jobs = 0;
  for (; *value != 0; ++value) {
    if (*value < '0' || *value > '9') return 0;
    jobs = jobs * 10 + (*value - '0');
    if (jobs > kMostJobs) return 0;
  }
  return jobs;
}

// Options come before the names, as POSIX utilities take them; the first of --help and
// --version answers alone. "--" ends the options.
Request Parse(int count, const Argument* arguments) {
  Request request;
  int next = 1;
  for (; next < count; ++next) {
    const char* argument = arguments[next].text;
    if (Is(argument, "--")) {
      ++next;
      break;
    }
    if (IsHelp(argument)) return Request{Form::kHelp};
    if (argument[0] != '-' || argument[1] == 0) break;
    if (Is(argument, "--version")) return Request{Form::kVersion};
    // --jobs N, --jobs=N, -j N, -jN.
    const char* value = After(argument, "--jobs=");
    const bool separate = value == nullptr && (Is(argument, "--jobs") || Is(argument, "-j"));
    if (separate) value = next + 1 < count ? arguments[++next].text : nullptr;
    if (value == nullptr && !separate) value = After(argument, "-j");
    if (value != nullptr || separate) {
      const int jobs = JobCount(value);
      if (jobs == 0 || request.jobs != 0) {
        request.form = Form::kWrongUsage;
        if (jobs == 0) {
          request.jobs_option = argument[1] == 'j' ? "-j" : "--jobs";
          request.jobs_value = value;
        }
        return request;
      }
      request.jobs = jobs;
      continue;
    }
    const Form form = Is(argument, "--crc") ? Form::kCrc : Is(argument, "--check") ? Form::kCheck
                                                                                  : Form::kCompare;
    if (form != Form::kCompare && request.form == Form::kCompare) {
      request.form = form;
    } else if (Is(argument, "--quiet") && !request.quiet) {
      request.quiet = true;
    } else {
      request.form = Form::kWrongUsage;
      request.unknown = form == Form::kCompare && !Is(argument, "--quiet") ? argument : nullptr;
      return request;
    }
  }
  request.first_name = next;
  const int names = count - next;
  const bool fits = request.form == Form::kCompare ? names == 2 && !request.quiet &&
                                                         request.jobs == 0
                    : request.form == Form::kCrc   ? names >= 1 && !request.quiet
                                                   : names >= 1;
  if (!fits) request.form = Form::kWrongUsage;
  return request;
}

const char* Describe(std::int32_t result) {
  switch (result) {
    case CRC_SAME: return "same";
    case CRC_DIFFERENT: return "different";
    case CRC_MISSING: return "first file missing, or a file could not be read";
    case CRC_SECOND_MISSING: return "second file missing";
    case CRC_NO_MEMORY: return "out of memory";
    default: return "unknown result";
  }
}

int ExitStatus(std::int32_t result) {
  if (result == CRC_SAME) return 0;
  if (result == CRC_DIFFERENT) return 1;
  return 2;
}

int Compare(const Argument& first, const Argument& second) {
  bool first_owned = false;
  bool second_owned = false;
  const filecrc_path_char* first_path = ArgumentPath(first, &first_owned);
  const filecrc_path_char* second_path = ArgumentPath(second, &second_owned);
  const Argument* unnamed = first_path == nullptr ? &first : second_path == nullptr ? &second
                                                                                    : nullptr;
  int status = 2;
  if (unnamed != nullptr) {
    Complain({"filecrc: not a UTF-8 name: ", ShownName(unnamed->text).text(), "\n"});
  } else {
    const std::int32_t result = CheckFileCRC_VC(first_path, second_path);
    Print(Describe(result));
    Print("\n");
    if (FinishOutput("result")) status = ExitStatus(result);
  }
  if (first_owned) std::free(const_cast<filecrc_path_char*>(first_path));
  if (second_owned) std::free(const_cast<filecrc_path_char*>(second_path));
  return status;
}

// --crc's files or --check's lists, their patterns expanded where the system leaves that to the
// program.
int RunOnFiles(const Request& request, const Argument* names, int count) {
  const Argument* expanded = nullptr;
  int expanded_count = 0;
  if (!ExpandPatterns(names, count, &expanded, &expanded_count)) {
    Complain({"filecrc: out of memory\n"});
    return 2;
  }
  const int status = request.form == Form::kCrc
                         ? PrintCrcs(expanded, expanded_count, request.jobs)
                         : CheckLists(expanded, expanded_count, request.quiet, request.jobs);
  FreeExpanded(expanded, expanded_count);
  return status;
}

int Run(int count, const Argument* arguments) {
  const Request request = Parse(count, arguments);
  const Argument* names = arguments + request.first_name;
  switch (request.form) {
    case Form::kHelp:
      Print(kUsage);
      Print(kHelp);
      return FinishOutput("help") ? 0 : 2;
    case Form::kVersion:
      Print(kVersionLine);
      return FinishOutput("version") ? 0 : 2;
    case Form::kWrongUsage:
      if (request.unknown != nullptr) {
        Complain({"filecrc: unknown option: ", ShownName(request.unknown).text(), "\n"});
      }
      if (request.jobs_option != nullptr) {
        Complain({"filecrc: ", request.jobs_option, " takes a number of files from 1 to 256",
                  request.jobs_value != nullptr ? ", not \"" : "",
                  ShownName(request.jobs_value != nullptr ? request.jobs_value : "").text(),
                  request.jobs_value != nullptr ? "\"" : "", "\n"});
      }
      Complain({kUsage});
      return 2;
    case Form::kCompare: return Compare(names[0], names[1]);
    case Form::kCrc:
    case Form::kCheck: return RunOnFiles(request, names, count - request.first_name);
  }
  return 2;
}

}  // namespace
}  // namespace filecrc::command

int main(int argc, char** argv) {
  const filecrc::command::Argument* arguments = nullptr;
  int count = 0;
  if (!filecrc::command::StartCommand(argc, argv, &arguments, &count)) {
    filecrc::command::Complain({"filecrc: cannot read the command line\n"});
    return 2;
  }
  const int status = filecrc::command::Run(count, arguments);
  filecrc::command::FreeArguments(arguments, count);
  return status;
}
