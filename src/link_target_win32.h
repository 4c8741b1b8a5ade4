// SPDX-License-Identifier: MIT
// Windows: where a symbolic link may lead the open of a file to be read. A link is followed only
// to a path on a drive letter (\??\X:\...) or to one relative to the link's own place on its
// own volume, a drive or a share; a target in any other part of the system's name space (a pipe,
// a device, a volume's GUID path, another machine's share, whose pipes are reached as
// \\host\pipe\NAME) is never opened.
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
// open follows. A relative target is taken from the link's directory (from its volume's root when
// it starts with a separator), and the link must lie on a drive or a share, however its path is
// written (X:\, \\?\X:\, \\.\X:\, \\server\share\, \\?\UNC\server\share\). Each ".." drops a
// component; one that would climb above the volume's root (the drive's, or the share's for a
// relative target) refuses the link. The target comes in the form IsLinkTargetForm describes.
bool LinkTarget(const wchar_t* link_path, const void* data, std::size_t size, wchar_t* target);

// True for a path in the one form a link's target takes: \\?\X:\ or \\?\UNC\server\share\, then
// components joined by single backslashes, none of them "." or "..". The system takes such a
// path unchanged, so it names an entry of that drive or share and no other part of the system's
// name space, whatever the components are called (NUL there is a file's name, not a device).
bool IsLinkTargetForm(const wchar_t* path);

}  // namespace filecrc
