// SPDX-License-Identifier: MIT
// The system calls the library makes itself on Linux (open, read and close, which it makes
// through syscall() so that none is a cancellation point), seen by a test program: the
// program's own syscall comes before the C library's, offers each call to the hook, and makes
// it as the C library would where the hook declines.
#pragma once

#if defined(__linux__)
namespace filecrc::testing {

// Returns true when it has answered the call in *result (with errno set as a failing call sets
// it); args holds the call's six argument words.
using SystemCallHook = bool (*)(long number, const long* args, long* result);

// One hook per program; null makes every call unchanged.
void SetSystemCallHook(SystemCallHook hook);

// The call made by the C library's own syscall.
long RealSystemCall(long number, const long* args);

}  // namespace filecrc::testing
#endif
