// SPDX-License-Identifier: MIT
#include "shared_cases.h"

#include <gtest/gtest.h>

#include "crc32.h"
#include "crc_forcing.h"
#include "file_crc.h"
#include "filecrc.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kChunk = static_cast<std::size_t>(kCrcChunkSize);

Bytes WithByteChanged(Bytes bytes, std::size_t offset) {
  bytes[offset] ^= 0x01;
  return bytes;
}

#if !defined(_WIN32)
void RemoveTree(int at, const std::string& name);
#endif

// The files every case names; the chunked ones cost tens of megabytes, so they are made once.
class Files {
 public:
  Files() {
    const Bytes small = PatternBytes(1000, 1);
    const Bytes large = PatternBytes(kChunk + 100, 2);
    for (const char* name : {"a.bin", "a-copy.bin", "Привет.bin", "文件.bin", "\U0001F600.bin"}) {
      dir_.Write(PathFromUtf8(name), small);
    }
    dir_.Write("a-last-byte.bin", WithByteChanged(small, small.size() - 1));
    dir_.Write("big.bin", large);
    dir_.Write("big-copy.bin", large);
    dir_.Write("big-second-chunk.bin", WithByteChanged(large, kChunk));
    dir_.Write("collision-1.bin", WithForcedCrc(PatternBytes(500, 3), 0x12345678u));
    dir_.Write("collision-2.bin", WithForcedCrc(PatternBytes(500, 4), 0x12345678u));
    dir_.Write("collision-longer.bin", WithForcedCrc(PatternBytes(501, 4), 0x12345678u));
    const Bytes zero_byte{0x00};
    dir_.Write("zero-byte.bin", zero_byte);
    dir_.Write("zeros-crc-of-zero-byte.bin",
               WithForcedCrc(Bytes(5000, 0), Crc32Finish(Crc32UpdateBytewise(
                                                  Crc32Start(), zero_byte.data(), 1))));
    dir_.Write("empty.bin", {});
    dir_.Write("crc-zero.bin", WithForcedCrc(PatternBytes(100, 5), 0));
    const Bytes looks_missing = WithForcedCrc(PatternBytes(300, 6), 0xFFFFFFFEu);
    dir_.Write("crc-fffffffe-1.bin", looks_missing);
    dir_.Write("crc-fffffffe-2.bin", looks_missing);
    dir_.Write("crc-fffffffe-other.bin", WithForcedCrc(PatternBytes(300, 7), 0xFFFFFFFEu));
    dir_.Write("crc-fffffffc-1.bin", WithForcedCrc(PatternBytes(300, 8), 0xFFFFFFFCu));
    dir_.Write("crc-fffffffc-2.bin", WithForcedCrc(PatternBytes(300, 9), 0xFFFFFFFCu));
    fs::create_directory(dir_ / "directory");
#if !defined(_WIN32)
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
    MakeListeningSocket(dir_ / "socket");
    fs::create_symlink(dir_ / "a.bin", dir_ / "link-to-a.bin");
    fs::create_symlink(dir_ / "gone.bin", dir_ / "dangling-link.bin");
#endif
  }
  ~Files() {
#if !defined(_WIN32)
    if (socket_ >= 0) ::close(socket_);
    // The long paths' directories first: the scratch directory's own removal names every entry
    // by its whole path, which fails beyond PATH_MAX.
    const int root = ::open(dir_.root().c_str(), O_RDONLY | O_DIRECTORY);
    if (root >= 0) {
      RemoveTree(root, std::string(200, 'd'));
      ::close(root);
    }
#endif
  }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  fs::path operator[](const std::string& name) const { return dir_ / PathFromUtf8(name); }

#if !defined(_WIN32)
  // A copy of a.bin whose absolute path is exactly `bytes` bytes of UTF-8, its name made of
  // two-byte characters (and one ASCII letter last when the count is odd). Made on the first
  // request, beyond PATH_MAX too: each directory is made and opened relative to the one before,
  // so that no call is given a path longer than the system takes.
  fs::path LongPath(std::size_t bytes) const {
    std::vector<std::string> directories;
    std::size_t used = dir_.root().native().size();
    while (bytes - used - 1 > 255) {
      directories.emplace_back(200, 'd');
      used += 201;
    }
    const std::size_t name_bytes = bytes - used - 1;
    std::string name;
    while (name.size() + 1 < name_bytes) name += "\u044f";  // Cyrillic ya: two bytes
    if (name.size() < name_bytes) name += 'x';
    fs::path path = dir_.root();
    for (const std::string& directory : directories) path /= directory;
    path /= name;

    int at = ::open(dir_.root().c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& directory : directories) {
      ::mkdirat(at, directory.c_str(), 0700);
      const int next = ::openat(at, directory.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(at);
      at = next;
    }
    const int file = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Bytes content = PatternBytes(1000, 1);
    const bool written =
        file >= 0 && ::write(file, content.data(), content.size()) ==
                         static_cast<ssize_t>(content.size());
    if (file >= 0) ::close(file);
    if (at >= 0) ::close(at);
    if (!written) ADD_FAILURE() << "cannot make the " << bytes << "-byte path";
    return path;
  }
#endif

 private:
#if !defined(_WIN32)
  void MakeListeningSocket(const fs::path& path) {
    sockaddr_un address{};
    if (path.native().size() >= sizeof address.sun_path) {
      ADD_FAILURE() << "no socket: " << path << " is longer than a socket address takes";
      return;
    }
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 1) != 0) {
      ADD_FAILURE() << "cannot make a socket at " << path;
    }
  }
  int socket_ = -1;
