// SPDX-License-Identifier: MIT
// Patterns expanded as Windows programs expand them, through FindFirstFileW.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "patterns.h"
#include "wide_text_win32.h"

namespace filecrc::command {
namespace {

// The names one pattern matches, each in memory from malloc.
struct Matches {
  wchar_t** names = nullptr;
  std::size_t count = 0;
};

// The arguments made so far, each owning its text and path.
struct Expansion {
  Argument* arguments = nullptr;
  int count = 0;
};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of the path's directory part: up to its last separator, or a drive's "X:" alone.
std::size_t DirectoryLength(const wchar_t* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != 0; ++i) {
    if (IsSeparator(path[i])) length = i + 1;
  }
  if (length == 0 && path[0] != 0 && path[1] == L':') length = 2;
  return length;
}

// Only the last component is matched: a "?" before it (as in "\\?\") is part of a name.
bool IsPattern(const wchar_t* path) {
  return std::wcspbrk(path + DirectoryLength(path), L"*?") != nullptr;
}

wchar_t* Joined(const wchar_t* first, std::size_t first_length, const wchar_t* second) {
  const std::size_t second_length = std::wcslen(second);
  auto* joined =
      static_cast<wchar_t*>(std::malloc((first_length + second_length + 1) * sizeof(wchar_t)));
  if (joined == nullptr) return nullptr;
  std::wmemcpy(joined, first, first_length);
  std::wmemcpy(joined + first_length, second, second_length + 1);
  return joined;
}

// Case-insensitive order, as Windows compares names; names that differ in case alone (in a
// case-sensitive directory) in one fixed order.
int CompareNames(const void* first, const void* second) {
  const wchar_t* a = *static_cast<wchar_t* const*>(first);
  const wchar_t* b = *static_cast<wchar_t* const*>(second);
  const int folded = ::CompareStringOrdinal(a, -1, b, -1, TRUE);
  return folded != CSTR_EQUAL ? folded - CSTR_EQUAL : std::wcscmp(a, b);
}

// The names in the pattern's directory that it matches, sorted; none when the search fails.
// False when memory runs out.
bool Match(const wchar_t* pattern, Matches* matches) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool room = true;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
      continue;
    }
    auto* larger = static_cast<wchar_t**>(
        std::realloc(matches->names, (matches->count + 1) * sizeof(wchar_t*)));
    wchar_t* name = larger != nullptr ? Joined(L"", 0, found.cFileName) : nullptr;
    if (larger != nullptr) matches->names = larger;
    room = name != nullptr;
    if (room) matches->names[matches->count++] = name;
  } while (room && ::FindNextFileW(search, &found));
  ::FindClose(search);
  std::qsort(matches->names, matches->count, sizeof(wchar_t*), CompareNames);
  return room;
}

void FreeMatches(Matches* matches) {
  for (std::size_t i = 0; i < matches->count; ++i) std::free(matches->names[i]);
  std::free(matches->names);
}

// Appends the argument that path (from malloc, owned from here on) names; unmatched for a
// pattern that matched nothing. False when memory runs out.
bool Append(Expansion* expansion, wchar_t* path, bool unmatched) {
  bool exact = true;
  char* text = path != nullptr ? ArgumentText(path, &exact) : nullptr;
  const std::size_t size = (static_cast<std::size_t>(expansion->count) + 1) * sizeof(Argument);
  auto* larger = text != nullptr ? static_cast<Argument*>(std::realloc(expansion->arguments, size))
                                 : nullptr;
  if (larger == nullptr) {
    std::free(text);
    std::free(path);
    return false;
  }
  expansion->arguments = larger;
  expansion->arguments[expansion->count++] = Argument{text, exact, path, unmatched};
  return true;
}

// Appends the argument, or what its pattern matches. False when memory runs out.
bool Expand(Expansion* expansion, const Argument& argument) {
  const std::size_t directory = DirectoryLength(argument.path);
  if (!IsPattern(argument.path)) {
    return Append(expansion, Joined(argument.path, std::wcslen(argument.path), L""), false);
  }
  Matches matches;
  bool room = Match(argument.path, &matches);
  if (room && matches.count == 0) {
    room = Append(expansion, Joined(argument.path, std::wcslen(argument.path), L""), true);
  }
  for (std::size_t i = 0; room && i < matches.count; ++i) {
    room = Append(expansion, Joined(argument.path, directory, matches.names[i]), false);
  }
  FreeMatches(&matches);
  return room;
}

}  // namespace

bool ExpandPatterns(const Argument* arguments, int count, const Argument** expanded,
                    int* expanded_count) {
  Expansion expansion;
  bool room = true;
  for (int i = 0; room && i < count; ++i) room = Expand(&expansion, arguments[i]);
  if (!room) {
    FreeExpanded(expansion.arguments, expansion.count);
    return false;
  }
  *expanded = expansion.arguments;
  *expanded_count = expansion.count;
  return true;
}

void FreeExpanded(const Argument* expanded, int count) {
  for (int i = 0; i < count; ++i) {
    std::free(const_cast<char*>(expanded[i].text));
    std::free(const_cast<filecrc_path_char*>(expanded[i].path));
  }
  std::free(const_cast<Argument*>(expanded));
}

}  // namespace filecrc::command
