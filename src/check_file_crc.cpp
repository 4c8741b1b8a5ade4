// SPDX-License-Identifier: MIT
// The library's one export: both paths looked up, both files read, failures weighed.
#include "check_file_crc.h"

#include "file_crc.h"
#include "filecrc.h"

namespace filecrc {
namespace {

// CRC_NO_MEMORY outweighs every other failure, whichever file it came from; a file that could
// not be read, whatever the reason, is CRC_MISSING.
std::int32_t Weigh(FileCrcStatus a, FileCrcStatus b) {
  if (a == FileCrcStatus::kNoMemory || b == FileCrcStatus::kNoMemory) return CRC_NO_MEMORY;
  if (a != FileCrcStatus::kRead || b != FileCrcStatus::kRead) return CRC_MISSING;
  return 0;
}

std::int32_t Compare(const Platform& platform, const PathChar* first, const PathChar* second) {
  // Both existence tests are made before either outcome is looked at; where the open is the
  // lookup, both files are open from then on, and whichever is not read is closed. Only a
  // second path that is not there is -3; one that exists but cannot be looked up could not be
  // read.
  FoundFile first_found;
  FoundFile second_found;
  FindFiles(platform, first, second, &first_found, &second_found);
  std::int32_t missing = 0;
  if (first_found.exists != SystemResult::kDone) {
    missing = CRC_MISSING;
  } else if (second_found.exists == SystemResult::kMissing) {
    missing = CRC_SECOND_MISSING;
  } else if (second_found.exists != SystemResult::kDone) {
    missing = CRC_MISSING;
  }
  if (missing != 0) {
    ForgetFile(platform, &first_found);
    ForgetFile(platform, &second_found);
    return missing;
  }

  // Both files are always read to the end, the second even when the first failed. Files of
  // different lengths differ whatever their CRC-32 values: four appended bytes give any file
  // another's CRC-32, and runs of zeros of different lengths can share one. Files of one length
  // are decided by the CRC-32 alone.
  std::uint32_t first_crc = 0;
  std::uint32_t second_crc = 0;
  std::int64_t first_length = 0;
  std::int64_t second_length = 0;
  const FileCrcStatus first_status =
      GetFileCRC(platform, first, &first_found, &first_crc, &first_length);
  const FileCrcStatus second_status =
      GetFileCRC(platform, second, &second_found, &second_crc, &second_length);
  if (const std::int32_t failure = Weigh(first_status, second_status)) return failure;
  return first_length == second_length && first_crc == second_crc ? CRC_SAME : CRC_DIFFERENT;
}

}  // namespace

std::int32_t CheckFiles(const Platform& platform, const PathChar* first, const PathChar* second) {
  // Cancellation is held off for the whole call: a cancellation point inside it (an open, a
  // read), or an asynchronous cancellation anywhere, would end the thread with a file open and
  // a buffer held. The caller's state comes back as the last step, with nothing held and no
  // destructor to run: a cancellation requested meanwhile may act inside it, unwinding through
  // these frames to the caller's, and the result is then never returned.
  const Cancellation caller = platform.hold_cancellation();
  const std::int32_t result = Compare(platform, first, second);
  platform.restore_cancellation(caller);
  return result;
}

}  // namespace filecrc

extern "C" int32_t FILECRC_CALL CheckFileCRC_VC(const filecrc_path_char* first,
                                                const filecrc_path_char* second) {
  return filecrc::CheckFiles(filecrc::kSystemPlatform, first, second);
}
