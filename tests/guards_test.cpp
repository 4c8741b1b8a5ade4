// SPDX-License-Identifier: MIT
// What keeps a wrong answer from looking like a right one: files of different lengths, a path
// replaced while the last chunk is read, files of the kernel's pseudo-filesystems, and paths
// that exist but cannot be looked up. Through the seam, which records every platform call.
#include <gtest/gtest.h>

#include "crc32.h"
#include "crc_forcing.h"
#include "file_crc.h"
#include "seam_platform.h"
#include "test_files.h"

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;

Bytes WithForcedCrc(Bytes bytes, std::uint32_t crc) {
  AppendForcedCrc(&bytes, crc);
  return bytes;
}

std::uint32_t CrcOf(const Bytes& bytes) {
  return Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size()));
}

// Equal CRC-32 values decide only between files of one length; both files are still read to
// the end.
TEST(Lengths, FilesOfDifferentLengthsDifferWhateverTheirCrc) {
  ScratchDir dir;
  const Bytes zero_byte{0x00};
  const struct {
    const char* what;
    Bytes first;
    Bytes second;
    std::int32_t expected;
  } cases[] = {
      {"empty, and a file whose CRC-32 is 0", {}, WithForcedCrc(PatternBytes(100, 5), 0),
       CRC_DIFFERENT},
      {"one byte 0x00, and zeros forced to its CRC-32", zero_byte,
       WithForcedCrc(Bytes(5000, 0), CrcOf(zero_byte)), CRC_DIFFERENT},
      {"one byte longer, same CRC-32", WithForcedCrc(PatternBytes(500, 3), 0x12345678u),
       WithForcedCrc(PatternBytes(501, 4), 0x12345678u), CRC_DIFFERENT},
      {"same length, same CRC-32", WithForcedCrc(PatternBytes(500, 3), 0x12345678u),
       WithForcedCrc(PatternBytes(500, 4), 0x12345678u), CRC_SAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CrcOf(c.first), CrcOf(c.second)) << "the fixture does not force the CRC-32";
    const PathString first = ToPathString(dir.Write("first", c.first));
    const PathString second = ToPathString(dir.Write("second", c.second));
    seam::Arm();
    EXPECT_EQ(CheckFileCRC_VC(first.c_str(), second.c_str()), c.expected);
    // Each file read up to the request that finds its end.
    EXPECT_EQ(seam::Entries("open"), (std::vector<std::string>{"first", "second"}));
    std::size_t requested = 0;
    for (const std::string& size : seam::Entries("read")) requested += std::stoul(size);
    EXPECT_EQ(requested, c.first.size() + c.second.size() + 2);
  }
}

}  // namespace
}  // namespace filecrc::testing
