// SPDX-License-Identifier: MIT
// Linux: a regular file opened for reading, and nothing else opened on the way.
#pragma once

#include "platform.h"

namespace filecrc {

// Opens the regular file that name (UTF-8, zero-terminated) names, for reading, and takes its
// size; its identity too, at least where the size is identity_from bytes or more. Whatever is
// not a regular file of content (a directory, a device, a FIFO or socket, a file of a
// pseudo-file system) is kNotRegular and is neither read nor waited on, whatever is renamed over
// the path meanwhile; nor opened, but for a file of the root's mount where the process's root
// directory is itself on a pseudo-file system. The open blocks as every reader's does: it waits
// for another process's write lease to be given up. On kDone *file is filled; otherwise nothing
// is left open.
SystemResult OpenRegularFile(const char* name, std::int64_t identity_from, OpenFile* file);

// OpenRegularFile of names[0], then of names[1] (a null name is kMissing), each result in
// results[i] and, on kDone, its file in files[i]. The second open takes what the first found:
// the device found to hold content, the directory both names lie in, the thread's table of
// descriptors.
void OpenRegularFiles(const char* const names[2], std::int64_t identity_from, OpenFile files[2],
                      SystemResult results[2]);

// Whether this kernel's openat2 refuses what is not a regular file (OPENAT2_REGULAR), as the
// open found it, once per process.
bool RegularOpenRefusesIrregular();

}  // namespace filecrc
