// One file's checksum through the real file system, against an independent CRC-32.
#include "file_crc.h"

#include <gtest/gtest.h>

#include <fstream>

#include "crc32.h"
#include "reference_crc.h"
#include "test_files.h"

#if defined(FILECRC_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace filecrc::testing {
namespace {

std::uint32_t IndependentCrc32(const Bytes& bytes) {
#if defined(FILECRC_HAVE_ZLIB)
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, bytes.data() + done, part);
    done += part;
  }
  return static_cast<std::uint32_t>(crc);
#else
  return Crc32Finish(Crc32UpdateBytewise(Crc32Start(), bytes.data(), bytes.size()));
#endif
}

TEST(GetFileCRC, BoundarySizesMatchAnIndependentCrc) {
  ScratchDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{14'999'999},
                                 std::size_t{15'000'000}, std::size_t{15'000'001},
                                 std::size_t{30'000'000}}) {
    SCOPED_TRACE(size);
    const Bytes bytes = PatternBytes(size, static_cast<std::uint32_t>(size));
    const auto path = ToPathString(dir.Write("file.bin", bytes));
    std::uint32_t crc = 0xDEADBEEFu;
    ASSERT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
    EXPECT_EQ(crc, IndependentCrc32(bytes));
  }
}

// A sparse file just over 4 GiB costs no disk; the one byte set past 4 GiB shows that offsets
// do not wrap at 32 bits.
TEST(GetFileCRC, FileOverFourGiBYieldsItsTrueCrc) {
  ScratchDir dir;
  const std::uint64_t size = (std::uint64_t{1} << 32) + 4096 + 17;
  const std::uint64_t marked = (std::uint64_t{1} << 32) + 100;
  const std::uint8_t mark = 0x5A;
  const auto name = dir / "sparse.bin";
  {
    std::ofstream out(name, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(marked));
    out.put(static_cast<char>(mark));
    out.seekp(static_cast<std::streamoff>(size - 1));
    out.put(0);
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(name), size);

  std::uint32_t reg = FeedZeros(Crc32Start(), marked);
  reg = Crc32UpdateBytewise(reg, &mark, 1);
  reg = FeedZeros(reg, size - marked - 1);

  const auto path = ToPathString(name);
  std::uint32_t crc = 0;
  ASSERT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
  EXPECT_EQ(crc, Crc32Finish(reg));
}

}  // namespace
}  // namespace filecrc::testing
