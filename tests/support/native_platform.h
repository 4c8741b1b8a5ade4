// SPDX-License-Identifier: MIT
// The platform's own definitions, compiled for the test build under the namespace
// native_platform (see platform.h), so that the seam can forward to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace filecrc::native_platform {

struct File;

Existence FileExists(const PathChar* path);
File* OpenForReading(const PathChar* path, std::int64_t* size);
bool PathNamesFile(const PathChar* path, File* file);
std::ptrdiff_t Read(File* file, std::uint8_t* buffer, std::size_t size);
void Close(File* file);
bool AllocateBuffer(std::size_t size, std::uint8_t** buffer);
void FreeBuffer(std::uint8_t* buffer);
Cancellation HoldCancellation();
void RestoreCancellation(Cancellation caller);

}  // namespace filecrc::native_platform
