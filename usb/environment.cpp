// SPDX-License-Identifier: MIT
#include "usb/environment.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

namespace dervo::usb {

std::optional<std::string> EnvironmentValue(const char* name) {
#ifdef _WIN32
  std::string value(64, '\0');
  // The value may grow between the two calls: ask again until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.assign(length, '\0');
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
