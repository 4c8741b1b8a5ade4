// SPDX-License-Identifier: MIT
// The cores from the process's affinity, and the storage from sysfs.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "device_probe.h"
#include "device_probe_linux.h"

namespace filecrc::command {
namespace {

// Stacked devices nest a few levels (a partition of dm over md over a disk); a deeper chain is
// not one sysfs makes.
constexpr int kMostLevels = 8;

// base/name in path; false when it does not fit.
bool Join(char (&path)[PATH_MAX], const char* base, const char* name) {
  const int length = std::snprintf(path, sizeof path, "%s/%s", base, name);
  return length > 0 && static_cast<std::size_t>(length) < sizeof path;
}

bool Exists(const char* device, const char* name) {
  char path[PATH_MAX];
  struct stat status;
  return Join(path, device, name) && ::stat(path, &status) == 0;
}

// queue/rotational holds "0" or "1" and a line end.
SeekPenalty Rotational(const char* device) {
  char path[PATH_MAX];
  if (!Join(path, device, "queue/rotational")) return SeekPenalty::kUnknown;
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return SeekPenalty::kUnknown;
  char text[4] = {};
  const ssize_t got = ::read(file, text, sizeof text);
  ::close(file);
  if (got < 1) return SeekPenalty::kUnknown;
  return text[0] == '1' ? SeekPenalty::kIncurred
         : text[0] == '0' ? SeekPenalty::kNone
                          : SeekPenalty::kUnknown;
}

SeekPenalty OfDevice(const char* device, int level);

// The devices below a stacked one: kIncurred when any seeks, kUnknown when any cannot be told,
// else kNone. Without slaves (or without a slaves/ folder), kUnknown and *stacked false.
SeekPenalty OfSlaves(const char* device, int level, bool* stacked) {
  char folder[PATH_MAX];
  *stacked = false;
  if (!Join(folder, device, "slaves")) return SeekPenalty::kUnknown;
  DIR* slaves = ::opendir(folder);
  if (slaves == nullptr) return SeekPenalty::kUnknown;
  bool incurred = false;
  bool unknown = false;
  while (const dirent* entry = ::readdir(slaves)) {
    if (entry->d_name[0] == '.') continue;
    *stacked = true;
    char slave[PATH_MAX];
    const SeekPenalty penalty =
        Join(slave, folder, entry->d_name) ? OfDevice(slave, level + 1) : SeekPenalty::kUnknown;
    incurred = incurred || penalty == SeekPenalty::kIncurred;
    unknown = unknown || penalty == SeekPenalty::kUnknown;
  }
  ::closedir(slaves);
  return incurred ? SeekPenalty::kIncurred : unknown ? SeekPenalty::kUnknown : SeekPenalty::kNone;
}

// device: a folder of sysfs's for one block device, reached through links, so that its ".."
// is the folder of the device it belongs to.
SeekPenalty OfDevice(const char* device, int level) {
  if (level > kMostLevels) return SeekPenalty::kUnknown;
  // A partition has no queue of its own: its disk's is the one that seeks.
  if (Exists(device, "partition")) {
    char disk[PATH_MAX];
    return Join(disk, device, "..") ? OfDevice(disk, level + 1) : SeekPenalty::kUnknown;
  }
  // Device-mapper and md devices report a queue of their own whatever is below them.
  bool stacked = false;
  const SeekPenalty below = OfSlaves(device, level, &stacked);
  return stacked ? below : Rotational(device);
}

}  // namespace

SeekPenalty SeekPenaltyInSysfs(const char* sysfs, unsigned major, unsigned minor) {
  char device[PATH_MAX];
  const int length = std::snprintf(device, sizeof device, "%s/dev/block/%u:%u", sysfs, major,
                                   minor);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof device) {
    return SeekPenalty::kUnknown;
  }
  struct stat status;
  if (::stat(device, &status) != 0) return SeekPenalty::kUnknown;
  return OfDevice(device, 0);
}

int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
    const int count = CPU_COUNT(&cores);
    if (count > 0) return count;
  }
  // More cores than a cpu_set_t holds, which is more than the default ever takes.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? (online > kMostJobs ? kMostJobs : static_cast<int>(online)) : 1;
}

SeekPenalty SeekPenaltyOf(const Argument& place) {
  struct stat status;
  if (::stat(place.text, &status) != 0) return SeekPenalty::kUnknown;
  return SeekPenaltyInSysfs("/sys", major(status.st_dev), minor(status.st_dev));
}

}  // namespace filecrc::command
