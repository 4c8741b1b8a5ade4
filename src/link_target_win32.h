// SPDX-License-Identifier: MIT
// Windows: where a symbolic link may lead the open of a file to be read. A link is followed only
// to a path on a drive letter (\??\X:\...) or to one relative to the link's own place; a target
// in any other part of the system's name space (a pipe, a device, a volume's GUID path, another
// machine's share, whose pipes are reached as \\host\pipe\NAME) is never opened.
#pragma once

#include <cstddef>

namespace filecrc {

// The largest reparse data the system returns for one file, in bytes.
inline constexpr std::size_t kMostReparseData = 16 * 1024;

// The longest path the system takes, in UTF-16 units, its terminating zero included.
inline constexpr std::size_t kMostPathUnits = 32768;

// A symbolic link's flag for a target relative to the link's place.
inline constexpr unsigned long kRelativeLinkFlag = 1;

// The most symbolic links one open follows: as many reparse points as the system itself
// follows in one open.
inline constexpr int kMostLinks = 63;

// Writes to target (room for kMostPathUnits units) the path to open in place of the link that
// link_path names, from the link's reparse data as FSCTL_GET_REPARSE_POINT returns it (size
// bytes). False when the data is not a well-formed symbolic link or its target is not one the
// open follows. The target comes in the system's own form: \\?\X:\... for a target on a drive;
// for a relative one, the link's directory joined with it, as GetFullPathNameW makes it.
bool LinkTarget(const wchar_t* link_path, const void* data, std::size_t size, wchar_t* target);

}  // namespace filecrc
