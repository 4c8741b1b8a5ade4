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

// Both separators: the system turns / into \ in every path it normalizes, and no name on a disk
// holds either.
bool Separator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

// The path being made: a volume's root, ending in a backslash, then components joined by
// backslashes, in units[0, length), terminated.
struct Made {
  wchar_t* units;
  std::size_t root;
  std::size_t length;
};

// Takes one component onto the path made: "." and empty components change nothing, ".." drops
// the last component kept, and false when there is none left to drop, a ".." that would climb
// above the volume's root, or when the component holds a zero.
bool Step(Made* made, const wchar_t* units, std::size_t from, std::size_t to) {
  const std::size_t count = to - from;
  if (count == 0 || (count == 1 && units[from] == L'.')) return true;
  if (count == 2 && units[from] == L'.' && units[from + 1] == L'.') {
    if (made->length == made->root) return false;
    std::size_t start = made->length;
    while (start > made->root && made->units[start - 1] != L'\\') --start;
    made->length = start > made->root ? start - 1 : made->root;
    made->units[made->length] = L'\0';
    return true;
  }
  const std::size_t separator = made->length > made->root ? 1 : 0;
  if (made->length + separator + count >= kMostPathUnits) return false;
  if (separator != 0) made->units[made->length++] = L'\\';
  for (std::size_t i = from; i < to; ++i) {
    if (units[i] == L'\0') return false;
    made->units[made->length++] = units[i];
  }
  made->units[made->length] = L'\0';
  return true;
}

// Takes the components of units [from, to) onto the path made, each as Step does.
bool Walk(Made* made, const wchar_t* units, std::size_t from, std::size_t to) {
  std::size_t start = from;
  for (std::size_t i = from; i <= to; ++i) {
    if (i == to || Separator(units[i])) {
      if (!Step(made, units, start, i)) return false;
      start = i + 1;
    }
  }
  return true;
}

// The length of a server's or share's name at path[from]: up to the next separator; 0 for an
// empty name, "." or "..", which name no share.
std::size_t ShareComponent(const wchar_t* path, std::size_t from) {
  std::size_t end = from;
  while (path[end] != L'\0' && !Separator(path[end])) ++end;
  const std::size_t count = end - from;
  if (count == 0 ||
      (path[from] == L'.' && (count == 1 || (count == 2 && path[from + 1] == L'.')))) {
    return 0;
  }
  return count;
}

// The root of the volume that a full path lies on, if it is a drive's or a share's: X:\,
// \\?\X:\ or \\.\X:\ for a drive; \\server\share\, \\?\UNC\server\share\ or \\.\UNC\server\share\
// for a share. Starts the path made with that root in the form the system takes unchanged
// (\\?\X:\ or \\?\UNC\server\share\) and returns the root's length in the full path; 0 for a
// path in any other part of the name space (a pipe, a device, a volume's GUID path), whose root
// no walk starts from.
std::size_t StartAtRoot(const wchar_t* full, Made* made) {
  const bool prefixed = Separator(full[0]) && Separator(full[1]) &&
                        (full[2] == L'?' || full[2] == L'.') && Separator(full[3]);
  std::size_t at = prefixed ? 4 : 0;
  std::size_t end;
  const wchar_t* form;
  if (DriveLetter(full[at]) && full[at + 1] == L':' && Separator(full[at + 2])) {
    form = L"\\\\?\\";
    end = at + 3;
  } else {
    if (prefixed) {
      if (!((full[4] | 0x20) == L'u' && (full[5] | 0x20) == L'n' && (full[6] | 0x20) == L'c' &&
            Separator(full[7]))) {
        return 0;
      }
      at = 8;
    } else if (Separator(full[0]) && Separator(full[1])) {
      at = 2;
    } else {
      return 0;
    }
    const std::size_t server = ShareComponent(full, at);
    if (server == 0 || !Separator(full[at + server])) return 0;
    const std::size_t share = ShareComponent(full, at + server + 1);
    end = at + server + 1 + share;
    if (share == 0 || !Separator(full[end])) return 0;
    ++end;
    form = L"\\\\?\\UNC\\";
  }
  made->length = 0;
  while (*form != L'\0') made->units[made->length++] = *form++;
  if (made->length + end - at >= kMostPathUnits) return 0;
  for (std::size_t i = at; i < end; ++i) {
    made->units[made->length++] = Separator(full[i]) ? L'\\' : full[i];
  }
  made->units[made->length] = L'\0';
  made->root = made->length;
  return end;
}

