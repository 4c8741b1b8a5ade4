// SPDX-License-Identifier: MIT
// filecrc.exe's entry point. The command's code, the library's included, is built with the
// stack protector, and its guard starts at Windows' default value; the loaders of Windows Vista
// and 7 leave it there, and the C runtime's start-up code does not replace it. So the guard is
// seeded here, before the C runtime's start-up runs any function that checks it, and then that
// start-up takes over: it sets up the runtime, calls main and exits the process with main's
// result, never returning here. This frame is itself unprotected, as the guard changes while it
// is live.
#include "stack_guard_win32.h"

// The C runtime's own entry point of a console program (crtexe.c of mingw-w64).
int mainCRTStartup(void);

__attribute__((no_stack_protector, noreturn)) void filecrc_command_entry(void) {
  filecrc_seed_stack_guard();
  mainCRTStartup();
  __builtin_unreachable();
}
