// SPDX-License-Identifier: MIT
#include "import_swap_win32.h"

namespace filecrc::testing {

ImportSwap::ImportSwap(HMODULE module, const char* function, const void* replacement)
    : module_(module),
      original_(reinterpret_cast<ULONG_PTR>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), function))),
      replacement_(reinterpret_cast<ULONG_PTR>(replacement)) {
  swapped_ = original_ != 0 && Swap(original_, replacement_);
}

ImportSwap::~ImportSwap() {
  if (swapped_) Swap(replacement_, original_);
}

HMODULE ImportSwap::ModuleOf(CheckFileCrcFunction function) {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(reinterpret_cast<ULONG_PTR>(function)), &module);
  return module;
}

// The loader has put the resolved address of every import into the module's import address
// table; each slot that holds `from` gets `to`.
bool ImportSwap::Swap(ULONG_PTR from, ULONG_PTR to) {
  auto* base = reinterpret_cast<BYTE*>(module_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  bool swapped = false;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
         slot->u1.Function != 0; ++slot) {
      if (static_cast<ULONG_PTR>(slot->u1.Function) != from) continue;
      DWORD protection = 0;
      ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                       &protection);
      slot->u1.Function = to;
      ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      swapped = true;
    }
  }
  return swapped;
}

}  // namespace filecrc::testing