// The link's substitute name, as UTF-16 units copied out of the reparse data; it may hold a
// zero, which Step refuses.
struct Name {
  wchar_t* units;
  std::size_t count;
  wchar_t operator[](std::size_t i) const { return i < count ? units[i] : L'\0'; }
};

// \??\X:\... on the drive that it names, its "." and ".." resolved there.
bool DriveTarget(const Name& name, wchar_t* target) {
  if (!(name[0] == L'\\' && name[1] == L'?' && name[2] == L'?' && name[3] == L'\\' &&
        DriveLetter(name[4]) && name[5] == L':' && name[6] == L'\\')) {
    return false;
  }
  // The name is this walk's own copy: \??\ made \\?\, the same root in the caller's form.
  name.units[1] = L'\\';
  Made made{target, 0, 0};
  return StartAtRoot(name.units, &made) == 7 && Walk(&made, name.units, 7, name.count);
}

// On the link's own volume: the link's directory, or for a name that starts with a separator
// the volume's root, then the name's components. A path in the \\?\ form is the path the
// system opened, as written; any other is made a full path first, as the system did to open it.
bool RelativeTarget(const wchar_t* link_path, const Name& name, wchar_t* target) {
  if (name.count == 0 || name[1] == L':' || (Separator(name[0]) && Separator(name[1]))) {
    return false;
  }
  const bool extended = link_path[0] == L'\\' && link_path[1] == L'\\' && link_path[2] == L'?' &&
                        link_path[3] == L'\\';
  wchar_t* full = nullptr;
  if (!extended) {
    full = static_cast<wchar_t*>(::malloc(kMostPathUnits * sizeof(wchar_t)));
    if (full == nullptr) return false;
    const DWORD length = ::GetFullPathNameW(link_path, kMostPathUnits, full, nullptr);
    if (length == 0 || length >= kMostPathUnits) full[0] = L'\0';
  }
  const wchar_t* link = extended ? link_path : full;
  Made made{target, 0, 0};
  const std::size_t root = StartAtRoot(link, &made);
  bool walked = root != 0;
  if (walked && !Separator(name[0])) {
    // The link's directory: its path up to the separator before its own name.
    std::size_t directory = root;
    for (std::size_t i = root; link[i] != L'\0'; ++i) {
      if (Separator(link[i])) directory = i;
    }
    walked = Walk(&made, link, root, directory);
  }
  walked = walked && Walk(&made, name.units, 0, name.count);
  ::free(full);
  return walked;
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
  auto* units = static_cast<wchar_t*>(::malloc(length + sizeof(wchar_t)));
  if (units == nullptr) return false;
  for (std::size_t i = 0; i < length / 2; ++i) {
    units[i] = static_cast<wchar_t>(Word(bytes, kLinkHeader + offset + 2 * i));
  }
  units[length / 2] = L'\0';
  const Name name{units, length / 2};
  const bool followed = (Long(bytes, kFlagsAt) & kRelativeLinkFlag) != 0
                            ? RelativeTarget(link_path, name, target)
                            : DriveTarget(name, target);
  ::free(units);
  return followed;
}

bool IsLinkTargetForm(const wchar_t* path) {
  if (!(path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\')) return false;
  std::size_t start = 0;
  std::size_t components = 0;  // past the root: a share's server and name count as two
  if (DriveLetter(path[4]) && path[5] == L':' && path[6] == L'\\') {
    start = 7;
    components = 2;
  } else if (path[4] == L'U' && path[5] == L'N' && path[6] == L'C' && path[7] == L'\\') {
    start = 8;
  } else {
    return false;
  }
  for (std::size_t i = start;; ++i) {
    if (path[i] == L'/') return false;
    if (path[i] != L'\\' && path[i] != L'\0') continue;
    const std::size_t count = i - start;
    if (count == 0 ||
        (path[start] == L'.' && (count == 1 || (count == 2 && path[start + 1] == L'.')))) {
      return false;
    }
    ++components;
    if (path[i] == L'\0') return components >= 3;
    start = i + 1;
  }
}

}  // namespace filecrc