#endif
  ScratchDir dir_;
};

#if !defined(_WIN32)
// Removes the entry `name` of the directory `at`, and all below it, each by a name relative to
// its own directory.
void RemoveTree(int at, const std::string& name) {
  if (::unlinkat(at, name.c_str(), 0) == 0) return;
  const int directory = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (directory < 0) return;
  DIR* const entries = ::fdopendir(directory);
  if (entries == nullptr) {
    ::close(directory);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
  }
  for (const std::string& entry_name : names) RemoveTree(directory, entry_name);
  ::closedir(entries);
  ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}
#endif

const Files& TheFiles() {
  static const Files files;
  return files;
}

CaseArg F(const char* name) { return {name, false}; }
[[maybe_unused]] CaseArg Abs(const char* name) { return {name, true}; }  // used off Windows only
[[maybe_unused]] CaseArg Long(std::size_t bytes) { return {std::nullopt, true, bytes}; }
const CaseArg kNull{};

}  // namespace

std::optional<fs::path> CaseArg::Path() const {
#if !defined(_WIN32)
  if (long_path != 0) return TheFiles().LongPath(long_path);
#endif
  if (!name) return std::nullopt;
  return absolute ? PathFromUtf8(*name) : TheFiles()[*name];
}

std::optional<PathString> CaseArg::Resolve() const {
  const auto path = Path();
  if (!path) return std::nullopt;
  return ToPathString(*path);
}

fs::path SharedFile(const std::string& name) { return TheFiles()[name]; }

bool ReadsAChunk(const SharedCase& c) {
  for (const CaseArg* arg : {&c.first, &c.second}) {
    if (!arg->name || arg->absolute) continue;
    std::error_code error;
    const auto size = fs::file_size(TheFiles()[*arg->name], error);
    if (!error && size >= kChunk) return true;
  }
  return false;
}

