// SPDX-License-Identifier: MIT
// What the test copy of the library exports beside CheckFileCRC_VC: the name of the kernel its
// dispatcher chose, so that a test can hold the choice to what the CPU, less the masked
// features, offers.
#include "crc32.h"

#if defined(_WIN32)
#define FILECRC_TEST_EXPORT __declspec(dllexport)
#else
#define FILECRC_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" FILECRC_TEST_EXPORT const char* filecrc_test_chosen_kernel();

extern "C" const char* filecrc_test_chosen_kernel() { return filecrc::Crc32ChosenKernel(); }
