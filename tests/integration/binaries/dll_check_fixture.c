/* SPDX-License-Identifier: MIT */
/* A DLL with the faults scripts/check-pe-files.py exists to catch: the export under
 * filecrc.def's name pops its own arguments (stdcall; x64 has one calling convention, so there
 * it is cdecl), the symbol table is left in, no CET mark, and among its Control Flow Guard
 * targets are a routine that jumps wherever a register points and one that starts off a 16-byte
 * boundary. */
#include <stdint.h>
#include <wchar.h>

__declspec(dllexport) int32_t __stdcall CheckFileCRC_VC(const wchar_t* first,
                                                        const wchar_t* second) {
  return first == second ? 1 : -1;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
#define FIXTURE_SYMBOL(name) "_" #name
#define FIXTURE_JUMP "jmp *%eax"
#else
#define FIXTURE_SYMBOL(name) #name
#define FIXTURE_JUMP "jmp *%rax"
#endif
__asm__(".text\n"
        ".p2align 4\n"
        ".def " FIXTURE_SYMBOL(FixtureJump) "; .scl 2; .type 32; .endef\n"
        ".globl " FIXTURE_SYMBOL(FixtureJump) "\n"
        FIXTURE_SYMBOL(FixtureJump) ":\n"
        "  " FIXTURE_JUMP "\n"
        ".p2align 4\n"
        "  nop\n"
        ".def " FIXTURE_SYMBOL(FixtureOffBoundary) "; .scl 2; .type 32; .endef\n"
        ".globl " FIXTURE_SYMBOL(FixtureOffBoundary) "\n"
        FIXTURE_SYMBOL(FixtureOffBoundary) ":\n"
        "  ret\n");
void FixtureJump(void);
void FixtureOffBoundary(void);

/* Their addresses taken, so that the compiler lists them as call targets. */
__declspec(dllexport) void (*const fixture_targets[])(void) = {FixtureJump, FixtureOffBoundary};
