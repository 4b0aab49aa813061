// The simulator's platform layer on Windows: LockFileEx on the lock file,
// WriteFile + FlushFileBuffers + MoveFileExW for a save, and the system's own
// tables for code page 932.
#include <windows.h>

#include <cstdio>

#include "simulator/platform/platform.h"

namespace dervo::sim::platform {
namespace {

constexpr UINT kCodePage932 = 932;

HANDLE Handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t Value(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

// The system's words for an error code, as one line.
std::string Reason(DWORD code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
  return length == 0 ? std::string(number) : std::string(text, length) + " (" + number + ")";
}
std::string Reason() { return Reason(GetLastError()); }

// Paths arrive as ANSI text, as the A functions would take them; the W
// functions then reach every name the system allows.
bool WidePath(const std::string& path, std::wstring& wide, std::string& why) {
  const int length =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0 && !path.empty()) {
    why = "the name is no text of the system's code page";
    return false;
  }
  wide.assign(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return true;
}

}  // namespace

FileLock::Result FileLock::Acquire(const std::string& path, std::unique_ptr<FileLock>& lock, std::string& why) {
  std::wstring wide;
  if (!WidePath(path, wide, why)) return Result::kCannotCreate;
  // Shared for every access, so that the lock, not the open, is what refuses.
  const HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = Reason();
    return Result::kCannotCreate;
  }
  // A lock on the first byte belongs to this handle: another open, in this
  // process or another, is refused it.
  OVERLAPPED at = {};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    why = Reason(code);
    CloseHandle(file);
    return code == ERROR_LOCK_VIOLATION ? Result::kInUse : Result::kCannotLock;
  }
  lock.reset(new FileLock(Value(file)));
  return Result::kLocked;
}

FileLock::~FileLock() { CloseHandle(Handle(handle_)); }

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(Handle(handle_));
}

bool NewFile::Create(const std::string& path, std::string& why) {
  std::wstring wide;
  if (!WidePath(path, wide, why)) return false;
  const HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = Reason();
    return false;
  }
  handle_ = Value(file);
  return true;
}

bool NewFile::Write(const char* data, size_t size, std::string& why) {
  while (size > 0) {
    const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(Handle(handle_), data, chunk, &written, nullptr)) {
      why = Reason();
      return false;
    }
    if (written == 0) {
      why = "nothing was written";
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool NewFile::Flush(std::string& why) {
  if (FlushFileBuffers(Handle(handle_))) return true;
  why = Reason();
  return false;
}

bool NewFile::Close(std::string& why) {
  const HANDLE file = Handle(handle_);
  handle_ = -1;
  if (CloseHandle(file)) return true;
  why = Reason();
  return false;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, std::string& why) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!WidePath(from, wideFrom, why) || !WidePath(to, wideTo, why)) return false;
  // Write-through: the call returns once the new name is on the disk, which
  // is all that the POSIX side's flush of the folder adds.
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  why = Reason();
  return false;
}

void FlushFolderOf(const std::string& /*path*/) {}

void RemoveFile(const std::string& path) {
  std::wstring wide;
  std::string why;
  if (WidePath(path, wide, why)) DeleteFileW(wide.c_str());
}

ReadResult ReadWholeFile(const std::string& path, size_t sizeMax, std::string& text, std::string& why) {
  std::wstring wide;
  if (!WidePath(path, wide, why)) return ReadResult::kFailed;
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return ReadResult::kMissing;
    why = Reason(code);
    return ReadResult::kFailed;
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      why = Reason();
      CloseHandle(file);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > sizeMax) {
      CloseHandle(file);
      return ReadResult::kTooLarge;
    }
  }
  CloseHandle(file);
  return ReadResult::kRead;
}

std::optional<char32_t> DecodeCodePage932(uint8_t lead, uint8_t trail) {
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t wide[2];
  if (MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS, pair, 2, wide, 2) != 1) return std::nullopt;
  return static_cast<char32_t>(wide[0]);
}

std::optional<uint16_t> EncodeCodePage932(char32_t c) {
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;  // code page 932 lies in the BMP
  const wchar_t wide = static_cast<wchar_t>(c);
  char out[4];
  BOOL usedDefault = FALSE;
  // No best fit: a character with no code of its own has none here either.
  const int size =
      WideCharToMultiByte(kCodePage932, WC_NO_BEST_FIT_CHARS, &wide, 1, out, sizeof out, nullptr, &usedDefault);
  if (size != 2 || usedDefault) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
}

}  // namespace dervo::sim::platform
