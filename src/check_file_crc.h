// SPDX-License-Identifier: MIT
// The comparison behind the library's one export, on a given platform.
#pragma once

#include <cstdint>

#include "platform.h"

namespace filecrc {

// CheckFileCRC_VC on the given platform: the caller's cancellation held, both paths looked up,
// both files read, failures weighed.
std::int32_t CheckFiles(const Platform& platform, const PathChar* first, const PathChar* second);

}  // namespace filecrc
