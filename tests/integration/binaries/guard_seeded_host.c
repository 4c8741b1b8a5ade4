/* SPDX-License-Identifier: MIT */
/* Loads filecrc.dll and reads, in the loaded image, the stack protector's guard that its load
 * configuration names (SecurityCookie). The file holds Windows' default value there; the loader
 * must have replaced it before the DLL's entry point ran, or every protected frame of every
 * process would carry the same, known guard. Exits 0 when it was replaced. */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>

#if UINTPTR_MAX == 0xFFFFFFFFu
#define DEFAULT_COOKIE ((uintptr_t)0xBB40E64Eu)
#else
#define DEFAULT_COOKIE ((uintptr_t)0x00002B992DDFA232ull)
#endif

int main(void) {
  HMODULE library = LoadLibraryExW(L"filecrc.dll", NULL,
      LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  const unsigned char* base = (const unsigned char*)library;
  const IMAGE_NT_HEADERS* headers;
  const IMAGE_DATA_DIRECTORY* directory;
  const IMAGE_LOAD_CONFIG_DIRECTORY* config;
  uintptr_t guard;
  if (library == NULL) {
    printf("cannot load filecrc.dll (error %lu)\n", GetLastError());
    return 1;
  }
  headers = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
  directory = &headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
  if (directory->Size == 0) {
    puts("filecrc.dll has no load configuration");
    return 1;
  }
  config = (const IMAGE_LOAD_CONFIG_DIRECTORY*)(base + directory->VirtualAddress);
  if (config->SecurityCookie == 0) {
    puts("the load configuration names no security cookie");
    return 1;
  }
  guard = *(const uintptr_t*)(uintptr_t)config->SecurityCookie;
  printf("stack guard after loading: %#llx (the file's: %#llx)\n", (unsigned long long)guard,
         (unsigned long long)DEFAULT_COOKIE);
  return guard != DEFAULT_COOKIE && guard != 0 ? 0 : 1;
}
