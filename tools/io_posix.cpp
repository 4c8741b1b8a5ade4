// SPDX-License-Identifier: MIT
// The command's system on Linux: the C library's streams, whose every failure is kept, and lists
// read through their descriptors.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// Whether the name reaches its file through a link that procfs holds (/proc/PID/fd/N, to which
// /dev/stdin and /dev/fd/N lead): such a link's directory says nothing of where the file is.
// Follows the name's links as the system does, up to its limit of 40.
bool LeadsThroughProcfs(const char* name) {
  char path[PATH_MAX];
  if (std::strlen(name) >= sizeof path) return false;
  std::strcpy(path, name);
  for (int link = 0; link < 40; ++link) {
    struct stat status;
    if (::lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    char* last_separator = std::strrchr(path, '/');
    const std::size_t directory_length =
        last_separator != nullptr ? static_cast<std::size_t>(last_separator - path) + 1 : 0;
    char directory[PATH_MAX] = ".";
    if (directory_length > 0) {
      std::memcpy(directory, path, directory_length);
      directory[directory_length] = '\0';
    }
    struct statfs system;
    if (::statfs(directory, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) return true;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    // A relative target is relative to the link's directory.
    const std::size_t kept = target[0] == '/' ? 0 : directory_length;
    if (kept + static_cast<std::size_t>(length) >= sizeof path) return false;
    std::memcpy(path + kept, target, static_cast<std::size_t>(length));
    path[kept + static_cast<std::size_t>(length)] = '\0';
  }
  return false;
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

struct ListInput {
  int descriptor;
  bool owned;  // not standard input's
};

ListInput* OpenList(const Argument& list, bool standard_input, bool* from_current_directory,
                    const char** reason) {
  const int descriptor =
      standard_input ? STDIN_FILENO : ::open(list.text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  struct stat status;
  *from_current_directory = standard_input || ::fstat(descriptor, &status) != 0 ||
                            !S_ISREG(status.st_mode) || LeadsThroughProcfs(list.text);
  auto* input = static_cast<ListInput*>(std::malloc(sizeof(ListInput)));
  if (input == nullptr) {
    if (!standard_input) ::close(descriptor);
    *reason = std::strerror(ENOMEM);
    return nullptr;
  }
  *input = ListInput{descriptor, !standard_input};
  return input;
}

bool ReadList(void* input, char* bytes, std::size_t size, std::size_t* got, const char** reason) {
  ssize_t count = -1;
  do {
    count = ::read(static_cast<ListInput*>(input)->descriptor, bytes, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  *got = static_cast<std::size_t>(count);
  return true;
}

void CloseList(ListInput* input) {
  if (input->owned) ::close(input->descriptor);
  std::free(input);
}

}  // namespace filecrc::command
