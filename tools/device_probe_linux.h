// SPDX-License-Identifier: MIT
// Linux's answer to whether a block device seeks, read from sysfs (device_probe_linux.cpp).
#pragma once

#include "default_jobs.h"

namespace filecrc::command {

// The device MAJOR:MINOR as sysfs, mounted at sysfs, describes it: the whole disk's
// queue/rotational for a partition, and the devices below a device-mapper or md device (its
// slaves/) for those: kIncurred when any of them seeks, kNone when none does. A device that sysfs
// does not list (major 0: tmpfs, NFS, FUSE, btrfs) is kUnknown.
SeekPenalty SeekPenaltyInSysfs(const char* sysfs, unsigned major, unsigned minor);

}  // namespace filecrc::command
