// SPDX-License-Identifier: MIT
// The cores from the process's affinity, and the storage from the volume's seek penalty, which
// Windows 7 and later report (Vista refuses the query: kUnknown).
#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <cwchar>

#include "device_probe.h"
#include "device_probe_win32.h"
#include "names.h"

namespace filecrc::command {
namespace {

// "\\?\Volume{GUID}\" is 49 units and a zero; a mounted folder's root may be longer.
constexpr DWORD kRootRoom = MAX_PATH + 1;

BOOL VolumeRoot(const wchar_t* path, wchar_t* root, DWORD size) {
  return ::GetVolumePathNameW(path, root, size);
}

BOOL VolumeName(const wchar_t* root, wchar_t* name, DWORD size) {
  return ::GetVolumeNameForVolumeMountPointW(root, name, size);
}

SeekPenalty AskSeekPenalty(const wchar_t* device) {
  // No access asked: a volume answers a query of its properties to any user.
  const HANDLE volume = ::CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return SeekPenalty::kUnknown;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD size = 0;
  const BOOL asked = ::DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                       &answer, sizeof answer, &size, nullptr);
  ::CloseHandle(volume);
  if (!asked || size < sizeof answer) return SeekPenalty::kUnknown;
  return answer.IncursSeekPenalty ? SeekPenalty::kIncurred : SeekPenalty::kNone;
}

}  // namespace

const VolumeQueries kVolumeQueries = {VolumeRoot, VolumeName, AskSeekPenalty};

SeekPenalty SeekPenaltyOfVolume(const VolumeQueries& queries, const wchar_t* path) {
  wchar_t root[kRootRoom];
  wchar_t name[kRootRoom];
  if (!queries.volume_root(path, root, kRootRoom) || !queries.volume_name(root, name, kRootRoom)) {
    return SeekPenalty::kUnknown;
  }
  const std::size_t length = std::wcslen(name);
  if (length > 0 && name[length - 1] == L'\\') name[length - 1] = L'\0';
  return queries.seek_penalty(name);
}

int UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

SeekPenalty SeekPenaltyOf(const Argument& place) {
  bool owned = false;
  const filecrc_path_char* path = ArgumentPath(place, &owned);
  if (path == nullptr) return SeekPenalty::kUnknown;
  const SeekPenalty penalty = SeekPenaltyOfVolume(kVolumeQueries, path);
  if (owned) std::free(const_cast<filecrc_path_char*>(path));
  return penalty;
}

}  // namespace filecrc::command
