// SPDX-License-Identifier: MIT
// What the command takes from the system and gives it: its arguments, standard output (every
// write checked), standard error, and the lists that --check reads. One definition per platform:
// io_posix.cpp, io_win32.cpp.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "filecrc.h"

namespace filecrc::command {

// One argument of the command line.
struct Argument {
  // The argument as UTF-8 text, as it is printed. On Windows, where the command line is UTF-16,
  // a unit that is half of no surrogate pair is printed as U+FFFD and exact is false.
  const char* text;
  bool exact;
  // On Windows the argument's own UTF-16, handed to the library as it is; null on POSIX, where
  // the library's UTF-16 comes from the UTF-8 text.
  const filecrc_path_char* path;
  // A pattern that matched no file (patterns.h): the argument's error, as a missing file's.
  bool unmatched = false;
};

// Sets the process up for the command: on POSIX a write to a pipe without reader, or beyond the
// limit on a file's size, then fails with its error (EPIPE, EFBIG) instead of ending the process
// with SIGPIPE or SIGXFSZ. Fills *arguments with the command line's count arguments, the
// program's name first. False when the command line cannot be had.
bool StartCommand(int argc, char** argv, const Argument** arguments, int* count);
void FreeArguments(const Argument* arguments, int count);

// Appends text to standard output. Each "\n" ends a line (with CR LF on Windows, as its text
// files do). False once a write has failed; what follows is then dropped.
bool Print(const char* text, std::size_t size);
bool Print(const char* text);

// False once a write to standard output has failed, or it was finished: nothing more would
// reach it.
bool OutputWorks();

// Writes out what is buffered, and closes standard output. False when any write to it failed,
// after telling why on standard error: "filecrc: cannot write the WHAT: REASON".
bool FinishOutput(const char* what);

// Writes the pieces, one after another, to standard error, after the output printed so far.
void Complain(std::initializer_list<const char*> pieces);

// A list being read, from a file, a pipe, a device or standard input.
struct ListInput;

// Opens the list that list names, or standard input when standard_input is set. Null, with
// *reason telling why, when it cannot be opened or memory runs out. *from_current_directory tells
// whether the list names files from the current directory rather than from its own: it does for
// standard input, for a list that is not a regular file (a pipe, a terminal, a device), and on
// Linux for one reached through a descriptor's link (/dev/stdin, /dev/fd/N, /proc/self/fd/N),
// whose directory holds no list.
ListInput* OpenList(const Argument& list, bool standard_input, bool* from_current_directory,
                    const char** reason);
// A list's ReadListBytes (list_reader.h), its source a ListInput.
bool ReadList(void* input, char* bytes, std::size_t size, std::size_t* got, const char** reason);
void CloseList(ListInput* input);

}  // namespace filecrc::command
