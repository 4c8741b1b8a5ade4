// SPDX-License-Identifier: MIT
// The stack guard's seeding where no loader did it (stack_guard_win32.h), from what the system
// tells about this moment and this process, through KERNEL32.dll alone: the system time, the
// process and thread ids, the tick count, the performance counter and an address on the stack
// (which ASLR moves). None of them is secret on its own; together they differ from process to
// process, which the public default does not.
#include "stack_guard_win32.h"

#include <windows.h>

// The mix of the sources, with no function of its own: an unprotected frame, since the guard it
// writes is the one a protected frame would check on return.
__attribute__((no_stack_protector)) void filecrc_seed_stack_guard(void) {
  if (__stack_chk_guard != FILECRC_DEFAULT_COOKIE) {
    return;  // the loader's
  }
  FILETIME now;
  LARGE_INTEGER counter;
  GetSystemTimeAsFileTime(&now);
  QueryPerformanceCounter(&counter);
  uint64_t mixed = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
  mixed ^= (uint64_t)GetCurrentProcessId() << 32;
  mixed ^= GetCurrentThreadId();
  mixed ^= (uint64_t)GetTickCount() << 24;
  mixed ^= (uint64_t)counter.QuadPart ^ ((uint64_t)counter.QuadPart << 32);
  mixed ^= (uint64_t)(uintptr_t)&counter;
#if UINTPTR_MAX == 0xFFFFFFFFu
  uintptr_t guard = (uintptr_t)(mixed ^ (mixed >> 32));
  // The default's upper 16 bits are not all zero: a guard's never are, so that a string copy
  // that stops at two zero bytes cannot write it.
  if ((guard & 0xFFFF0000u) == 0) {
    guard |= (guard | 0x5A5Au) << 16;
  }
#else
  // The default's upper 16 bits are zero, as every guard's: a user-mode address never has them
  // set, so a guard cannot be mistaken for, or written as, a pointer.
  uintptr_t guard = (uintptr_t)(mixed & 0x0000FFFFFFFFFFFFull);
#endif
  if (guard == FILECRC_DEFAULT_COOKIE) {
    guard ^= 1;  // still never the public value
  }
  __stack_chk_guard = guard;
}
