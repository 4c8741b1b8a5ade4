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

// open, pread and close are cancellation points of the C library; they act only while the
// thread's cancellation is enabled, and the whole call holds it disabled (HoldCancellation).
int SystemOpen(const char* name, int flags);
int SystemOpenAt(int directory, const char* name, int flags);
ssize_t SystemReadAt(int fd, void* buffer, std::size_t size, off_t offset);
void SystemClose(int fd);
// fstat, as the kernel serves it fastest.
int SystemFstat(int fd, struct stat* info);

// What a failed request's errno says: ENOENT, ENOTDIR and ENAMETOOLONG name nothing, EINTR is
// made again, anything else failed.
SystemResult Failure(int error);
// A failure of a request on something that was found: only EINTR keeps its meaning, since a
// "not found" there says nothing of the path asked about.
SystemResult FailureOfFound(int error);

FileIdentity IdentityOf(const struct stat& info);

// The device of a file system that statfs found to hold content, so that what else a call finds
// on it needs no statfs of its own: a device number names one mounted file system's superblock,
// whose type is the same through every mount of it.
struct ContentDevice {
  bool known = false;
  dev_t device = 0;
};

// Whether what fd holds, whose fstat is info, lies on a file system of content: a file of one of
// the kernel's pseudo-file systems (pseudo_filesystems.h) is kNotRegular, and so is one whose
// file system cannot be told. Only a file on an anonymous device (major 0: the pseudo-file
// systems, but also tmpfs, overlay and btrfs) that content does not yet hold pays the fstatfs;
// content, if not null, notes the device that it finds to hold content.
SystemResult CheckFilesystem(int fd, const struct stat& info, ContentDevice* content);

// The descriptor's file, if it is a regular file with content, in *info: a file of one of the
// kernel's pseudo-file systems (pseudo_filesystems.h) is kNotRegular. content, if not null,
// spares the statfs of a file on a device already found to hold content, and notes the one that
// a statfs finds to.
SystemResult CheckRegular(int fd, struct stat* info, ContentDevice* content = nullptr);

// *file from the descriptor and what fstat said of it.
void Opened(int fd, const struct stat& info, OpenFile* file);

// The open of a path by its name, the descriptor then checked to be the regular file named
// found beforehand (named, by device and inode). For systems without O_PATH, and Linux without
// /proc.
SystemResult OpenCheckedByName(const char* name, const struct stat& named, OpenFile* file);

}  // namespace filecrc
