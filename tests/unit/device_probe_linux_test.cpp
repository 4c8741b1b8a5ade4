// SPDX-License-Identifier: MIT
// Whether a device seeks, read from recorded sysfs trees: the links and files that sysfs shows
// for a rotating disk and its partition, an NVMe partition, device-mapper and md devices over
// other disks, a virtio disk, and a file system without a block device (tmpfs). And the real
// sysfs of this machine for the files the tests have.
#include "device_probe_linux.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device_probe.h"
#include "test_files.h"

namespace filecrc::command {
namespace {

using filecrc::testing::ScratchDir;

// One block device as sysfs shows it: its folder under devices/, the dev/block/MAJ:MIN link to
// it, and what it holds.
struct Device {
  const char* folder;     // under devices/
  const char* number;     // MAJ:MIN
  const char* rotational; // queue/rotational, or null: none (a partition has none)
  bool partition;
  std::vector<const char*> slaves;  // the folders, under devices/, of the devices below it
};

constexpr char kSata[] = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
constexpr char kSataB[] = "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb";
constexpr char kNvme[] = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";

// sysfs as recorded from machines with these disks, cut down to what the walk reads.
std::vector<Device> Recorded() {
  const std::string sda = kSata;
  const std::string sdb = kSataB;
  const std::string nvme = kNvme;
  static const std::vector<std::string> folders = {
      sda, sda + "/sda1", sdb, sdb + "/sdb1", nvme, nvme + "/nvme0n1p2"};
  return {
      {folders[0].c_str(), "8:0", "1", false, {}},
      {folders[1].c_str(), "8:1", nullptr, true, {}},
      {folders[2].c_str(), "8:16", "1", false, {}},
      {folders[3].c_str(), "8:17", nullptr, true, {}},
      {folders[4].c_str(), "259:0", "0", false, {}},
      {folders[5].c_str(), "259:2", nullptr, true, {}},
      // LVM over the rotating disk's partition; dm reports a queue of its own that says
      // nothing of what is below it.
      {"virtual/block/dm-0", "253:0", "0", false, {folders[1].c_str()}},
      // LVM over the NVMe partition.
      {"virtual/block/dm-1", "253:1", "0", false, {folders[5].c_str()}},
      // dm-crypt over LVM over the rotating disk: two levels.
      {"virtual/block/dm-2", "253:2", "0", false, {"virtual/block/dm-0"}},
      // RAID 1 of the NVMe partition and the second rotating disk's.
      {"virtual/block/md0", "9:0", "0", false, {folders[5].c_str(), folders[3].c_str()}},
      // RAID 1 of two NVMe partitions (the same one twice will do).
      {"virtual/block/md1", "9:1", "1", false, {folders[5].c_str(), folders[5].c_str()}},
      // virtio-blk says it rotates by default, whatever backs it.
      {"pci0000:00/0000:00:02.0/virtio1/block/vda", "254:0", "1", false, {}},
      // A device whose queue says nothing sysfs documents.
      {"virtual/block/odd0", "240:0", "x", false, {}},
  };
}

void Make(const ScratchDir& sysfs, const Device& device) {
  namespace fs = std::filesystem;
  const fs::path folder = sysfs / "devices" / device.folder;
  fs::create_directories(folder);
  if (device.rotational != nullptr) {
    fs::create_directories(folder / "queue");
    sysfs.Write(folder / "queue" / "rotational",
                {static_cast<std::uint8_t>(device.rotational[0]), '\n'});
  }
  if (device.partition) sysfs.Write(folder / "partition", {'1', '\n'});
  if (!device.slaves.empty()) fs::create_directories(folder / "slaves");
  int copy = 0;
  for (const char* slave : device.slaves) {
    const fs::path below = sysfs / "devices" / slave;
    const std::string name = below.filename().string() + (copy++ == 0 ? "" : "-again");
    fs::create_symlink(fs::relative(below, folder / "slaves"), folder / "slaves" / name);
  }
  fs::create_directories(sysfs / "dev" / "block");
  fs::create_symlink(fs::relative(folder, sysfs / "dev" / "block"),
                     sysfs / "dev" / "block" / device.number);
}

SeekPenalty Ask(const ScratchDir& sysfs, const char* number) {
  unsigned major = 0;
  unsigned minor = 0;
  EXPECT_EQ(std::sscanf(number, "%u:%u", &major, &minor), 2);
  return SeekPenaltyInSysfs(sysfs.root().c_str(), major, minor);
}

TEST(SeekPenaltyInSysfs, RecordedTrees) {
  ScratchDir sysfs;
  for (const Device& device : Recorded()) Make(sysfs, device);
  const struct {
    const char* what;
    const char* number;
    SeekPenalty penalty;
  } cases[] = {
      {"a rotating disk", "8:0", SeekPenalty::kIncurred},
      {"a partition of it: its disk's queue", "8:1", SeekPenalty::kIncurred},
      {"an NVMe disk", "259:0", SeekPenalty::kNone},
      {"an NVMe partition", "259:2", SeekPenalty::kNone},
      {"dm over the rotating disk's partition, though dm's own queue says 0", "253:0",
       SeekPenalty::kIncurred},
      {"dm over the NVMe partition", "253:1", SeekPenalty::kNone},
      {"dm over dm over the rotating disk", "253:2", SeekPenalty::kIncurred},
      {"md over an NVMe and a rotating partition", "9:0", SeekPenalty::kIncurred},
      {"md over NVMe alone, though md's own queue says 1", "9:1", SeekPenalty::kNone},
      {"virtio-blk", "254:0", SeekPenalty::kIncurred},
      {"a queue that says neither", "240:0", SeekPenalty::kUnknown},
      {"tmpfs: an anonymous device, not in sysfs", "0:35", SeekPenalty::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ask(sysfs, c.number), c.penalty);
  }
}

// A chain of stacked devices deeper than any sysfs makes, or one that loops, ends unknown.
TEST(SeekPenaltyInSysfs, ALoopOfSlavesEndsUnknown) {
  ScratchDir sysfs;
  Make(sysfs, {"virtual/block/dm-5", "253:5", "0", false, {}});
  namespace fs = std::filesystem;
  const fs::path folder = sysfs / "devices" / "virtual" / "block" / "dm-5";
  fs::create_directories(folder / "slaves");
  fs::create_symlink("..", folder / "slaves" / "dm-5");
  EXPECT_EQ(Ask(sysfs, "253:5"), SeekPenalty::kUnknown);
}

// No sysfs at all: nothing can be told.
TEST(SeekPenaltyInSysfs, WithoutSysfs) {
  ScratchDir empty;
  EXPECT_EQ(SeekPenaltyInSysfs((empty / "sys").c_str(), 8, 0), SeekPenalty::kUnknown);
}

// On this machine: a file in /dev/shm (tmpfs) has no block device; the answer for a file of
// the tests' own scratch directory is this machine's sysfs's, read here by hand.
TEST(SeekPenaltyOf, ThisMachine) {
  if (std::filesystem::is_directory("/dev/shm")) {
    EXPECT_EQ(SeekPenaltyOf(Argument{"/dev/shm", true, nullptr}), SeekPenalty::kUnknown);
  }
  ScratchDir dir;
  const std::string file = dir.Write("f", {1}).string();
  struct stat status;
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(SeekPenaltyOf(Argument{file.c_str(), true, nullptr}),
            SeekPenaltyInSysfs("/sys", major(status.st_dev), minor(status.st_dev)));
  EXPECT_EQ(SeekPenaltyOf(Argument{(dir / "nothing").c_str(), true, nullptr}),
            SeekPenalty::kUnknown);
}

// The cores are the process's affinity: one when it is held to one.
TEST(UsableCores, TheProcesssAffinity) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int lowest = 0;
  while (!CPU_ISSET(lowest, &all)) ++lowest;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(lowest, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableCores(), 1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableCores(), CPU_COUNT(&all));
}

}  // namespace
}  // namespace filecrc::command
