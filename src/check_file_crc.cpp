// SPDX-License-Identifier: MIT
// The library's one export: both paths looked up, both files read, failures weighed.
#include "file_crc.h"
#include "filecrc.h"
#include "platform.h"

namespace filecrc {
namespace {

// CRC_NO_MEMORY outweighs CRC_MISSING, whichever file either came from.
std::int32_t Weigh(FileCrcStatus a, FileCrcStatus b) {
  if (a == FileCrcStatus::kNoMemory || b == FileCrcStatus::kNoMemory) return CRC_NO_MEMORY;
  if (a == FileCrcStatus::kMissing || b == FileCrcStatus::kMissing) return CRC_MISSING;
  return 0;
}

std::int32_t Compare(const PathChar* first, const PathChar* second) {
  // Both lookups are made before either outcome is looked at. Only a second path that is not
  // there is -3; one that exists but cannot be looked up could not be read.
  const Existence first_exists = platform::FileExists(first);
  const Existence second_exists = platform::FileExists(second);
  if (first_exists != Existence::kExists) return CRC_MISSING;
  if (second_exists == Existence::kMissing) return CRC_SECOND_MISSING;
  if (second_exists == Existence::kUnreachable) return CRC_MISSING;

  // Both files are always read to the end, the second even when the first failed. Files of
  // different lengths differ whatever their CRC-32 values: four appended bytes give any file
  // another's CRC-32, and runs of zeros of different lengths can share one. Files of one length
  // are decided by the CRC-32 alone.
  std::uint32_t first_crc = 0;
  std::uint32_t second_crc = 0;
  std::int64_t first_length = 0;
  std::int64_t second_length = 0;
  const FileCrcStatus first_status = GetFileCRC(first, &first_crc, &first_length);
  const FileCrcStatus second_status = GetFileCRC(second, &second_crc, &second_length);
  if (const std::int32_t failure = Weigh(first_status, second_status)) return failure;
  return first_length == second_length && first_crc == second_crc ? CRC_SAME : CRC_DIFFERENT;
}

}  // namespace
}  // namespace filecrc

#if defined(_WIN32) && defined(__i386__)
// 32-bit Windows callers promise only a 4-byte aligned stack; vector code inside the call
// needs 16.
#define FILECRC_ENTRY_ALIGN __attribute__((force_align_arg_pointer))
#else
#define FILECRC_ENTRY_ALIGN
#endif

extern "C" FILECRC_ENTRY_ALIGN int32_t FILECRC_CALL
CheckFileCRC_VC(const filecrc_path_char* first, const filecrc_path_char* second) {
  // Cancellation is held off for the whole call: a cancellation point inside it (an open, a
  // read), or an asynchronous cancellation anywhere, would end the thread with a file open and
  // a buffer held. The caller's state comes back as the last statement, with nothing held and
  // no destructor to run: a cancellation requested meanwhile may act inside it, unwinding
  // through this frame to the caller's, and the result is then never returned.
  const filecrc::Cancellation caller = filecrc::platform::HoldCancellation();
  const int32_t result = filecrc::Compare(first, second);
  filecrc::platform::RestoreCancellation(caller);
  return result;
}
