/* SPDX-License-Identifier: MIT */
/* Loads a copy of filecrc.dll from this program's folder and reads, in the loaded image, the
 * stack protector's guard, at the RVA that filecrc.dll's own load configuration names as its
 * SecurityCookie (a copy's field may have been cleared; guard_variants.py changes no layout).
 * guard_seeded_host NAME: the guard no longer holds Windows' default value (nor zero) and keeps
 *   the default's reserved bits (x64: the upper 16 zero; x86: not all zero), whether the loader
 *   or the entry point replaced it;
 * guard_seeded_host NAME HEX: the guard holds HEX, the value the file gave it, which is not the
 *   default and so neither the loader nor the entry point may replace.
 * Exits 0 when that holds. */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#if UINTPTR_MAX == 0xFFFFFFFFu
#define DEFAULT_COOKIE ((uintptr_t)0xBB40E64Eu)
#define RESERVED_BITS_KEPT(guard) (((guard) & 0xFFFF0000u) != 0)
#else
#define DEFAULT_COOKIE ((uintptr_t)0x00002B992DDFA232ull)
#define RESERVED_BITS_KEPT(guard) (((guard) >> 48) == 0)
#endif

static HMODULE Load(const wchar_t* name) {
  HMODULE library = LoadLibraryExW(name, NULL,
      LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == NULL) {
    printf("cannot load %ls (error %lu)\n", name, GetLastError());
  }
  return library;
}

/* The RVA of the guard that the module's load configuration names, or 0. */
static uintptr_t GuardRva(HMODULE library) {
  const unsigned char* base = (const unsigned char*)library;
  const IMAGE_NT_HEADERS* headers =
      (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY* directory =
      &headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
  const IMAGE_LOAD_CONFIG_DIRECTORY* config;
  if (directory->Size == 0) {
    return 0;
  }
  config = (const IMAGE_LOAD_CONFIG_DIRECTORY*)(base + directory->VirtualAddress);
  return config->SecurityCookie ? (uintptr_t)config->SecurityCookie - (uintptr_t)base : 0;
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t* name = argc > 1 ? argv[1] : L"filecrc.dll";
  HMODULE shipped = Load(L"filecrc.dll");
  HMODULE copy = Load(name);
  uintptr_t rva;
  uintptr_t guard;
  if (shipped == NULL || copy == NULL) {
    return 1;
  }
  rva = GuardRva(shipped);
  if (rva == 0) {
    puts("filecrc.dll's load configuration names no security cookie");
    return 1;
  }
  guard = *(const uintptr_t*)((const unsigned char*)copy + rva);
  printf("%ls: stack guard after loading: %#llx (the default: %#llx)\n", name,
         (unsigned long long)guard, (unsigned long long)DEFAULT_COOKIE);
  if (argc > 2) {
    return guard == (uintptr_t)wcstoull(argv[2], NULL, 16) ? 0 : 1;
  }
  return guard != DEFAULT_COOKIE && guard != 0 && RESERVED_BITS_KEPT(guard) ? 0 : 1;
}
