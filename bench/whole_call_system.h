// SPDX-License-Identifier: MIT
// What the whole-call benchmark needs from the system, in plain system calls of its own: it
// uses none of the library's platform layer, so that the floor and the old design it measures
// the library against do not move when the library's read path changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filecrc.h"

namespace filecrc::bench {

using CheckFileCrcFunction = std::int32_t(FILECRC_CALL*)(const filecrc_path_char*,
                                                         const filecrc_path_char*);
using PathString = std::basic_string<filecrc_path_char>;

// A path given in UTF-8 on the command line, in the export's UTF-16 form. Empty if the bytes
// are not UTF-8.
PathString ToPathString(const std::string& utf8);

// Loads the library at `path` as a host does (dlopen, LoadLibraryW) and finds CheckFileCRC_VC
// by name; on failure returns nullptr and says why in *error.
CheckFileCrcFunction LoadExport(const std::string& path, std::string* error);

// A file opened for reading, with the system's defaults: no hints, no flags.
struct File;
File* OpenForReading(const std::string& path);
std::int64_t SizeOf(File* file);  // -1 on failure
// One read request of at most size bytes: the bytes read, 0 at the end or on failure.
std::size_t ReadOnce(File* file, std::uint8_t* buffer, std::size_t size);
void Close(File* file);
bool PathExists(const std::string& path);

// Page-aligned memory (mmap, VirtualAlloc), nullptr on failure.
std::uint8_t* AllocatePages(std::size_t size);
void FreePages(std::uint8_t* pages, std::size_t size);

// A chunk buffer as the library's first design allocated one: fresh for every chunk (on
// Linux 2 MiB-aligned from the C heap with transparent huge pages requested when at least
// 2 MiB; on Windows a fresh virtual allocation).
std::uint8_t* AllocateFreshChunk(std::size_t size);
void FreeFreshChunk(std::uint8_t* chunk, std::size_t size);

struct Memory {
  double resident_mib;  // now
  double peak_mib;      // the most resident since the start, or since ResetPeak
};
Memory ProcessMemory();
// Starts the peak over from now where the system allows it (Linux); false elsewhere.
bool ResetPeak();

}  // namespace filecrc::bench
