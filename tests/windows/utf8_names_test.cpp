// SPDX-License-Identifier: MIT
// Names a host passes to our DervoUSB.dll are UTF-8 and its messages are
// UTF-8, whatever the ANSI code page: run in the default locale (1252) and
// again with Wine in a Japanese one (932, DERVO_TEST_CODE_PAGE set), where
// the system's messages are Japanese.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "DervoAPI.h"
#include "loaded_library.h"

namespace dervo::windows_test {
namespace {

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return wide;
}

bool IsUtf8(const std::string& text) {
  return text.empty() ||
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) > 0;
}

bool HasNonAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The whole file at a wide name; "" when it cannot be read.
std::string ReadWide(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

// A folder with a Japanese name ("録音テスト") in the temporary folder, made
// and removed through the wide functions; its name in UTF-8 for the library.
class JapaneseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, base);
    ASSERT_GT(length, 0u);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder = std::wstring(base, length) + L"dervo-" + std::to_wstring(GetCurrentProcessId()) + L"-" + Wide(test) +
             L"-\x9332\x97F3\x30C6\x30B9\x30C8";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    char utf8[4 * MAX_PATH];
    const int size = WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
    ASSERT_GT(size, 0);
    folderUtf8 = utf8;
    ASSERT_NE(folderUtf8.find("録音テスト"), std::string::npos);
    ASSERT_TRUE(library.loaded()) << "LoadLibrary failed with " << GetLastError();
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"DERVO_SIM", nullptr);
    SetEnvironmentVariableW(L"DERVO_USB_TRACE", nullptr);
    enumerate();  // the trace file closed, so that the folder can go
    for (const wchar_t* name : {L"\\disc.json", L"\\trace.txt"}) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring folder;
  std::string folderUtf8;
  LoadedLibrary library{ProgramFolder()};
  decltype(&DervoEnumerateDevice) enumerate = DERVO_FUNCTION(library, DervoEnumerateDevice);
  decltype(&DervoGetDeviceName) deviceName = DERVO_FUNCTION(library, DervoGetDeviceName);
  decltype(&DervoOpen) open = DERVO_FUNCTION(library, DervoOpen);
  decltype(&DervoClose) close = DERVO_FUNCTION(library, DervoClose);
};

// Without this, a run "in a Japanese locale" that Wine did not switch would
// pass for one.
TEST(Locale, IsTheCodePageTheRunAskedFor) {
  const char* asked = std::getenv("DERVO_TEST_CODE_PAGE");
  if (asked == nullptr) GTEST_SKIP() << "the default locale: any code page";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(asked)));
}

TEST_F(JapaneseFolder, ADiscFileThereOpensSavesAndIsListedFromTheEnvironment) {
  auto setDiscName = DERVO_FUNCTION(library, DervoSetDiscName);
  const std::string name = "sim:" + folderUtf8 + "\\disc.json";
  DeviceHandle handle = 0;
  ASSERT_EQ(open(name.c_str(), &handle), 1u) << name;
  ASSERT_EQ(setDiscName(handle, "Kept", 1, 0), 1u);
  EXPECT_EQ(close(handle), 1u);
  const std::string saved = ReadWide(folder + L"\\disc.json");
  EXPECT_NE(saved.find("\"Kept\""), std::string::npos) << "the disc file, found by its wide name, holds the edit";

  // DERVO_SIM as a host sets it, in UTF-16; listed in UTF-8, and opened.
  ASSERT_TRUE(SetEnvironmentVariableW(L"DERVO_SIM", (L"sim:" + folder + L"\\disc.json").c_str()));
  ASSERT_EQ(enumerate(), 1);
  char listed[DERVO_DEVICE_NAME_MAX] = {};
  ASSERT_EQ(deviceName(0, listed), 1u);
  EXPECT_EQ(listed, name);
  ASSERT_EQ(open(listed, &handle), 1u);
  EXPECT_EQ(close(handle), 1u);
}

TEST_F(JapaneseFolder, ATraceFileThereIsWritten) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"DERVO_USB_TRACE", (folder + L"\\trace.txt").c_str()));
  DeviceHandle handle = 0;
  ASSERT_EQ(open("sim:", &handle), 1u);
  EXPECT_EQ(close(handle), 1u);
  SetEnvironmentVariableW(L"DERVO_USB_TRACE", nullptr);
  enumerate();
  EXPECT_NE(ReadWide(folder + L"\\trace.txt").find("dervo-usb open sim: as #"), std::string::npos);
}

// The reason for a failed open names the folder as given and carries the
// system's words, both in UTF-8: Japanese words in a Japanese locale.
TEST_F(JapaneseFolder, WhyAnOpenFailedIsUtf8) {
  auto getOpenError = reinterpret_cast<HaluUsbGetOpenErrorFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library.transport(), DERVO_USB_GET_OPEN_ERROR_NAME)));
  ASSERT_NE(getOpenError, nullptr);
  char text[1024] = {};
  DeviceHandle handle = 0;
  // An ASCII name too, so that the system's words are checked apart from the name.
  for (const std::string& missing :
       {std::string("C:\\dervo-no-such-folder\\disc.json"), folderUtf8 + "\\無い\\disc.json"}) {
    ASSERT_EQ(open(("sim:" + missing).c_str(), &handle), 0u) << missing;
    ASSERT_EQ(getOpenError(text, sizeof text), DERVO_USB_OPEN_FAILED);
    const std::string why = text;
    EXPECT_TRUE(IsUtf8(why)) << why;
    EXPECT_NE(why.find(missing), std::string::npos) << why;
    const size_t words = why.find("cannot be reached: ");
    ASSERT_NE(words, std::string::npos) << why;
    EXPECT_NE(why.find(" (error ", words), std::string::npos) << "the system's words and their number: " << why;
    if (GetACP() == 932) {
      EXPECT_TRUE(HasNonAscii(why.substr(words))) << "the system's Japanese words: " << why;
    }
  }

  // A name that is not UTF-8 (the folder's name in code page 932) is refused
  // as such, not looked for under another name.
  const std::string codePage932 = "sim:C:\\\x98\x5E\x89\xB9\\disc.json";  // 録音
  ASSERT_EQ(open(codePage932.c_str(), &handle), 0u);
  ASSERT_EQ(getOpenError(text, sizeof text), DERVO_USB_OPEN_FAILED);
  EXPECT_NE(std::string(text).find("the name is not UTF-8"), std::string::npos) << text;
}

}  // namespace
}  // namespace dervo::windows_test
