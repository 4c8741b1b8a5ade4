/* SPDX-License-Identifier: MIT */
/* A host in C on Windows that loads filecrc.dll at run time, by its bare name from the program's
   directory, and calls it through a __cdecl function pointer over a few cases in a scratch
   directory of its own, and many times in a loop: what a caller's declaration can break is the
   passing of the arguments and the calling convention. Prints one line per case; exits 1 when
   any result differs. */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

typedef int32_t (__cdecl *check_fn)(const wchar_t*, const wchar_t*);

#define LOOP_CALLS 10000

static const wchar_t kText[] = L"The quick brown fox jumps over the lazy dog";
/* With Windows' 16-bit wchar_t, each of these two characters takes a surrogate pair. */
static const wchar_t kNonBmp[] = L"\U0001F600-\U0001D11E.bin";

/* Set by main before any path is built; the helpers below all depend on it. */
static wchar_t root[MAX_PATH];

/* Returns the caller's buffer so the call can stand as an argument. The buffer must hold MAX_PATH
   characters, and two paths needed at once need two buffers. */
static const wchar_t* InRoot(const wchar_t* name, wchar_t* path) {
  swprintf(path, MAX_PATH, L"%ls\\%ls", root, name);
  return path;
}

static int Write(const wchar_t* name, const void* bytes, DWORD size) {
  wchar_t path[MAX_PATH];
  HANDLE file = CreateFileW(InRoot(name, path), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD written = 0;
  /* The size comparison also turns a short write into a failure. */
  int ok = file != INVALID_HANDLE_VALUE && WriteFile(file, bytes, size, &written, NULL) &&
           written == size;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok;
}

static int MakeFiles(void) {
  const DWORD text_size = (DWORD)(sizeof kText - sizeof kText[0]);
  wchar_t other[sizeof kText / sizeof kText[0]];
  wcscpy(other, kText);
  other[16] = L'c';
  return Write(L"same.bin", kText, text_size) && Write(L"same-copy.bin", kText, text_size) &&
         Write(kNonBmp, kText, text_size) && Write(L"different.bin", other, text_size);
}

static void RemoveFiles(void) {
  static const wchar_t* const names[] = {L"same.bin", L"same-copy.bin", kNonBmp,
                                         L"different.bin"};
  wchar_t path[MAX_PATH];
  size_t i;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) DeleteFileW(InRoot(names[i], path));
  RemoveDirectoryW(root);
}

struct Case {
  const char* name;
  const wchar_t* first;
  const wchar_t* second;
  int32_t expected;
};

int main(void) {
  static const struct Case cases[] = {
      {"same", L"same.bin", L"same-copy.bin", 1},
      {"different", L"same.bin", L"different.bin", -1},
      {"first missing", L"absent.bin", L"same.bin", -2},
      {"second missing", L"same.bin", L"absent.bin", -3},
      {"non-BMP name", kNonBmp, L"same.bin", 1},
  };
  wchar_t temp[MAX_PATH], first[MAX_PATH], second[MAX_PATH];
  int passed = 0, failed = 0, wrong_in_loop = 0, i;
  HMODULE library = LoadLibraryExW(L"filecrc.dll", NULL,
      LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  check_fn check = (check_fn)(void (*)(void))GetProcAddress(library, "CheckFileCRC_VC");
  if (check == NULL) {
    printf("cannot load filecrc.dll or find CheckFileCRC_VC (error %lu)\n", GetLastError());
    return 1;
  }
  GetTempPathW(MAX_PATH, temp);
  swprintf(root, MAX_PATH, L"%lsfilecrc-c-pointer-host-%lu", temp, GetCurrentProcessId());
  if (!CreateDirectoryW(root, NULL) || !MakeFiles()) {
    printf("cannot make the files (error %lu)\n", GetLastError());
    RemoveFiles();
    return 1;
  }
  for (i = 0; i < (int)(sizeof cases / sizeof cases[0]); ++i) {
    const int32_t got = check(InRoot(cases[i].first, first), InRoot(cases[i].second, second));
    const int ok = got == cases[i].expected;
    ok ? ++passed : ++failed;
    printf("%s %s: expected %d, got %d\n", ok ? "ok  " : "FAIL", cases[i].name,
           (int)cases[i].expected, (int)got);
  }
  for (i = 0; i < LOOP_CALLS; ++i)
    wrong_in_loop += check(InRoot(L"same.bin", first), InRoot(L"different.bin", second)) != -1;
  wrong_in_loop == 0 ? ++passed : ++failed;
  printf("%s %d calls in a loop: %d results other than -1\n", wrong_in_loop == 0 ? "ok  " : "FAIL",
         LOOP_CALLS, wrong_in_loop);
  RemoveFiles();
  FreeLibrary(library);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
