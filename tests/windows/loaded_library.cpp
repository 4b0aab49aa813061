// SPDX-License-Identifier: MIT
#include "loaded_library.h"

#include <cstring>

namespace dervo::windows_test {

// Loads DervoAPI.dll from a chosen folder and finds its exports by decorated name. The table built
// here from dervo_exports.inc supplies the argument byte count that goes into that name.
// CallStdcall can call an address found this way with raw 32-bit words and measure the stack.
const ExportInfo kExports[] = {
#define DERVO_EXPORT(name, bytes, kinds) {#name, bytes, kinds},
#include "dervo_exports.inc"
#undef DERVO_EXPORT
};
const size_t kExportCount = sizeof kExports / sizeof kExports[0];

const ExportInfo* FindExport(const std::string& name) {
  for (const ExportInfo& info : kExports) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

std::string DecoratedName(const ExportInfo& info) {
  // Two 4-byte arguments give _DervoOpen@8.
  return "_" + std::string(info.name) + "@" + std::to_string(info.argumentBytes);
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring RecordingFolder() { return ProgramFolder() + L"\\recording"; }

LoadedLibrary::LoadedLibrary(const std::wstring& folder) {
  // The flag makes the loader search the DLL's own folder for its imports instead of the
  // program's, so the recording folder supplies its own transport.
  api_ = LoadLibraryExW((folder + L"\\DervoAPI.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

LoadedLibrary::~LoadedLibrary() {
  if (api_ != nullptr) FreeLibrary(api_);
}

std::wstring LoadedLibrary::TransportPath() const {
  wchar_t path[MAX_PATH];
  const HMODULE module = transport();
  if (module == nullptr) return L"";
  return std::wstring(path, GetModuleFileNameW(module, path, MAX_PATH));
}

FARPROC LoadedLibrary::Find(const std::string& exportedName) const {
  return GetProcAddress(api_, exportedName.c_str());
}

// A zero count must skip the push loop, because the loop instruction decrements first and would
// wrap round.
uint32_t CallStdcall(FARPROC function, const uint32_t* arguments, uint32_t count, int32_t& stackChange) {
  uint32_t result;
  uint32_t before;
  uint32_t after;
  // esi and edi survive the call (the callee must keep them); the arguments
  // are pushed last first, as a C caller does.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "jecxz 2f\n"
      "1:\n\t"
      "pushl -4(%%edx,%%ecx,4)\n\t"
      "loop 1b\n"
      "2:\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=S"(before), "=D"(after), "+c"(count), "+d"(arguments)
      : "b"(function)
      : "memory", "cc");
  // With two arguments, a callee that pops both gives 0; one that leaves them gives -8.
  stackChange = static_cast<int32_t>(after - before);
  return result;
}

}  // namespace dervo::windows_test
