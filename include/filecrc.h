/* SPDX-License-Identifier: MIT */
/* filecrc: tells whether two files hold the same content, by the CRC-32 of each whole file.
 *
 * One function, CheckFileCRC_VC, usable from C and C++. It keeps nothing of a call's after the
 * call returns, never writes, holds one read buffer at a time, whose size does not grow with the
 * file's, and may be called from any number of threads at once.
 */
#ifndef FILECRC_H
#define FILECRC_H

/* FILECRC_STATIC: defined by the user of the static library (CMake's filecrc::filecrc and
 * pkg-config give it), which neither exports nor imports the function. */

#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
/* A Path: a zero-terminated UTF-16 string, handed to the platform's wide-character file API. */
typedef wchar_t filecrc_path_char;
#define FILECRC_CALL __cdecl
#if defined(FILECRC_STATIC) || defined(FILECRC_BUILDING_LIBRARY)
/* The DLL's export table is its .def file alone. No dllexport mark in the object, which would
 * export the function from every module built with it, the NSIS plug-in among them; the static
 * library's users neither export nor import it. */
#define FILECRC_API
#else
#define FILECRC_API __declspec(dllimport)
#endif
#else
/* A Path: a zero-terminated UTF-16 string, converted to the UTF-8 byte names the system uses. */
#if defined(__cplusplus)
typedef char16_t filecrc_path_char;
#else
#include <uchar.h>
typedef char16_t filecrc_path_char;
#endif
#define FILECRC_CALL
#if defined(FILECRC_STATIC)
#define FILECRC_API
#else
#define FILECRC_API __attribute__((visibility("default")))
#endif
#endif

/* Results of CheckFileCRC_VC. */
#define CRC_SAME 1            /* both files exist and their CRC-32 values are equal */
#define CRC_DIFFERENT (-1)    /* both files exist and their CRC-32 values differ */
#define CRC_MISSING (-2)      /* first does not exist, or a file could not be read in full */
#define CRC_SECOND_MISSING (-3) /* first exists and second does not */
#define CRC_NO_MEMORY (-4)    /* allocating a read buffer failed */

#if defined(__cplusplus)
extern "C" {
#endif

/* Compares the CRC-32 of the whole content of two files.
 * A null pointer counts as a path that does not exist. Both paths are looked up before either
 * file is opened; then both files are read to the end, first then second. Failures weigh
 * CRC_NO_MEMORY over CRC_MISSING, whichever file they came from. */
FILECRC_API int32_t FILECRC_CALL CheckFileCRC_VC(const filecrc_path_char* first,
                                                 const filecrc_path_char* second);

#if defined(__cplusplus)
}
#endif

#endif /* FILECRC_H */
