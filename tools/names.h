// SPDX-License-Identifier: MIT
// Names of files as the command has them, UTF-8 text, and the library's UTF-16 Paths for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_crc.h"
#include "io.h"

namespace filecrc::command {

// The Path that an argument names: on Windows the argument's own UTF-16, else its UTF-8 text
// converted, in memory from malloc that the caller frees (*owned). Null when the text is not
// UTF-8, which no Path can spell, or when memory runs out.
const filecrc_path_char* ArgumentPath(const Argument& argument, bool* owned);

// The Path that size bytes of UTF-8 name, in memory from malloc that the caller frees, for
// CheckFile (which takes each file as CheckFileCRC_VC takes each of its two). False when the
// bytes are not UTF-8; true with a null *path when memory runs out.
bool NamedPath(const char* name, std::size_t size, filecrc_path_char** path);

// Where a name read from a list points: names are relative to the list's own directory, or to the
// current directory for a list that has none of its own (OpenList tells); an absolute name stands
// as it is. Zero-terminated UTF-8 in memory from malloc; null when memory runs out.
char* NameInList(const char* list, bool from_current_directory, const char* name,
                 std::size_t size);

}  // namespace filecrc::command
