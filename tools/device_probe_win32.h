// SPDX-License-Identifier: MIT
// Windows's answer to whether a volume seeks (device_probe_win32.cpp), through a table of the
// three queries it takes, which a test replaces.
#pragma once

#include <windows.h>

#include "default_jobs.h"

namespace filecrc::command {

struct VolumeQueries {
  // GetVolumePathNameW: the root of the volume that holds path ("C:\", a mounted folder).
  BOOL (*volume_root)(const wchar_t* path, wchar_t* root, DWORD size);
  // GetVolumeNameForVolumeMountPointW: the volume's own name, "\\?\Volume{GUID}\"; refused for
  // a network share.
  BOOL (*volume_name)(const wchar_t* root, wchar_t* name, DWORD size);
  // The device's answer to IOCTL_STORAGE_QUERY_PROPERTY for StorageDeviceSeekPenaltyProperty;
  // the device is named without a trailing backslash, as CreateFileW opens a volume.
  SeekPenalty (*seek_penalty)(const wchar_t* device);
};

// The system's own queries.
extern const VolumeQueries kVolumeQueries;

// Whether the volume that holds path seeks, asked through queries: kUnknown when any query
// fails.
SeekPenalty SeekPenaltyOfVolume(const VolumeQueries& queries, const wchar_t* path);

}  // namespace filecrc::command
