// SPDX-License-Identifier: MIT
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

#if defined(__linux__)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

// This program's own open and open64, which the library's open resolves to: they fail the
// next opens with EINTR, as a signal does to an open that waits on NFS or FUSE, and otherwise
// open as the system does.
std::atomic<int> opens_to_interrupt{0};

int OpenOrInterrupt(const char* path, int flags, mode_t mode) {
  if (opens_to_interrupt > 0) {
    --opens_to_interrupt;
    errno = EINTR;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}

mode_t ModeArgument(int flags, va_list arguments) {
  const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return has_mode ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenOrInterrupt(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) noexcept __attribute__((alias("open")));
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
  const Bytes bytes = PatternBytes(1000, 9);
  const auto path = ToPathString(dir.Write("file.bin", bytes));
  opens_to_interrupt = 2;
  std::uint32_t crc = 0;
  EXPECT_EQ(GetFileCRC(path.c_str(), &crc), FileCrcStatus::kRead);
  EXPECT_EQ(opens_to_interrupt, 0) << "the library's open did not come through here";
  opens_to_interrupt = 0;
  EXPECT_EQ(crc, IndependentCrc32(bytes));
}
#endif

}  // namespace
}  // namespace filecrc::testing
