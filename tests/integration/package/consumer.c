/* SPDX-License-Identifier: MIT */
/* A host as an integrator writes one, built against the installed header and library (or the
 * source tree as a subproject): compares the two files named by its arguments and exits 0 when
 * they are the same, 1 when they differ, 2 on any failure. Arguments in ASCII only. */
#include <filecrc.h>
#include <stdio.h>
#include <string.h>

enum { path_capacity = 256 };

static int widen(const char* text, filecrc_path_char* path) {
  size_t length = strlen(text);
  if (length >= path_capacity) return 0;
  for (size_t i = 0; i <= length; ++i) path[i] = (filecrc_path_char)(unsigned char)text[i];
  return 1;
}

int main(int argc, char** argv) {
  filecrc_path_char first[path_capacity];
  filecrc_path_char second[path_capacity];
  if (argc != 3 || !widen(argv[1], first) || !widen(argv[2], second)) {
    fputs("usage: consumer FIRST SECOND\n", stderr);
    return 2;
  }
  const int32_t result = CheckFileCRC_VC(first, second);
  printf("%d\n", (int)result);
  return result == CRC_SAME ? 0 : result == CRC_DIFFERENT ? 1 : 2;
}
