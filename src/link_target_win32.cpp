// SPDX-License-Identifier: MIT
#include "link_target_win32.h"

#include <stdlib.h>
#include <windows.h>

namespace filecrc {
namespace {

// A symbolic link's reparse data: tag (4 bytes), data length (2), reserved (2), the substitute
// name's offset and length and the print name's (2 each), flags (4), then the names, whose
// offsets count from there. Lengths are in bytes.
constexpr std::size_t kLinkHeader = 20;
constexpr std::size_t kDataLengthAt = 4;
constexpr std::size_t kSubstituteAt = 8;
constexpr std::size_t kFlagsAt = 16;

unsigned Word(const unsigned char* bytes, std::size_t at) { return bytes[at] | bytes[at + 1] << 8; }
unsigned long Long(const unsigned char* bytes, std::size_t at) {
  return Word(bytes, at) | static_cast<unsigned long>(Word(bytes, at + 2)) << 16;
}

bool DriveLetter(wchar_t unit) {
  return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z');
}

// The link's substitute name, in UTF-16 units, read in place from the reparse data.
struct Name {
  const unsigned char* bytes;
  std::size_t units;
  wchar_t operator[](std::size_t i) const {
    return i < units ? static_cast<wchar_t>(Word(bytes, 2 * i)) : L'\0';
  }
};

// Appends units [from, name.units) of the name to path, which holds length units; false when
// the name holds a zero or path would outgrow the system's longest path.
bool Append(wchar_t* path, std::size_t length, const Name& name, std::size_t from) {
  if (length + name.units - from >= kMostPathUnits) return false;
  for (std::size_t i = from; i < name.units; ++i) {
    if (name[i] == L'\0') return false;
    path[length++] = name[i];
  }
  path[length] = L'\0';
  return true;
}

// \??\X:\... becomes \\?\X:\..., which the system takes unchanged.
bool DriveTarget(const Name& name, wchar_t* target) {
  if (!(name[0] == L'\\' && name[1] == L'?' && name[2] == L'?' && name[3] == L'\\' &&
        DriveLetter(name[4]) && name[5] == L':' && name[6] == L'\\')) {
    return false;
  }
  target[0] = L'\\';
  target[1] = L'\\';
  target[2] = L'?';
  target[3] = L'\\';
  return Append(target, 4, name, 4);
}

// The link's directory joined with the name, or for a name that starts with a backslash the
// link's drive, then made a full path: "..", which cannot climb above a drive's or share's root,
// is resolved there.
bool RelativeTarget(const wchar_t* link_path, const Name& name, wchar_t* target) {
  if (name.units == 0 || name[1] == L':' || (name[0] == L'\\' && name[1] == L'\\')) return false;
  auto* joined = static_cast<wchar_t*>(::malloc(kMostPathUnits * sizeof(wchar_t)));
  if (joined == nullptr) return false;
  wchar_t* link_name = nullptr;
  const DWORD length = ::GetFullPathNameW(link_path, kMostPathUnits, joined, &link_name);
  std::size_t kept = 0;
  if (length != 0 && length < kMostPathUnits && link_name != nullptr) {
    if (name[0] != L'\\') {
      kept = static_cast<std::size_t>(link_name - joined);
    } else if (DriveLetter(joined[0]) && joined[1] == L':') {
      kept = 2;
    } else if (joined[0] == L'\\' && joined[1] == L'\\' && joined[2] == L'?' &&
               joined[3] == L'\\' && DriveLetter(joined[4]) && joined[5] == L':') {
      kept = 6;
    }
  }
  bool made = kept != 0 && Append(joined, kept, name, 0);
  if (made) {
    const DWORD full = ::GetFullPathNameW(joined, kMostPathUnits, target, nullptr);
    made = full != 0 && full < kMostPathUnits;
  }
  ::free(joined);
  return made;
}

}  // namespace

bool LinkTarget(const wchar_t* link_path, const void* data, std::size_t size, wchar_t* target) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (size < kLinkHeader || Long(bytes, 0) != IO_REPARSE_TAG_SYMLINK) return false;
  // The names lie within the data length, which counts from the substitute name's offset.
  const std::size_t end = kSubstituteAt + Word(bytes, kDataLengthAt);
  const std::size_t offset = Word(bytes, kSubstituteAt);
  const std::size_t length = Word(bytes, kSubstituteAt + 2);
  if (end > size || offset % 2 != 0 || length % 2 != 0 || kLinkHeader + offset + length > end) {
    return false;
  }
  const Name name{bytes + kLinkHeader + offset, length / 2};
  return (Long(bytes, kFlagsAt) & kRelativeLinkFlag) != 0 ? RelativeTarget(link_path, name, target)
                                                          : DriveTarget(name, target);
}

}  // namespace filecrc
