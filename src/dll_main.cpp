// SPDX-License-Identifier: MIT
// The load routine of the DLL and of the NSIS plug-ins. Loading and unloading do no work of the
// library's own: there is no state to set up or tear down, and every reason the system calls
// with is answered with success. The one thing done first, before any protected function runs,
// is the stack guard's seeding where the loader left it at its default; so the routine itself
// is built without the protector.
#include <windows.h>

#include "stack_guard_win32.h"

extern "C" __attribute__((no_stack_protector)) BOOL WINAPI DllMain(HINSTANCE, DWORD reason,
                                                                   LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    filecrc_seed_stack_guard();
  }
  return TRUE;
}
