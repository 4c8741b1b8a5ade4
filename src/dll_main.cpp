// SPDX-License-Identifier: MIT
// The DLL's load routine. Loading and unloading do no work of the library's own: there is no
// state to set up or tear down, and every reason the system calls with is answered with success.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
