// SPDX-License-Identifier: MIT
// Files for tests: a scratch directory that removes itself, deterministic contents, and paths
// in the library's UTF-16 form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "filecrc.h"

namespace filecrc::testing {

using PathString = std::basic_string<filecrc_path_char>;
using Bytes = std::vector<std::uint8_t>;

PathString ToPathString(const std::filesystem::path& path);

// A path from its UTF-8 text, and a path's UTF-8 text, whatever the system's own encoding.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8Of(const std::filesystem::path& path);

// Bytes that differ from offset to offset and from one start value to another.
Bytes PatternBytes(std::size_t size, std::uint32_t start = 1);

// Sets the file's size as another writer would, while the library may have it open for reading.
// Returns false when the system refuses.
bool ResizeFile(const std::filesystem::path& path, std::uint64_t size);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return root_ / name; }

  // Writes the bytes to root/name and returns the file's path.
  std::filesystem::path Write(const std::filesystem::path& name, const Bytes& bytes) const;

 private:
  std::filesystem::path root_;
};

}  // namespace filecrc::testing
