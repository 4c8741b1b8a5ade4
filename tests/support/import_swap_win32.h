// SPDX-License-Identifier: MIT
// Windows: one module's import of a system function swapped for a test's replacement, for as
// long as the swap lives, so that a test sees, or steps into, the calls the loaded library makes.
#pragma once

#include <windows.h>

#include "library_under_test.h"

namespace filecrc::testing {

class ImportSwap {
 public:
  // Swaps every slot of the module's import table that holds kernel32's function of that name.
  ImportSwap(HMODULE module, const char* function, const void* replacement);
  ~ImportSwap();
  ImportSwap(const ImportSwap&) = delete;
  ImportSwap& operator=(const ImportSwap&) = delete;

  // False when the module imports no such function: its calls would not be seen.
  bool swapped() const { return swapped_; }
  // The system's function, for the replacement to forward to, as the type it has.
  template <typename Function>
  Function original() const {
    return reinterpret_cast<Function>(original_);
  }

  // The module that holds the function.
  static HMODULE ModuleOf(CheckFileCrcFunction function);

 private:
  bool Swap(ULONG_PTR from, ULONG_PTR to);

  HMODULE module_;
  ULONG_PTR original_;
  ULONG_PTR replacement_;
  bool swapped_ = false;
};

}  // namespace filecrc::testing
