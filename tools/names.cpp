// SPDX-License-Identifier: MIT
#include "names.h"

#include <cstdlib>
#include <cstring>

#include "utf8.h"

namespace filecrc::command {
namespace {

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// A drive's letter and colon, as "C:" begins "C:name" and "C:\name".
bool HasDrive(const char* name, std::size_t size) {
#if defined(_WIN32)
  return size >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
#else
  (void)name;
  (void)size;
  return false;
#endif
}

// The length of the list's directory as a prefix of its name, its last separator (or drive)
// included: 0 for a list in the current directory.
std::size_t DirectoryLength(const char* list) {
  std::size_t length = 0;
  for (std::size_t i = 0; list[i] != '\0'; ++i) {
    if (IsSeparator(list[i])) length = i + 1;
  }
  if (length == 0 && HasDrive(list, std::strlen(list))) length = 2;
  return length;
}

// Null when not UTF-8 (*valid false) or out of memory.
filecrc_path_char* MakePath(const char* name, std::size_t size, bool* valid) {
  auto* path = static_cast<filecrc_path_char*>(std::malloc((size + 1) * sizeof(filecrc_path_char)));
  *valid = path == nullptr || Utf8ToUtf16(name, size, path, size + 1);
  if (*valid) return path;
  std::free(path);
  return nullptr;
}

}  // namespace

const filecrc_path_char* ArgumentPath(const Argument& argument, bool* owned) {
  *owned = argument.path == nullptr;
  if (!*owned) return argument.path;
  bool valid = false;
  return MakePath(argument.text, std::strlen(argument.text), &valid);
}

bool NamedPath(const char* name, std::size_t size, filecrc_path_char** path) {
  bool valid = false;
  *path = MakePath(name, size, &valid);
  return valid;
}

char* NameInList(const char* list, bool from_current_directory, const char* name,
                 std::size_t size) {
  const bool absolute = (size > 0 && IsSeparator(name[0])) || HasDrive(name, size);
  const std::size_t directory = from_current_directory || absolute ? 0 : DirectoryLength(list);
  auto* joined = static_cast<char*>(std::malloc(directory + size + 1));
  if (joined == nullptr) return nullptr;
  std::memcpy(joined, list, directory);
  std::memcpy(joined + directory, name, size);
  joined[directory + size] = '\0';
  return joined;
}

}  // namespace filecrc::command
