// SPDX-License-Identifier: MIT
// The simulator's platform layer on Windows: the final path name, a named
// semaphore as the lock, CREATE_NEW + WriteFile + FlushFileBuffers +
// MoveFileExW for a save, and the system's own tables for code page 932.
#include <windows.h>

#include <cwchar>

#include "simulator/platform/platform.h"
#include "simulator/platform/win32_text.h"

namespace dervo::sim::platform {
namespace {

constexpr UINT kCodePage932 = 932;

HANDLE Handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t Value(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

std::string Reason(DWORD code) { return win32::SystemMessage(code); }
std::string Reason() { return Reason(GetLastError()); }

// Paths are UTF-8, whatever the ANSI code page; the W functions then reach
// every name the system allows.
bool WidePath(const std::string& path, std::wstring& wide, std::string& why) {
  if (win32::Utf8ToWide(path, wide)) return true;
  why = "the name is not UTF-8";
  return false;
}

// And back, for a name the system gave.
bool NarrowPath(const std::wstring& wide, std::string& path, std::string& why) {
  if (win32::WideToUtf8(wide, path)) return true;
  why = "the name holds a character UTF-8 cannot carry (a lone surrogate)";
  return false;
}

}  // namespace

bool ResolvePath(const std::string& path, ResolvedPath& resolved, std::string& why) {
  std::wstring wide;
  if (!WidePath(path, wide, why)) return false;
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  if (length == 0 || GetFullPathNameW(wide.c_str(), length, full.data(), nullptr) == 0) {
    why = Reason();
    return false;
  }
  full.resize(wcslen(full.c_str()));
  // An existing file by its final name, links followed.
  const HANDLE file =
      CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    wchar_t final[32768];
    const DWORD size = GetFinalPathNameByHandleW(file, final, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (size > 0 && size < 32768) {
      std::wstring name(final, size);
      // \\?\C:\... and \\?\UNC\server\... as the user would write them.
      if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        name = L"\\\\" + name.substr(8);
      } else if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() > 6 && name[5] == L':') {
        name = name.substr(4);
      }
      full = name;
    }
  }
  const size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash + 1 == full.size()) {
    why = "no file name";
    return false;
  }
  const std::wstring folder = full.substr(0, slash == 2 && full[1] == L':' ? 3 : slash);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    why = "its folder cannot be reached: " + (attributes == INVALID_FILE_ATTRIBUTES ? Reason() : "not a folder");
    return false;
  }
  if (!NarrowPath(full, resolved.full, why) || !NarrowPath(folder, resolved.folder, why) ||
      !NarrowPath(full.substr(slash + 1), resolved.name, why)) {
    return false;
  }
  return true;
}

FileLock::Result FileLock::Acquire(const ResolvedPath& path, std::unique_ptr<FileLock>& lock, std::string& why) {
  std::wstring wide;
  if (!WidePath(path.full, wide, why)) return Result::kFailed;
  // A save replaces the file, and a file open here could not be replaced: the
  // lock is a semaphore of one, named after the file, which the system
  // destroys with the last handle to it. Names are compared as the file
  // system does, without regard to case.
  std::wstring upper = wide;
  if (!upper.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()), upper.data(),
                 static_cast<int>(upper.size()));
  }
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : upper) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  std::wstring name = L"Global\\dervo-disc-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xF];
  const HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
  if (semaphore == nullptr) {
    why = "cannot lock: " + Reason();
    return Result::kFailed;
  }
  if (WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) {
    CloseHandle(semaphore);
    return Result::kInUse;
  }
  std::unique_ptr<FileLock> held(new FileLock(Value(semaphore), path.full, std::string()));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) {
      lock = std::move(held);
      return Result::kMissing;
    }
    why = Reason(code);
    return Result::kFailed;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = "not a regular file";
    return Result::kRefused;
  }
  // Devices (CON, NUL, COM1) and pipes open at once, and are refused here.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = Reason();
    return Result::kFailed;
  }
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  if (!disk) {
    why = "not a regular file";
    return Result::kRefused;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    held->readOnly_ = "it is marked read-only";
  } else {
    const HANDLE writer =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE) {
      held->readOnly_ = "this user may not write it: " + Reason();
    } else {
      CloseHandle(writer);
    }
  }
  lock = std::move(held);
  return Result::kLocked;
}

FileLock::~FileLock() {
  ReleaseSemaphore(Handle(handle_), 1, nullptr);
  CloseHandle(Handle(handle_));
}

FileLock::ReadResult FileLock::Read(size_t sizeMax, std::string& text, std::string& why) const {
  std::wstring wide;
  if (!WidePath(path_, wide, why)) return ReadResult::kFailed;
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = Reason();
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

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(Handle(handle_));
}

NewFile::Created NewFile::Create(const std::string& path, const FileLock* /*like*/, std::string& why) {
  std::wstring wide;
  if (!WidePath(path, wide, why)) return Created::kFailed;
  // CREATE_NEW: exclusive, and never through a link of that name. The new
  // file takes the folder's permissions, as every new file there does.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Created::kExists;
    why = Reason(code);
    return Created::kFailed;
  }
  handle_ = Value(file);
  path_ = path;
  return Created::kCreated;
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

NewFile::Moved NewFile::MoveIntoPlace(const std::string& target, bool replace, std::unique_ptr<FileLock>& /*lock*/,
                                      std::string& why) {
  // The semaphore names the place, not the file: it holds the new file as it
  // held the old one.
  const HANDLE file = Handle(handle_);
  handle_ = -1;
  if (!CloseHandle(file)) {
    why = Reason();
    return Moved::kFailed;
  }
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!WidePath(path_, wideFrom, why) || !WidePath(target, wideTo, why)) return Moved::kFailed;
  // Write-through: the call returns once the new name is on the disk, which
  // is all that the POSIX side's flush of the folder adds.
  const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return Moved::kMoved;
  const DWORD code = GetLastError();
  if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) return Moved::kTaken;
  why = Reason(code);
  return Moved::kFailed;
}

void FlushFolder(const std::string& /*folder*/) {}

void RemoveFile(const std::string& path) {
  std::wstring wide;
  std::string why;
  if (WidePath(path, wide, why)) DeleteFileW(wide.c_str());
}

bool IsRegularFile(const std::string& path) {
  std::wstring wide;
  std::string why;
  if (!WidePath(path, wide, why)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::wstring wide;
  std::string why;
  if (!WidePath(folder, wide, why)) return names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name;
    if (NarrowPath(found.cFileName, name, why)) names.push_back(std::move(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void RemoveIfAbandoned(const std::string& path) {
  std::wstring wide;
  std::string why;
  if (!WidePath(path, wide, why)) return;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return;
  }
  // A save in progress holds its new file open unshared, and this fails.
  DeleteFileW(wide.c_str());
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

namespace {

void (*endFlush)() = nullptr;

// On a thread of the system's; the default handler that follows ends the process.
BOOL WINAPI NoteEnd(DWORD /*event*/) {
  endFlush();
  return FALSE;
}

}  // namespace

void OnCatchableEnd(void (*flush)()) {
  endFlush = flush;
  SetConsoleCtrlHandler(NoteEnd, TRUE);
}

}  // namespace dervo::sim::platform
