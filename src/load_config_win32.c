// SPDX-License-Identifier: MIT
// The load configuration directory, which the linker finds by the name _load_config_used, of
// the DLL and of every other program that links the library's code (src/win32.cmake). The C
// runtime of mingw-w64 10 (Debian 12) defines none, and the DLL starts without that runtime's
// start-up code anyway, so the library carries its own. Two things ride on it:
// - the stack protector's guard (SecurityCookie): the loader of Windows 8 and later, and Wine's,
//   replaces the documented default value with a random one before the entry point runs; where
//   it is still the default (Windows Vista and 7), the entry point seeds it
//   (stack_guard_win32.c);
// - Control Flow Guard: lld fills the __guard_* tables; the loader of a CFG-enforcing process
//   replaces the check and dispatch routines named here (cfg_guard_win32.c) with its own.
// The layout follows the PE format's IMAGE_LOAD_CONFIG_DIRECTORY32/64 up to the long-jump table;
// Size tells the loader where the structure ends.
#include <stddef.h>
#include <stdint.h>

#include "stack_guard_win32.h"

// The stack protector's guard (stack_guard_win32.h), holding the default until it is seeded.
uintptr_t __stack_chk_guard = FILECRC_DEFAULT_COOKIE;

// A smashed stack ends the process at once, with no handler, unwinder or message run in it:
// the fail-fast interrupt with FAST_FAIL_STACK_COOKIE_CHECK_FAILURE, as MSVC's /GS does.
__attribute__((noreturn)) void __stack_chk_fail(void) {
  __asm__ volatile("int $0x29" : : "c"(2));
  __builtin_unreachable();
}

// The routines' pointers, in cfg_guard_win32.c.
extern void* __guard_check_icall_fptr;
#if UINTPTR_MAX != 0xFFFFFFFFu
extern void* __guard_dispatch_icall_fptr;
#endif

// Defined by lld: the address-taken function table, the IAT entries and long-jump targets taken
// by address, their counts, and the guard flags.
extern char __guard_fids_table[], __guard_iat_table[], __guard_longjmp_table[];
extern char __guard_fids_count[], __guard_iat_count[], __guard_longjmp_count[];
extern char __guard_flags[];

typedef struct {
  uint32_t size;
  uint32_t time_date_stamp;
  uint16_t major_version;
  uint16_t minor_version;
  uint32_t global_flags_clear;
  uint32_t global_flags_set;
  uint32_t critical_section_default_timeout;
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint32_t de_commit_free_block_threshold;
  uint32_t de_commit_total_free_threshold;
  uintptr_t lock_prefix_table;
  uint32_t maximum_allocation_size;
  uint32_t virtual_memory_threshold;
  uint32_t process_heap_flags;
  uint32_t process_affinity_mask;
#else
  uint64_t de_commit_free_block_threshold;
  uint64_t de_commit_total_free_threshold;
  uintptr_t lock_prefix_table;
  uint64_t maximum_allocation_size;
  uint64_t virtual_memory_threshold;
  uint64_t process_affinity_mask;
  uint32_t process_heap_flags;
#endif
  uint16_t csd_version;
  uint16_t dependent_load_flags;
  uintptr_t edit_list;
  uintptr_t security_cookie;
  uintptr_t se_handler_table;
  uintptr_t se_handler_count;
  uintptr_t guard_cf_check_function_pointer;
  uintptr_t guard_cf_dispatch_function_pointer;
  uintptr_t guard_cf_function_table;
  uintptr_t guard_cf_function_count;
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint32_t guard_flags;
  uint16_t code_integrity_flags;
  uint16_t code_integrity_catalog;
#else
  // GuardFlags with CodeIntegrity's Flags and Catalog, zero, above it: a 64-bit word, as C can
  // write an absolute symbol's value only into a pointer-sized field.
  uint64_t guard_flags;
#endif
  uint32_t code_integrity_catalog_offset;
  uint32_t code_integrity_reserved;
  uintptr_t guard_address_taken_iat_entry_table;
  uintptr_t guard_address_taken_iat_entry_count;
  uintptr_t guard_long_jump_target_table;
  uintptr_t guard_long_jump_target_count;
} LoadConfig;

// The sizes the PE format gives the structure up to GuardLongJumpTargetCount.
_Static_assert(sizeof(LoadConfig) == (UINTPTR_MAX == 0xFFFFFFFFu ? 120 : 192),
               "load configuration layout");
_Static_assert(offsetof(LoadConfig, security_cookie) == (UINTPTR_MAX == 0xFFFFFFFFu ? 60 : 88),
               "SecurityCookie offset");

const LoadConfig _load_config_used = {
  .size = sizeof(LoadConfig),
  .security_cookie = (uintptr_t)&__stack_chk_guard,
  .guard_cf_check_function_pointer = (uintptr_t)&__guard_check_icall_fptr,
#if UINTPTR_MAX != 0xFFFFFFFFu
  .guard_cf_dispatch_function_pointer = (uintptr_t)&__guard_dispatch_icall_fptr,
#endif
  .guard_cf_function_table = (uintptr_t)__guard_fids_table,
  .guard_cf_function_count = (uintptr_t)__guard_fids_count,
  .guard_flags = (uintptr_t)__guard_flags,
  .guard_address_taken_iat_entry_table = (uintptr_t)__guard_iat_table,
  .guard_address_taken_iat_entry_count = (uintptr_t)__guard_iat_count,
  .guard_long_jump_target_table = (uintptr_t)__guard_longjmp_table,
  .guard_long_jump_target_count = (uintptr_t)__guard_longjmp_count,
};
