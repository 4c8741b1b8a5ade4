// SPDX-License-Identifier: MIT
#include "system_call_hook.h"

#if defined(__linux__)
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>

namespace filecrc::testing {
namespace {

std::atomic<SystemCallHook> g_hook{nullptr};

using SyscallFunction = long (*)(long, ...);

SyscallFunction TheCLibrarysSyscall() {
  static const auto real = reinterpret_cast<SyscallFunction>(::dlsym(RTLD_NEXT, "syscall"));
  return real;
}

}  // namespace

void SetSystemCallHook(SystemCallHook hook) { g_hook.store(hook); }

long RealSystemCall(long number, const long* args) {
  return TheCLibrarysSyscall()(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

}  // namespace filecrc::testing

// Every system call takes at most six argument words; reading six whatever the call passed is
// what the C library's own syscall does.
extern "C" long syscall(long number, ...) {
  long args[6];
  va_list list;
  va_start(list, number);
  for (long& arg : args) arg = va_arg(list, long);
  va_end(list);
  long result = 0;
  const filecrc::testing::SystemCallHook hook = filecrc::testing::g_hook.load();
  if (hook != nullptr && hook(number, args, &result)) return result;
  return filecrc::testing::RealSystemCall(number, args);
}
#endif
