// SPDX-License-Identifier: MIT
#include "simulator/platform/win32_text.h"

#include <windows.h>

#include <cstdio>

namespace dervo::win32 {

// Converts text between UTF-8 and UTF-16 with flags that make the system fail on malformed input
// instead of substituting characters, and words system error codes in UTF-8. Both converters empty
// their output and accept empty input, then call the system twice, once for the length and once to
// fill a buffer of exactly that size. SystemMessage sends the system's text through WideToUtf8.
bool Utf8ToWide(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<size_t>(length), L'\0');
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length) == length;
}

bool WideToUtf8(std::wstring_view wide, std::string& utf8) {
  utf8.clear();
  // The system call reports a length of zero as an error, so empty text has to succeed before it.
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  utf8.assign(static_cast<size_t>(length), '\0');
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), length, nullptr, nullptr) ==
         length;
}

std::string SystemMessage(unsigned long code) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text / sizeof text[0], nullptr);
  // The system's words end in a full stop and a line break, both Western and
  // ideographic ones: the message goes on after them.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.' || text[length - 1] == L'\x3002')) {
    --length;
  }
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", code);
  std::string words;
  // With no text, text trimmed down to nothing or text that does not convert, the number stands
  // alone, as in "error 3".
  if (length == 0 || !WideToUtf8(std::wstring_view(text, length), words)) return number;
  return words + " (" + number + ")";
}

}  // namespace dervo::win32
