// SPDX-License-Identifier: MIT
#include "usb/environment.h"

#ifdef _WIN32
#include <windows.h>

#include "simulator/platform/win32_text.h"
#else
#include <unistd.h>

#include <cstdlib>
#endif

namespace dervo::usb {

std::optional<std::string> EnvironmentValue(const char* name) {
#ifdef _WIN32
  std::wstring wideName;
  if (!win32::Utf8ToWide(name, wideName)) return std::nullopt;
  std::wstring value(64, L'\0');
  // The value may grow between the two calls: ask again until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      // As UTF-8, as every name a host passes; a value UTF-8 cannot carry
      // (a lone surrogate) is no setting.
      std::string text;
      if (!win32::WideToUtf8(value, text)) return std::string();
      return text;
    }
    value.assign(length, L'\0');
  }
  return std::nullopt;
#else
#ifdef __GLIBC__
  // Null whenever the kernel marked the process secure at exec (AT_SECURE).
  const char* value = ::secure_getenv(name);
#else
  const char* value = ::getuid() == ::geteuid() && ::getgid() == ::getegid() ? std::getenv(name) : nullptr;
#endif
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace dervo::usb
