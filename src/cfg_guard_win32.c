// SPDX-License-Identifier: MIT
// What code compiled with Control Flow Guard checks (clang -mguard=cf) calls before each indirect
// call, which mingw-w64 10's C runtime (Debian 12) does not define: the pointers to the check
// routine (x86 and x64) and to the dispatch routine (x64), and pass-through routines for them.
// In a CFG-enforcing process the loader replaces both pointers of the DLL, which the load
// configuration names (load_config_win32.c), with its own routines; where no loader does,
// they stay the pass-through ones.
#include <stdint.h>

// The check routine takes the target in ECX (x86, fastcall) or RCX (x64) and returns: it is a
// valid call target, as any function whose address is taken.
#if UINTPTR_MAX == 0xFFFFFFFFu
__attribute__((fastcall)) static void PassCheck(uintptr_t target) { (void)target; }
#else
static void PassCheck(uintptr_t target) { (void)target; }
#endif

// The x64 dispatch routine jumps to the target in RAX. It must not be a valid call target
// itself: an indirect call that reached it would jump anywhere RAX points, past the check. The
// compiler lists every function whose address is taken in the object's table of call targets
// (.gfids), which lld copies into the image's; so the routine is written in assembly and
// declared to C as data, whose address no table records.
#if UINTPTR_MAX != 0xFFFFFFFFu
__asm__(".text\n"
        ".p2align 4\n"
        "filecrc_pass_dispatch:\n"
        "  jmp *%rax\n");
extern const char filecrc_pass_dispatch[];
#endif

// The pointers the loader overwrites sit in .00cfg, which lld places among read-only data.
__attribute__((section(".00cfg"))) void* __guard_check_icall_fptr = (void*)PassCheck;
#if UINTPTR_MAX != 0xFFFFFFFFu
__attribute__((section(".00cfg"))) void* __guard_dispatch_icall_fptr =
    (void*)filecrc_pass_dispatch;
#endif

