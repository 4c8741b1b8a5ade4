// SPDX-License-Identifier: MIT
#include "installer_stack.h"

namespace nsfilecrc {

Arguments::Arguments(int count) {
  // g_stringsize characters hold any string on the stack, its terminator included; the ANSI
  // flavour's conversion gives at most one UTF-16 unit per byte.
  const SIZE_T text_size = g_stringsize * sizeof(TCHAR);
#ifdef UNICODE
  const SIZE_T argument_size = text_size;
#else
  const SIZE_T argument_size = text_size + g_stringsize * sizeof(WCHAR);
#endif
  block_ = GlobalAlloc(GPTR, argument_size * static_cast<SIZE_T>(count));
  for (int i = 0; i < count; ++i) {
    if (block_ == nullptr) {
      // Popped into a one-character buffer all the same, so that the stack is left as a call
      // that had its buffer leaves it.
      TCHAR discarded[1];
      if (popstringn(discarded, 1) != 0) {
        status_ = Popped::kMissing;
        return;
      }
      status_ = Popped::kNoMemory;
      continue;
    }
    char* bytes = static_cast<char*>(block_) + argument_size * static_cast<SIZE_T>(i);
    text_[i] = reinterpret_cast<TCHAR*>(bytes);
    if (popstring(text_[i]) != 0) {
      status_ = Popped::kMissing;
      return;
    }
#ifdef UNICODE
    path_[i] = text_[i];
#else
    WCHAR* wide = reinterpret_cast<WCHAR*>(bytes + text_size);
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text_[i], -1, wide,
                            static_cast<int>(g_stringsize)) > 0) {
      path_[i] = wide;
    }
#endif
  }
}

Arguments::~Arguments() {
  if (block_ != nullptr) GlobalFree(block_);
}

void PushResult(const TCHAR* text) { pushstring(text); }

void PushDecimal(int value) { pushint(value); }

void SetErrorFlag(extra_parameters* extra) {
  if (extra != nullptr && extra->exec_flags != nullptr) extra->exec_flags->exec_error = 1;
}

void PushError(extra_parameters* extra) {
  pushstring(TEXT("error"));
  SetErrorFlag(extra);
}

}  // namespace nsfilecrc
