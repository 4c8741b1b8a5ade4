// The platform's own definitions, compiled for the test build under the namespace
// native_platform (see platform.h), so that the seam can forward to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace filecrc::native_platform {

struct File;

bool FileExists(const PathChar* path);
File* OpenForReading(const PathChar* path);
bool SeekToEnd(File* file);
bool SeekTo(File* file, std::int64_t offset);
std::int64_t Tell(File* file);
std::size_t Read(File* file, std::uint8_t* buffer, std::size_t size);
void Close(File* file);
bool AllocateBuffer(std::size_t size, std::uint8_t** buffer);
void FreeBuffer(std::uint8_t* buffer);

}  // namespace filecrc::native_platform
