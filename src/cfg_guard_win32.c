// SPDX-License-Identifier: MIT
// What code compiled with Control Flow Guard checks (clang -mguard=cf) calls before each indirect
// call, which mingw-w64 10's C runtime (Debian 12) does not define: the pointers to the check
// routine (x86 and x64) and to the dispatch routine (x64), and pass-through routines for them.
// In a CFG-enforcing process the loader replaces both pointers of the DLL, which the load
// configuration names (load_config_win32.c), with its own routines; where no loader does,
// they stay the pass-through ones.
#include <stdint.h>

// The check routine takes the target in ECX (x86, fastcall) or RCX (x64);
// the x64 dispatch routine jumps to the target in RAX. Both are stand-ins for the loader's.
#if UINTPTR_MAX == 0xFFFFFFFFu
__attribute__((fastcall)) static void PassCheck(uintptr_t target) { (void)target; }
#else
static void PassCheck(uintptr_t target) { (void)target; }
__attribute__((naked)) static void PassDispatch(void) { __asm__("jmp *%rax"); }
#endif

// The pointers the loader overwrites sit in .00cfg, which lld places among read-only data.
__attribute__((section(".00cfg"))) void* __guard_check_icall_fptr = (void*)PassCheck;
#if UINTPTR_MAX != 0xFFFFFFFFu
__attribute__((section(".00cfg"))) void* __guard_dispatch_icall_fptr = (void*)PassDispatch;
#endif