const std::vector<SharedCase>& SharedCases() {
  static const std::vector<SharedCase> cases{
      {"identical small files", F("a.bin"), F("a-copy.bin"), CRC_SAME},
      {"the same path twice", F("a.bin"), F("a.bin"), CRC_SAME},
      {"differ in the last byte", F("a.bin"), F("a-last-byte.bin"), CRC_DIFFERENT},
      {"different sizes", F("a.bin"), F("big.bin"), CRC_DIFFERENT},
      {"identical chunked files", F("big.bin"), F("big-copy.bin"), CRC_SAME},
      {"differ at the second chunk's first byte", F("big.bin"), F("big-second-chunk.bin"),
       CRC_DIFFERENT},
      {"different content, same CRC-32", F("collision-1.bin"), F("collision-2.bin"), CRC_SAME},
      // Equal CRC-32 values decide only between files of one length.
      {"one byte longer, same CRC-32", F("collision-1.bin"), F("collision-longer.bin"),
       CRC_DIFFERENT},
      {"one byte 0x00, and zeros forced to its CRC-32", F("zero-byte.bin"),
       F("zeros-crc-of-zero-byte.bin"), CRC_DIFFERENT},
      {"two empty files", F("empty.bin"), F("empty.bin"), CRC_SAME},
      {"empty and a file whose CRC-32 is 0", F("empty.bin"), F("crc-zero.bin"), CRC_DIFFERENT},
      {"identical, CRC-32 0xFFFFFFFE", F("crc-fffffffe-1.bin"), F("crc-fffffffe-2.bin"),
       CRC_SAME},
      {"different, both CRC-32 0xFFFFFFFE", F("crc-fffffffe-1.bin"),
       F("crc-fffffffe-other.bin"), CRC_SAME},
      {"CRC-32 0xFFFFFFFE against another", F("crc-fffffffe-1.bin"), F("a.bin"), CRC_DIFFERENT},
      {"different, both CRC-32 0xFFFFFFFC", F("crc-fffffffc-1.bin"), F("crc-fffffffc-2.bin"),
       CRC_SAME},
      {"Cyrillic name", F("Привет.bin"), F("a.bin"), CRC_SAME},
      {"CJK name", F("文件.bin"), F("a.bin"), CRC_SAME},
      {"name outside the BMP", F("a.bin"), F("\U0001F600.bin"), CRC_SAME},
      {"first missing", F("missing.bin"), F("a.bin"), CRC_MISSING},
      {"second missing", F("a.bin"), F("missing.bin"), CRC_SECOND_MISSING},
      {"both missing", F("missing.bin"), F("missing-too.bin"), CRC_MISSING},
      {"first null", kNull, F("a.bin"), CRC_MISSING},
      {"second null", F("a.bin"), kNull, CRC_SECOND_MISSING},
      {"both null", kNull, kNull, CRC_MISSING},
      {"second null, first missing", F("missing.bin"), kNull, CRC_MISSING},
      {"empty path", F(""), F("a.bin"), CRC_MISSING},
      {"first a directory", F("directory"), F("a.bin"), CRC_MISSING},
      {"second a directory", F("a.bin"), F("directory"), CRC_MISSING},
      {"directory and missing", F("directory"), F("missing.bin"), CRC_SECOND_MISSING},
#if !defined(_WIN32)
      {"a FIFO without a writer", F("fifo"), F("a.bin"), CRC_MISSING},
      {"a FIFO as second", F("a.bin"), F("fifo"), CRC_MISSING},
      {"/dev/null", Abs("/dev/null"), Abs("/dev/null"), CRC_MISSING},
      {"/dev/zero", F("a.bin"), Abs("/dev/zero"), CRC_MISSING},
      {"a listening socket", F("socket"), F("a.bin"), CRC_MISSING},
      {"a symbolic link is read as its target", F("link-to-a.bin"), F("a-copy.bin"), CRC_SAME},
      {"a dangling symbolic link is missing", F("a.bin"), F("dangling-link.bin"),
       CRC_SECOND_MISSING},
      {"files that report size 0 and have content", Abs("/proc/sys/kernel/hostname"),
       Abs("/proc/sys/kernel/osrelease"), CRC_MISSING},
      // Not a /proc/self file: qemu-user serves those from a copy whose size is true.
      {"content beyond its size against an empty file", Abs("/proc/version"),
       F("empty.bin"), CRC_MISSING},
      // Every file below exists; the paths from 4,096 bytes on are longer than the kernel takes.
      {"a path of 4,093 bytes", Long(4093), F("a.bin"), CRC_SAME},
      {"a path of 4,094 bytes", F("a.bin"), Long(4094), CRC_SAME},
      {"a path of 4,095 bytes, the longest the kernel takes", Long(4095), F("a-copy.bin"),
       CRC_SAME},
      {"a path of 4,096 bytes", F("a.bin"), Long(4096), CRC_SECOND_MISSING},
      {"a path of 4,096 bytes as first", Long(4096), F("a.bin"), CRC_MISSING},
      {"a path of 4,097 bytes", F("a.bin"), Long(4097), CRC_SECOND_MISSING},
      {"a path of 4,500 bytes", F("a.bin"), Long(4500), CRC_SECOND_MISSING},
#endif
  };
  return cases;
}

}  // namespace filecrc::testing
