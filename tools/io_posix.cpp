// SPDX-License-Identifier: MIT
// The command's system on POSIX: the C library's streams, whose every failure is kept.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io.h"

namespace filecrc::command {
namespace {

// The first error a write to standard output reported; 0 while there was none.
int output_error = 0;
bool output_closed = false;

void NoteOutputError() {
  if (output_error == 0) output_error = errno != 0 ? errno : EIO;
}

}  // namespace

bool StartCommand(int argc, char** argv, const Argument** arguments, int* count) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  auto* all = static_cast<Argument*>(std::malloc(sizeof(Argument) * static_cast<unsigned>(argc)));
  if (all == nullptr) return false;
  for (int i = 0; i < argc; ++i) all[i] = Argument{argv[i], true, nullptr};
  *arguments = all;
  *count = argc;
  return true;
}

void FreeArguments(const Argument* arguments, int) { std::free(const_cast<Argument*>(arguments)); }

bool Print(const char* text, std::size_t size) {
  if (output_error != 0 || output_closed) return false;
  errno = 0;
  if (std::fwrite(text, 1, size, stdout) != size) NoteOutputError();
  return output_error == 0;
}

bool Print(const char* text) { return Print(text, std::strlen(text)); }

bool OutputWorks() { return output_error == 0 && !output_closed; }

bool FinishOutput(const char* what) {
  errno = 0;
  if (!output_closed && std::fclose(stdout) != 0) NoteOutputError();
  output_closed = true;
  if (output_error == 0) return true;
  std::fprintf(stderr, "filecrc: cannot write the %s: %s\n", what, std::strerror(output_error));
  return false;
}

void Complain(std::initializer_list<const char*> pieces) {
  errno = 0;
  if (output_error == 0 && !output_closed && std::fflush(stdout) != 0) NoteOutputError();
  for (const char* piece : pieces) std::fputs(piece, stderr);
}

bool ReadWholeFile(const Argument& list, bool standard_input, char** bytes, std::size_t* size,
                   const char** reason) {
  std::FILE* file = standard_input ? stdin : std::fopen(list.text, "rb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    return false;
  }
  std::size_t capacity = 1 << 16;
  std::size_t length = 0;
  char* text = static_cast<char*>(std::malloc(capacity));
  int error = text == nullptr ? ENOMEM : 0;
  while (error == 0) {
    if (length == capacity) {
      char* larger = capacity > SIZE_MAX / 2 ? nullptr
                                             : static_cast<char*>(std::realloc(text, capacity * 2));
      if (larger == nullptr) {
        error = ENOMEM;
        break;
      }
      text = larger;
      capacity *= 2;
    }
    errno = 0;
    length += std::fread(text + length, 1, capacity - length, file);
    if (std::ferror(file)) error = errno != 0 ? errno : EIO;
    if (std::feof(file)) break;
  }
  if (!standard_input) std::fclose(file);
  if (error != 0) {
    std::free(text);
    *reason = std::strerror(error);
    return false;
  }
  *bytes = text;
  *size = length;
  return true;
}

}  // namespace filecrc::command
