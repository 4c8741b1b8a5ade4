// SPDX-License-Identifier: MIT
// One file's checksum through the real file system, against an independent CRC-32.
#include "file_crc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "crc32.h"
#include "reference_crc.h"
#include "test_files.h"

#if defined(FILECRC_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(FILECRC_HAVE_OUTSIDE_CRCS)
#include "outside_crcs.h"
#endif

#if defined(__linux__)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "system_call_hook.h"

// The library's opens, as it makes them: the next ones fail with EINTR, as a signal does to an
// open that waits on NFS or FUSE, and the others open as the system does.
std::atomic<int> opens_to_interrupt{0};

bool OpenOrInterrupt(long number, const long*, long* result) {
  if (number != SYS_openat || opens_to_interrupt <= 0) return false;
  --opens_to_interrupt;
  errno = EINTR;
  *result = -1;
  return true;
}

const bool kOpensSeen = (filecrc::testing::SetSystemCallHook(OpenOrInterrupt), true);
#endif

namespace filecrc::testing {
namespace {

// The CRC-32 of OracleBytes(size) from code that is not this project's: the values an outside
// tool computed when the build was configured, and zlib's, where the build has each. Where it
// has both they must agree. Empty where it has neither.
std::optional<std::uint32_t> IndependentCrc32(const Bytes& bytes) {
  std::optional<std::uint32_t> expected;
#if defined(FILECRC_HAVE_OUTSIDE_CRCS)
  for (const OutsideCrc& known : kOutsideCrcs) {
    if (known.size == bytes.size()) expected = known.crc;
  }
  EXPECT_TRUE(expected.has_value()) << "no value computed at configure time for this size";
#endif
#if defined(FILECRC_HAVE_ZLIB)
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, bytes.data() + done, part);
    done += part;
  }
  if (expected) {
    EXPECT_EQ(*expected, crc) << "zlib and the configure-time value disagree";
  }
  expected = static_cast<std::uint32_t>(crc);
#endif
  return expected;
}

constexpr const char* kNoIndependentCrc =
    "no independent CRC-32: the build found neither zlib nor python3";

// Every size the build's independent values are made for: one byte, a read of its own, either
// side of one chunk, one byte into a second chunk, two full chunks.
TEST(GetFileCRC, BoundarySizesMatchAnIndependentCrc) {
  ScratchDir dir;
  for (const std::size_t size : {FILECRC_INDEPENDENT_CRC_SIZES}) {
    SCOPED_TRACE(size);
    const Bytes bytes = OracleBytes(size);
    const std::optional<std::uint32_t> expected = IndependentCrc32(bytes);
    if (!expected) {
      GTEST_SKIP() << kNoIndependentCrc;
    }
    const auto path = ToPathString(dir.Write("file.bin", bytes));
    std::uint32_t crc = 0xDEADBEEFu;
    ASSERT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
    EXPECT_EQ(crc, *expected);
  }
}

// A sparse file just over 4 GiB costs no disk; the one byte set past 4 GiB shows that offsets
// do not wrap at 32 bits, and the lookup finds it on 32-bit targets too.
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
  EXPECT_EQ(platform::FileExists(path.c_str()), Existence::kExists)
      << "the lookup cannot take the size";
  std::uint32_t crc = 0;
  ASSERT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
  EXPECT_EQ(crc, Crc32Finish(reg));
}

#if defined(__linux__)
TEST(GetFileCRC, OpenInterruptedBySignalIsMadeAgain) {
  ScratchDir dir;
  const Bytes bytes = OracleBytes(1000);
  const std::optional<std::uint32_t> expected = IndependentCrc32(bytes);
  if (!expected) {
    GTEST_SKIP() << kNoIndependentCrc;
  }
  const auto path = ToPathString(dir.Write("file.bin", bytes));
  opens_to_interrupt = 2;
  std::uint32_t crc = 0;
  EXPECT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
  EXPECT_EQ(opens_to_interrupt, 0) << "the library's open did not come through here";
  opens_to_interrupt = 0;
  EXPECT_EQ(crc, *expected);
}
#endif

}  // namespace
}  // namespace filecrc::testing
