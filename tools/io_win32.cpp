// SPDX-License-Identifier: MIT
// The command's system on Windows: the UTF-16 command line, lists read as bytes, and standard
// output and error written with WriteFile as UTF-8 or, to a console, with WriteConsoleW as
// UTF-16, each write checked. (msvcrt's streams report success on a pipe whose reader has gone,
// and on a closed handle.) Nothing passes through the ANSI code page.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "decimal.h"
#include "io.h"
#include "list_reader.h"
#include "utf8.h"
#include "wide_text_win32.h"

namespace filecrc::command {

struct ListInput {
  HANDLE handle;
  bool owned;              // not standard input's
  bool console;            // typed at a console, read as UTF-16
  bool console_ended;      // Ctrl+Z typed
  wchar_t high_surrogate;  // the end of a console read, whose pair the next read begins with
};

namespace {

constexpr std::size_t kOutputBufferSize = std::size_t{1} << 16;
constexpr wchar_t kEndOfConsoleInput = 0x1A;  // Ctrl+Z
constexpr wchar_t kReplacementCharacter = 0xFFFD;
constexpr DWORD kConsoleReadUnits = 1024;
static_assert(3 * (kConsoleReadUnits + 1) + 1 <= kListReadLeast, "a console read fits a list read");

char output_buffer[kOutputBufferSize];
std::size_t output_buffered = 0;
DWORD output_error = 0;  // the first error a write to standard output reported

wchar_t** wide_arguments = nullptr;
int output_is_console = -1;  // not yet known

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// The UTF-8 bytes as UTF-16 to a console, which shows every character so, whatever its code page.
DWORD WriteToConsole(HANDLE console, const char* bytes, std::size_t size) {
  auto* wide = static_cast<wchar_t*>(std::malloc((size + 1) * sizeof(wchar_t)));
  if (wide == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD error = 0;
  if (!Utf8ToUtf16(bytes, size, wide, size + 1)) {
    error = ERROR_NO_UNICODE_TRANSLATION;
  } else {
    for (const wchar_t* rest = wide; *rest != 0 && error == 0;) {
      const std::size_t length = std::wcslen(rest);
      DWORD written = 0;
      if (!::WriteConsoleW(console, rest, length > 8192 ? 8192 : static_cast<DWORD>(length),
                           &written, nullptr)) {
        error = ::GetLastError();
      } else if (written == 0) {
        error = ERROR_WRITE_FAULT;
      }
      rest += written;
    }
  }
  std::free(wide);
  return error;
}

// Writes all the bytes to the handle: to a console as UTF-16, else as they are. 0 or the error.
DWORD WriteAll(HANDLE handle, const char* bytes, std::size_t size) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  if (size == 0) return 0;
  if (IsConsole(handle)) return WriteToConsole(handle, bytes, size);
  while (size > 0) {
    const DWORD chunk = size > (DWORD{1} << 30) ? DWORD{1} << 30 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes += written;
    size -= written;
  }
  return 0;
}

void FlushOutput() {
  if (output_error == 0) {
    output_error = WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), output_buffer, output_buffered);
  }
  output_buffered = 0;
}

const char* Reason(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return "Broken pipe";
    case ERROR_INVALID_HANDLE: return "The handle is invalid";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_NO_UNICODE_TRANSLATION: return "not valid UTF-16";
    default: break;
  }
  static char text[40] = "Windows error ";
  char digits[21];
  std::strcpy(text + std::strlen("Windows error "), FormatDecimal(error, digits));
  return text;
}

// Reads up to size bytes; *got 0 at the end, which a pipe whose writer has closed has reached.
// 0 or the error.
DWORD ReadBytes(HANDLE handle, char* bytes, std::size_t size, std::size_t* got) {
  DWORD count = 0;
  if (!::ReadFile(handle, bytes, size > (DWORD{1} << 30) ? DWORD{1} << 30
                                                         : static_cast<DWORD>(size),
                  &count, nullptr)) {
    if (::GetLastError() != ERROR_BROKEN_PIPE) return ::GetLastError();
    count = 0;
  }
  *got = count;
  return 0;
}

// What is typed at the console up to Ctrl+Z, as UTF-8: up to kConsoleReadUnits at a time, whose
// UTF-8 and a zero fit in kListReadLeast bytes. 0 or the error.
DWORD ReadConsoleBytes(ListInput* input, char* bytes, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got == 0 && !input->console_ended) {
    wchar_t wide[kConsoleReadUnits + 2];
    std::size_t length = 0;
    if (input->high_surrogate != 0) wide[length++] = input->high_surrogate;
    input->high_surrogate = 0;
    DWORD count = 0;
    if (!::ReadConsoleW(input->handle, wide + length, kConsoleReadUnits, &count, nullptr)) {
      return ::GetLastError();
    }
    const wchar_t* end = std::wmemchr(wide + length, kEndOfConsoleInput, count);
    input->console_ended = count == 0 || end != nullptr;
    length += end != nullptr ? static_cast<std::size_t>(end - (wide + length)) : count;
    if (!input->console_ended && length > 0 && wide[length - 1] >= 0xD800 &&
        wide[length - 1] <= 0xDBFF) {
      input->high_surrogate = wide[--length];
    }
    wide[length] = 0;
    if (!Utf16ToUtf8(wide, bytes, size)) return ERROR_NO_UNICODE_TRANSLATION;
    *got = std::strlen(bytes);
  }
  return 0;
}

}  // namespace

