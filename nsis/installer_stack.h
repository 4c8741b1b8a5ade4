// SPDX-License-Identifier: MIT
// One call's arguments and results on the installer's stack, through the NSIS plug-in API
// library (nsis-pluginapi). Strings are TCHAR as the flavour builds them: UTF-16 in the Unicode
// flavours, the installer's ANSI code page in x86-ansi. Nothing here outlives the call.
#pragma once

#include <windows.h>

#include <nsis/pluginapi.h>

namespace nsfilecrc {

// The most arguments a function of the plug-in takes.
inline constexpr int kMostArguments = 2;

enum class Popped {
  kAll,       // every argument was on the stack
  kMissing,   // the stack ran out: the script passed too few
  kNoMemory,  // no buffer for the arguments could be had; the arguments are popped all the same
};

// The arguments of one call, popped in the order the script wrote them, each into a buffer of
// the installer's string size. Freed by the destructor, before the call returns.
class Arguments {
 public:
  explicit Arguments(int count);
  ~Arguments();
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  Popped status() const { return status_; }
  // Valid when status() is kAll.
  const TCHAR* Text(int index) const { return text_[index]; }
  // The argument as a UTF-16 path. In x86-ansi, converted from the ANSI code page; null when it
  // is not valid text of that code page, which the library takes as a path that names nothing.
  const WCHAR* Path(int index) const { return path_[index]; }

 private:
  Popped status_ = Popped::kAll;
  void* block_ = nullptr;
  TCHAR* text_[kMostArguments] = {};
  WCHAR* path_[kMostArguments] = {};
};

// Pushes a result for the script's Pop.
void PushResult(const TCHAR* text);
// ... as decimal text, through the plug-in API library's pushint (api_imports.cpp formats it).
void PushDecimal(int value);

// Sets the installer's error flag, which scripts test with IfErrors or ${Errors}; nothing here
// clears it.
void SetErrorFlag(extra_parameters* extra);

// Pushes "error" and sets the error flag, both conventions scripts test.
void PushError(extra_parameters* extra);

}  // namespace nsfilecrc
