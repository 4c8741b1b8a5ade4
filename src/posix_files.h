// SPDX-License-Identifier: MIT
// The POSIX requests that every open route shares: the C library's open, read and close, what a
// failed request's errno says, and the checks that an open descriptor names a regular file of
// content.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform.h"

namespace filecrc {

// open, read and close are cancellation points of the C library; they act only while the
// thread's cancellation is enabled, and the whole call holds it disabled (HoldCancellation).
int SystemOpen(const char* name, int flags);
int SystemOpenAt(int directory, const char* name, int flags);
ssize_t SystemRead(int fd, void* buffer, std::size_t size);
void SystemClose(int fd);

// What a failed request's errno says: ENOENT, ENOTDIR and ENAMETOOLONG name nothing, EINTR is
// made again, anything else failed.
SystemResult Failure(int error);
// A failure of a request on something that was found: only EINTR keeps its meaning, since a
// "not found" there says nothing of the path asked about.
SystemResult FailureOfFound(int error);

FileIdentity IdentityOf(const struct stat& info);

// The descriptor's file, if it is a regular file with content, in *info: a file of one of the
// kernel's pseudo-file systems (pseudo_filesystems.h) is kNotRegular.
SystemResult CheckRegular(int fd, struct stat* info);

// *file from the descriptor and what fstat said of it.
void Opened(int fd, const struct stat& info, OpenFile* file);

// The open of a path by its name, the descriptor then checked to be the regular file named
// found beforehand (named, by device and inode). For systems without O_PATH, and Linux without
// /proc.
SystemResult OpenCheckedByName(const char* name, const struct stat& named, OpenFile* file);

}  // namespace filecrc
