// SPDX-License-Identifier: MIT
// The stack protector's guard of every PE file that links the library's code: defined with
// Windows' default value in load_config_win32.c, whose load configuration names it as the
// security cookie, and seeded by filecrc_seed_stack_guard where no loader replaced that value.
#ifndef FILECRC_STACK_GUARD_WIN32_H
#define FILECRC_STACK_GUARD_WIN32_H

#include <stdint.h>

// Windows' default security cookies, the values the loader looks for before it seeds one.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define FILECRC_DEFAULT_COOKIE 0xBB40E64Eu
#else
#define FILECRC_DEFAULT_COOKIE 0x00002B992DDFA232ull
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Read by every protected function's prologue and epilogue.
extern uintptr_t __stack_chk_guard;

// Gives the guard a value of this process's own when it still holds the default, as the
// loaders of Windows Vista and 7 leave it (those of Windows 8 and later, and Wine's, replace it
// before the entry point runs; that value is kept). Called first by the entry point, before any
// protected function runs: a protected frame live across the change would fail its check. The
// caller is itself built without the protector.
void filecrc_seed_stack_guard(void);

#ifdef __cplusplus
}
#endif

#endif
