/* SPDX-License-Identifier: MIT */
/* Starts a copy of filecrc.exe as its debugger and reads the stack protector's guard in the
 * running process twice: when the thread reaches the file's entry point (what the loader left)
 * and when it reaches the C runtime's start-up, mainCRTStartup, to which the entry point hands
 * over (what the C runtime and main will check). The process is stopped at each by a breakpoint
 * and ended after the second. The guard's and mainCRTStartup's addresses are read from the link
 * map filecrc.exe.map, which holds for the copy as well: a copy changes no layout.
 * exe_guard_host EXE MAP seeded: the loader left the default (the copy's load configuration
 *   names no cookie, as the loaders of Windows Vista and 7 seed none), and the entry point
 *   replaced it with a value that keeps the default's reserved bits (x64: the upper 16 zero;
 *   x86: not all zero);
 * exe_guard_host EXE MAP kept: the loader replaced the default, and that value is the one the C
 *   runtime's start-up finds: the entry point left it.
 * Exits 0 when that holds. */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#if UINTPTR_MAX == 0xFFFFFFFFu
#define DEFAULT_COOKIE ((uintptr_t)0xBB40E64Eu)
#define RESERVED_BITS_KEPT(guard) (((guard) & 0xFFFF0000u) != 0)
#define C_SYMBOL(name) "_" name /* the map names C symbols as the linker does */
#else
#define DEFAULT_COOKIE ((uintptr_t)0x00002B992DDFA232ull)
#define RESERVED_BITS_KEPT(guard) (((guard) >> 48) == 0)
#define C_SYMBOL(name) name
#endif

#define INT3 0xCC

/* The RVAs of the guard and of mainCRTStartup, from the map's "Preferred load address" line and
 * its public symbols' lines ("  0004:00000034  ___stack_chk_guard  000000000040f034  obj").
 * Returns 0 when the map lacks one of them. */
static int ReadMap(const wchar_t* path, uintptr_t* guard_rva, uintptr_t* start_rva) {
  FILE* map = _wfopen(path, L"r");
  char line[1024];
  unsigned long long preferred = 0;
  unsigned long long guard = 0;
  unsigned long long start = 0;
  if (map == NULL) {
    printf("cannot open %ls\n", path);
    return 0;
  }
  while (fgets(line, sizeof line, map) != NULL) {
    unsigned section;
    unsigned offset;
    char name[512];
    unsigned long long address;
    if (sscanf(line, " Preferred load address is %llx", &address) == 1) {
      preferred = address;
    } else if (sscanf(line, " %x:%x %511s %llx", &section, &offset, name, &address) == 4) {
      if (strcmp(name, C_SYMBOL("__stack_chk_guard")) == 0) {
        guard = address;
      } else if (strcmp(name, C_SYMBOL("mainCRTStartup")) == 0) {
        start = address;
      }
    }
  }
  fclose(map);
  if (preferred == 0 || guard == 0 || start == 0) {
    printf("%ls names no load address, guard or mainCRTStartup\n", path);
    return 0;
  }
  *guard_rva = (uintptr_t)(guard - preferred);
  *start_rva = (uintptr_t)(start - preferred);
  return 1;
}

static int ReadRemote(HANDLE process, uintptr_t address, void* out, SIZE_T size) {
  SIZE_T done = 0;
  return ReadProcessMemory(process, (LPCVOID)address, out, size, &done) && done == size;
}

/* Writes one byte of code, through the page's protection. */
static int WriteCodeByte(HANDLE process, uintptr_t address, unsigned char value) {
  DWORD old;
  SIZE_T done = 0;
  if (!VirtualProtectEx(process, (LPVOID)address, 1, PAGE_EXECUTE_READWRITE, &old)) {
    return 0;
  }
  BOOL written = WriteProcessMemory(process, (LPVOID)address, &value, 1, &done);
  VirtualProtectEx(process, (LPVOID)address, 1, old, &old);
  FlushInstructionCache(process, (LPCVOID)address, 1);
  return written && done == 1;
}

/* The entry point's address in the image mapped at base, from its PE header. */
static uintptr_t EntryPoint(HANDLE process, uintptr_t base) {
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS nt;
  if (!ReadRemote(process, base, &dos, sizeof dos) ||
      !ReadRemote(process, base + dos.e_lfanew, &nt, sizeof nt)) {
    return 0;
  }
  return base + nt.OptionalHeader.AddressOfEntryPoint;
}

/* A stop at a breakpoint of ours: its byte restored and the thread sent back to run it. */
static int Resume(HANDLE process, DWORD thread_id, uintptr_t address, unsigned char original) {
  HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, thread_id);
  CONTEXT context;
  int ok;
  if (thread == NULL) {
    return 0;
  }
  memset(&context, 0, sizeof context);
  context.ContextFlags = CONTEXT_CONTROL;
  ok = WriteCodeByte(process, address, original) && GetThreadContext(thread, &context);