char* ArgumentText(const wchar_t* argument, bool* exact) {
  const std::size_t length = std::wcslen(argument);
  const std::size_t capacity = 3 * length + 1;
  auto* text = static_cast<char*>(std::malloc(capacity));
  auto* mended = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
  *exact = true;
  if (text != nullptr && mended != nullptr && !Utf16ToUtf8(argument, text, capacity)) {
    *exact = false;
    for (std::size_t i = 0; i <= length; ++i) {
      const wchar_t unit = argument[i];
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
      const bool paired_high = high && argument[i + 1] >= 0xDC00 && argument[i + 1] <= 0xDFFF;
      const bool paired_low =
          low && i > 0 && argument[i - 1] >= 0xD800 && argument[i - 1] <= 0xDBFF;
      mended[i] = (high && !paired_high) || (low && !paired_low) ? kReplacementCharacter : unit;
    }
    Utf16ToUtf8(mended, text, capacity);
  }
  std::free(mended);
  return text;
}

bool StartCommand(int, char**, const Argument** arguments, int* count) {
  // The system keeps the command line in UTF-16; argv has it in the ANSI code page, which
  // cannot spell every name.
  int wide_count = 0;
  wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &wide_count);
  if (wide_arguments == nullptr) return false;
  auto* all =
      static_cast<Argument*>(std::malloc(sizeof(Argument) * static_cast<unsigned>(wide_count)));
  if (all == nullptr) return false;
  for (int i = 0; i < wide_count; ++i) {
    bool exact = true;
    const char* text = ArgumentText(wide_arguments[i], &exact);
    if (text == nullptr) return false;
    all[i] = Argument{text, exact, wide_arguments[i]};
  }
  *arguments = all;
  *count = wide_count;
  return true;
}

void FreeArguments(const Argument* arguments, int count) {
  for (int i = 0; i < count; ++i) std::free(const_cast<char*>(arguments[i].text));
  std::free(const_cast<Argument*>(arguments));
  ::LocalFree(wide_arguments);
}

bool Print(const char* text, std::size_t size) {
  for (std::size_t i = 0; i < size && output_error == 0; ++i) {
    if (output_buffered + 2 > kOutputBufferSize) FlushOutput();
    if (text[i] == '\n') output_buffer[output_buffered++] = '\r';
    output_buffer[output_buffered++] = text[i];
  }
  // A console shows each piece as it comes; UTF-8 is whole in every piece printed.
  if (output_is_console < 0) output_is_console = IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
  if (output_is_console != 0) FlushOutput();
  return output_error == 0;
}

bool Print(const char* text) { return Print(text, std::strlen(text)); }

bool OutputWorks() { return output_error == 0; }

bool FinishOutput(const char* what) {
  FlushOutput();
  if (output_error == 0) return true;
  Complain({"filecrc: cannot write the ", what, ": ", Reason(output_error), "\n"});
  return false;
}

void Complain(std::initializer_list<const char*> pieces) {
  FlushOutput();
  std::size_t size = 0;
  for (const char* piece : pieces) {
    for (const char* c = piece; *c != 0; ++c) size += *c == '\n' ? 2 : 1;
  }
  auto* text = static_cast<char*>(std::malloc(size));
  if (text == nullptr) return;
  std::size_t length = 0;
  for (const char* piece : pieces) {
    for (const char* c = piece; *c != 0; ++c) {
      if (*c == '\n') text[length++] = '\r';
      text[length++] = *c;
    }
  }
  WriteAll(::GetStdHandle(STD_ERROR_HANDLE), text, length);
  std::free(text);
}

ListInput* OpenList(const Argument& list, bool standard_input, bool* from_current_directory,
                    const char** reason) {
  const HANDLE handle =
      standard_input ? ::GetStdHandle(STD_INPUT_HANDLE)
                     : ::CreateFileW(list.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    *reason = Reason(handle == nullptr ? ERROR_INVALID_HANDLE : ::GetLastError());
    return nullptr;
  }
  // A pipe, a console or another device has no directory of its own.
  *from_current_directory = standard_input || ::GetFileType(handle) != FILE_TYPE_DISK;
  auto* input = static_cast<ListInput*>(std::malloc(sizeof(ListInput)));
  if (input == nullptr) {
    if (!standard_input) ::CloseHandle(handle);
    *reason = Reason(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  *input = ListInput{handle, !standard_input, IsConsole(handle), false, 0};
  return input;
}

bool ReadList(void* source, char* bytes, std::size_t size, std::size_t* got,
              const char** reason) {
  auto* input = static_cast<ListInput*>(source);
  const DWORD error = input->console ? ReadConsoleBytes(input, bytes, size, got)
                                     : ReadBytes(input->handle, bytes, size, got);
  if (error == 0) return true;
  *reason = Reason(error);
  return false;
}

void CloseList(ListInput* input) {
  if (input->owned) ::CloseHandle(input->handle);
  std::free(input);
}

}  // namespace filecrc::command
