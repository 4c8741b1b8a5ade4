// SPDX-License-Identifier: MIT
// The command's SFV forms, each returning the command's exit status.
#pragma once

#include "io.h"

namespace filecrc::command {

// Both read up to jobs files at once (0: DefaultJobs), and print the same, in the same order, as
// they do one file after another.

// --crc FILE...: one SFV line per file on standard output; a file that has no CRC-32, or whose
// name cannot stand on an SFV line, is told on standard error instead. 0, or 2 when any file
// failed or the output could not be written.
int PrintCrcs(const Argument* files, int count, int jobs);

// --check LIST...: every file that the lists name, in list order, as "NAME: OK", "FAILED",
// "MISSING" or "UNREADABLE" (quiet: all but the OKs), and a summary on standard error when any
// did not check out. 0 when all are OK; 1 when some CRC-32 differs and nothing else went wrong;
// 2 when a file is missing or unreadable, a line is malformed, or a list names no file or cannot
// be read.
int CheckLists(const Argument* lists, int count, bool quiet, int jobs);

}  // namespace filecrc::command
