/* SPDX-License-Identifier: MIT */
/* A host written in C: the public header compiles as C, and the library links and answers. */
#include <filecrc.h>
#include <stdio.h>

#if defined(_WIN32)
#define PATH(text) L##text
#else
#define PATH(text) u##text
#endif

int main(void) {
  static const filecrc_path_char same_a[] = PATH("samples/fox.txt");
  static const filecrc_path_char same_b[] = PATH("samples/fox-copy.txt");
  static const filecrc_path_char other[] = PATH("samples/fox-changed.txt");
  static const filecrc_path_char missing[] = PATH("samples/missing.txt");
  const int ok = CheckFileCRC_VC(same_a, same_b) == CRC_SAME &&
                 CheckFileCRC_VC(same_a, other) == CRC_DIFFERENT &&
                 CheckFileCRC_VC(missing, same_a) == CRC_MISSING &&
                 CheckFileCRC_VC(same_a, missing) == CRC_SECOND_MISSING &&
                 CheckFileCRC_VC(NULL, NULL) == CRC_MISSING;
  puts(ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
  return ok ? 0 : 1;
}
