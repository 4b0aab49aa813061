/* SPDX-License-Identifier: MIT */
// DervoAPI.dll as a host uses it: loaded with LoadLibrary from a folder, so
// that the DervoUSB.dll beside it is the transport it imports, and every
// export found by its decorated name.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dervo::windows_test {

// One export of DervoAPI.h: its name, the bytes its arguments take on the
// stack, and a letter per argument (h handle, p pointer, i integer, "-" none).
struct ExportInfo {
  const char* name;
  uint32_t argumentBytes;
  const char* kinds;
};

// Every export the header declares, from the table written from it.
extern const ExportInfo kExports[];
extern const size_t kExportCount;

const ExportInfo* FindExport(const std::string& name);
// "_Name@N".
std::string DecoratedName(const ExportInfo& info);

// The folder of the running test program (where the build puts our DLLs).
std::wstring ProgramFolder();
// The folder of the recording stand-in for DervoUSB.dll, with its own copy of
// DervoAPI.dll.
std::wstring RecordingFolder();

class LoadedLibrary {
 public:
  // Loads `folder`\DervoAPI.dll; its DervoUSB.dll import is looked for in
  // `folder` first, as for a host that ships both beside each other.
  explicit LoadedLibrary(const std::wstring& folder);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return api_ != nullptr; }
  HMODULE api() const { return api_; }
  // The transport module the loader bound to DervoAPI.dll's import.
  HMODULE transport() const { return GetModuleHandleW(L"DervoUSB.dll"); }
  std::wstring TransportPath() const;

  // GetProcAddress by the exact exported name.
  FARPROC Find(const std::string& exportedName) const;
  // The export `name` of the header, by its decorated name; nullptr when the
  // header has no such export or the DLL does not export it.
  template <typename Function>
  Function Get(const char* name) const {
    const ExportInfo* info = FindExport(name);
    if (info == nullptr) return nullptr;
    // Through void (*)(), which converts to every function pointer type.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(Find(DecoratedName(*info))));
  }
  // An extra export of the transport (the recording stand-in's).
  template <typename Function>
  Function GetTransportFunction(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(transport(), name)));
  }

 private:
  HMODULE api_ = nullptr;
};

// The header's export `name`, typed as the header declares it (so called
// with DERVO_CALL, __stdcall), found in `library` by its decorated name.
#define DERVO_FUNCTION(library, name) (library).Get<decltype(&name)>(#name)

// Calls `function` as __stdcall with `count` 32-bit arguments and tells how
// far the stack pointer moved across the call: 0 when the callee removed
// exactly its arguments. The stack is put back either way.
uint32_t CallStdcall(FARPROC function, const uint32_t* arguments, uint32_t count, int32_t& stackChange);

}  // namespace dervo::windows_test