#if UINTPTR_MAX == 0xFFFFFFFFu
  context.Eip = (DWORD)address;
#else
  context.Rip = address;
#endif
  ok = ok && SetThreadContext(thread, &context);
  CloseHandle(thread);
  return ok;
}

/* The guard at the entry point and at mainCRTStartup, read from the process of command line
 * `exe` under this debugger. */
static int Observe(wchar_t* exe, uintptr_t guard_rva, uintptr_t start_rva,
                   uintptr_t* at_entry, uintptr_t* at_start) {
  STARTUPINFOW startup;
  PROCESS_INFORMATION info;
  HANDLE process = NULL;
  uintptr_t base = 0;
  uintptr_t entry = 0;
  unsigned char entry_byte = 0;
  unsigned char start_byte = 0;
  int stops = 0;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessW(NULL, exe, NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL,
                      &startup, &info)) {
    printf("cannot start %ls (error %lu)\n", exe, GetLastError());
    return 0;
  }
  CloseHandle(info.hThread);
  while (stops < 2) {
    DEBUG_EVENT event;
    DWORD status = DBG_CONTINUE;
    if (!WaitForDebugEvent(&event, 30000)) {
      puts("no debug event within 30 s");
      break;
    }
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
      process = event.u.CreateProcessInfo.hProcess;
      base = (uintptr_t)event.u.CreateProcessInfo.lpBaseOfImage;
      if (event.u.CreateProcessInfo.hFile != NULL) {
        CloseHandle(event.u.CreateProcessInfo.hFile);
      }
      entry = EntryPoint(process, base);
      if (entry == 0 || !ReadRemote(process, entry, &entry_byte, 1) ||
          !ReadRemote(process, base + start_rva, &start_byte, 1) ||
          !WriteCodeByte(process, entry, INT3)) {
        puts("cannot set the breakpoint at the entry point");
        break;
      }
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
      if (event.u.LoadDll.hFile != NULL) {
        CloseHandle(event.u.LoadDll.hFile);
      }
    } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      printf("the process exited (%lu) before its stops\n", event.u.ExitProcess.dwExitCode);
      break;
    } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
      const EXCEPTION_RECORD* record = &event.u.Exception.ExceptionRecord;
      uintptr_t address = (uintptr_t)record->ExceptionAddress;
      if (record->ExceptionCode != EXCEPTION_BREAKPOINT) {
        status = DBG_EXCEPTION_NOT_HANDLED;
      } else if (stops == 0 && address == entry) {
        /* The loader's work is done; no code of the file's has run. Next: mainCRTStartup. */
        if (!ReadRemote(process, base + guard_rva, at_entry, sizeof *at_entry) ||
            !Resume(process, event.dwThreadId, entry, entry_byte) ||
            !WriteCodeByte(process, base + start_rva, INT3)) {
          puts("cannot read the guard at the entry point");
          break;
        }
        stops = 1;
      } else if (stops == 1 && address == base + start_rva) {
        if (!ReadRemote(process, base + guard_rva, at_start, sizeof *at_start)) {
          puts("cannot read the guard at mainCRTStartup");
          break;
        }
        stops = 2;
      }
      /* Any other breakpoint (the system's, when a debugger attaches) is passed over. */
    }
    if (stops == 2) {
      TerminateProcess(process, 0);
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  if (stops < 2) {
    TerminateProcess(info.hProcess, 1);
  }
  WaitForSingleObject(info.hProcess, 30000);
  CloseHandle(info.hProcess);
  return stops == 2;
}

int wmain(int argc, wchar_t** argv) {
  uintptr_t guard_rva;
  uintptr_t start_rva;
  uintptr_t at_entry = 0;
  uintptr_t at_start = 0;
  int seeded;
  wchar_t command[MAX_PATH + 3];
  if (argc != 4 || (wcscmp(argv[3], L"seeded") != 0 && wcscmp(argv[3], L"kept") != 0)) {
    puts("usage: exe_guard_host EXE MAP seeded|kept");
    return 2;
  }
  seeded = wcscmp(argv[3], L"seeded") == 0;
  if (!ReadMap(argv[2], &guard_rva, &start_rva)) {
    return 1;
  }
  swprintf(command, sizeof command / sizeof command[0], L"\"%ls\"", argv[1]);
  if (!Observe(command, guard_rva, start_rva, &at_entry, &at_start)) {
    return 1;
  }
  printf("%ls: stack guard at the entry point %#llx, at mainCRTStartup %#llx (the default: "
         "%#llx)\n", argv[1], (unsigned long long)at_entry, (unsigned long long)at_start,
         (unsigned long long)DEFAULT_COOKIE);
  if (seeded) {
    return at_entry == DEFAULT_COOKIE && at_start != DEFAULT_COOKIE && at_start != 0 &&
                   RESERVED_BITS_KEPT(at_start)
               ? 0
               : 1;
  }
  return at_entry != DEFAULT_COOKIE && at_start == at_entry ? 0 : 1;
}
