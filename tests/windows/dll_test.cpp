// SPDX-License-Identifier: MIT
// The real 32-bit DervoAPI.dll, under Wine, as a Windows host uses it: loaded
// with LoadLibrary, every export found by its decorated name and called
// through a __stdcall pointer, failures read with GetLastError().
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DervoAPI.h"
#include "disc_edits.h"
#include "loaded_library.h"
#include "recording_transport.h"
#include "simulator/demo_disc.h"
#include "simulator/disc_file.h"

namespace dervo::windows_test {
namespace {

// A Windows error code a host may have left in the slot before a call.
constexpr DWORD kHostError = ERROR_ACCESS_DENIED;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A folder of the running test's own in the system's temporary folder,
// removed with everything in it afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    char base[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, base);
    path_ = std::string(base, length) + "dervo-dll-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : path_) c = c == '/' ? '-' : c;  // parameterised tests name themselves "Suite/Case"
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::string File(const char* name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// DervoAPI.dll beside the recording stand-in for DervoUSB.dll, loaded afresh
// for each test.
class RecordingTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded()) << "LoadLibrary failed with " << GetLastError();
    ASSERT_EQ(library.TransportPath(), RecordingFolder() + L"\\DervoUSB.dll")
        << "the DervoUSB.dll beside DervoAPI.dll is the one it must import";
    log = library.GetTransportFunction<RecordingLogFunction>("RecordingLog");
    setFaults = library.GetTransportFunction<RecordingSetFaultsFunction>("RecordingSetFaults");
    onEnumerate = library.GetTransportFunction<RecordingOnEnumerateFunction>("RecordingOnEnumerate");
    ASSERT_TRUE(log && setFaults && onEnumerate);
  }

  std::vector<std::string> Calls() const {
    std::string text(log(nullptr, 0) + 1, '\0');
    text.resize(log(text.data(), static_cast<uint32_t>(text.size())));
    return Lines(text);
  }

  DeviceHandle Open() {
    auto open = DERVO_FUNCTION(library, DervoOpen);
    DeviceHandle handle = 0;
    EXPECT_EQ(open(kRecordingDeviceName, &handle), 1u);
    EXPECT_EQ(handle, kRecordingHandle);
    return handle;
  }

  LoadedLibrary library{RecordingFolder()};
  RecordingLogFunction log = nullptr;
  RecordingSetFaultsFunction setFaults = nullptr;
  RecordingOnEnumerateFunction onEnumerate = nullptr;
};

TEST_F(RecordingTransport, EveryExportIsFoundByItsDecoratedNameOnly) {
  ASSERT_GT(kExportCount, 0u);
  for (size_t i = 0; i < kExportCount; ++i) {
    const ExportInfo& info = kExports[i];
    const std::string name = info.name;
    const std::string bytes = std::to_string(info.argumentBytes);
    EXPECT_NE(library.Find(DecoratedName(info)), nullptr) << DecoratedName(info);
    for (const std::string& other : {name, name + "@" + bytes, "_" + name}) {
      EXPECT_EQ(library.Find(other), nullptr) << other << " must not be exported";
    }
  }
}

TEST_F(RecordingTransport, AttachHandsTheTransportItsTimeOutsBeforeAnythingElse) {
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u) << "loading calls the transport once";
  EXPECT_EQ(calls[0], "HaluUsbSetTimeOut 15000 15000 15000 15000");
}

// Every export, called through a bare __stdcall pointer with as many 32-bit
// arguments as its decorated name says, removes exactly those from the stack,
// and leaves in the slot what its frame says: a code of the library's own, or
// the host's value untouched by the few exports that do not reset it. The
// transport fails every transfer, so no export gets past its first one.
TEST_F(RecordingTransport, EveryExportRemovesExactlyItsArgumentsAndLeavesItsCode) {
  const DeviceHandle handle = Open();
  setFaults(kFailTransfers);
  const std::vector<std::string> leaveTheSlot = {"DervoIsRetriable", "SetBusy", "DervoUsbControlSend",
                                                 "DervoUsbControlRecv"};
  static uint8_t scratch[12][8192];
  for (size_t e = 0; e < kExportCount; ++e) {
    const ExportInfo& info = kExports[e];
    const std::string kinds = info.kinds;
    std::vector<uint32_t> arguments;
    for (size_t a = 0; a < kinds.size() && kinds != "-"; ++a) {
      std::memset(scratch[a], 0, sizeof scratch[a]);
      const char kind = kinds[a];
      arguments.push_back(kind == 'h' ? handle : kind == 'p' ? reinterpret_cast<uint32_t>(scratch[a]) : 0u);
    }
    ASSERT_EQ(arguments.size() * 4, info.argumentBytes) << info.name;
    FARPROC function = library.Find(DecoratedName(info));
    ASSERT_NE(function, nullptr) << DecoratedName(info);

    SetLastError(kHostError);
    int32_t stackChange = -1;
    CallStdcall(function, arguments.data(), static_cast<uint32_t>(arguments.size()), stackChange);
    const DWORD slot = GetLastError();

    EXPECT_EQ(stackChange, 0) << DecoratedName(info) << " left the stack off by " << stackChange << " bytes";
    bool leaves = false;
    for (const auto& name : leaveTheSlot) leaves = leaves || name == info.name;
    if (leaves) {
      EXPECT_EQ(slot, kHostError) << info.name << " must leave the slot alone";
    } else {
      EXPECT_EQ(slot & 0x20000000u, 0x20000000u) << info.name << " left 0x" << std::hex << slot;
    }
  }
  setFaults(0);
  auto setBusy = DERVO_FUNCTION(library, SetBusy);
  setBusy(0);
}

// The stack check itself: it sees a callee that leaves its arguments to the
// caller (a C-convention function) and one that removes them.
extern "C" __attribute__((noinline, cdecl)) uint32_t LeavesItsArguments(uint32_t a, uint32_t b) { return a + b; }
extern "C" __attribute__((noinline, stdcall)) uint32_t RemovesItsArguments(uint32_t a, uint32_t b) { return a - b; }

TEST(StackCheck, SeesWhoRemovesTheArguments) {
  const uint32_t arguments[] = {7, 2};
  int32_t stackChange = 1;
  auto address = [](auto function) { return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function)); };
  EXPECT_EQ(CallStdcall(address(&LeavesItsArguments), arguments, 2, stackChange), 9u);
  EXPECT_EQ(stackChange, -8);
  EXPECT_EQ(CallStdcall(address(&RemovesItsArguments), arguments, 2, stackChange), 5u);
  EXPECT_EQ(stackChange, 0);
}

// GetLastError() after each export is the code it meant, though the transport
// left a Windows error in the slot on every call; DervoGetLastError agrees,
// and both read the library's "none" afterwards.
TEST_F(RecordingTransport, GetLastErrorAfterAnExportIsTheCodeItMeant) {
  auto open = DERVO_FUNCTION(library, DervoOpen);
  auto name = DERVO_FUNCTION(library, DervoGetDeviceName);
  auto close = DERVO_FUNCTION(library, DervoClose);
  auto enumerate = DERVO_FUNCTION(library, DervoEnumerateDevice);
  auto avcSend = DERVO_FUNCTION(library, DervoUsbAvcSend);
  auto avcRecv = DERVO_FUNCTION(library, DervoUsbAvcRecv);
  auto vcomSend = DERVO_FUNCTION(library, DervoUsbVcomSend);
  auto recvEmpty = DERVO_FUNCTION(library, DervoCtrlRecvEmpty);
  auto getLastError = DERVO_FUNCTION(library, DervoGetLastError);

  const DeviceHandle handle = Open();
  const uint8_t frame[] = {0x00, 0x18, 0x08, 0x10, 0x18, 0x01, 0x01, 0x00};
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE] = {};
  uint32_t received = 0;
  uint8_t value = 0;
  DeviceHandle opened = 0;
  struct Case {
    const char* what;
    uint32_t faults;
    std::function<uint32_t()> call;
    uint32_t result;
    uint32_t code;
  } cases[] = {
      {"open without a name", 0, [&] { return open(nullptr, &opened); }, 0, DERVO_ERROR_NULL_ARGUMENT},
      {"name without a buffer", 0, [&] { return name(0, nullptr); }, 0, DERVO_ERROR_NULL_ARGUMENT},
      {"a refused close", kRefuseClose, [&] { return close(handle); }, 0, DERVO_ERROR_CLOSE_FAILED},
      {"a failed send", kFailTransfers, [&] { return avcSend(handle, frame, sizeof frame); }, 0,
       DERVO_ERROR_USB_TRANSFER},
      {"a failed status read", kFailTransfers, [&] { return recvEmpty(handle, &value); }, 0, DERVO_ERROR_USB_TRANSFER},
      {"a failed Vcom send", kFailTransfers, [&] { return vcomSend(handle, frame, sizeof frame); }, 0,
       DERVO_ERROR_USB_TRANSFER},
      {"an enumeration", 0, [&] { return static_cast<uint32_t>(enumerate()); }, 1, DERVO_ERROR_NONE},
      {"a send", 0, [&] { return avcSend(handle, frame, sizeof frame); }, 1, DERVO_ERROR_NONE},
      {"its answer", 0, [&] { return avcRecv(handle, answer, sizeof answer, &received); }, 1, DERVO_ERROR_NONE},
  };
  for (const Case& c : cases) {
    setFaults(c.faults);
    SetLastError(kHostError);
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(GetLastError(), c.code) << c.what;
    EXPECT_EQ(getLastError(), c.code) << c.what;
    EXPECT_EQ(GetLastError(), DERVO_ERROR_NONE) << c.what;
    EXPECT_EQ(getLastError(), DERVO_ERROR_NONE) << c.what;
  }
  setFaults(0);
  ASSERT_EQ(received, sizeof frame);
  EXPECT_EQ(answer[0], 0x09) << "the stand-in accepted the command";
  EXPECT_EQ(std::memcmp(answer + 1, frame + 1, sizeof frame - 1), 0);
}

// DervoGetLastError reads the thread's slot itself, as GetLastError() does:
// whatever changed the slot since the failed export (the host's own
// SetLastError, a Win32 call that failed) is what it returns, and then both
// read the library's "none". With nothing in between it is the export's code.
TEST_F(RecordingTransport, DervoGetLastErrorReadsTheThreadsSlot) {
  auto open = DERVO_FUNCTION(library, DervoOpen);
  auto getLastError = DERVO_FUNCTION(library, DervoGetLastError);
  struct Case {
    const char* what;
    std::function<void()> between;
    uint32_t code;
  } cases[] = {
      {"nothing", [] {}, DERVO_ERROR_NULL_ARGUMENT},
      {"the host's SetLastError", [] { SetLastError(kHostError); }, kHostError},
      {"a failed Win32 call",
       [] { EXPECT_EQ(GetFileAttributesA("C:\\no-such-folder\\no-such-file"), INVALID_FILE_ATTRIBUTES); },
       ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    DeviceHandle handle = 0;
    EXPECT_EQ(open(nullptr, &handle), 0u) << c.what;
    c.between();
    // Read before any check: a failing check writes to the console, which
    // changes the slot.
    const uint32_t read = getLastError();
    const DWORD slotAfter = GetLastError();
    const uint32_t readAgain = getLastError();
    EXPECT_EQ(read, c.code) << c.what;
    EXPECT_EQ(slotAfter, DERVO_ERROR_NONE) << c.what;
    EXPECT_EQ(readAgain, DERVO_ERROR_NONE) << c.what;
  }
}

// Both DLLs carry the project's version in their version resource, the one
// the header's macros give, and say what they are and under which licence
// (the Details tab of the file's properties).
TEST(VersionResource, BothDllsSayWhatTheyAreTheirVersionAndLicence) {
  const std::wstring folder = ProgramFolder();
  const struct {
    const wchar_t* file;
    const char* name;
    const char* description;
  } dlls[] = {{L"DervoAPI.dll", "DervoAPI", "Dervo recorder library"},
              {L"DervoUSB.dll", "DervoUSB", "Dervo USB transport"}};
  for (const auto& dll : dlls) {
    SCOPED_TRACE(dll.name);
    const std::wstring path = folder + L"\\" + dll.file;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(DERVO_VERSION_MAJOR << 16 | DERVO_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(DERVO_VERSION_PATCH << 16));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    const std::string original = std::string(dll.name) + ".dll";
    const struct {
      const char* key;
      const char* value;
    } strings[] = {
        {"FileDescription", dll.description},
        {"FileVersion", DERVO_VERSION_STRING},
        {"InternalName", dll.name},
        {"LegalCopyright", "Copyright (c) 2027 The Dervo developers. MIT licence."},
        {"OriginalFilename", original.c_str()},
        {"ProductName", "Dervo"},
        {"ProductVersion", DERVO_VERSION_STRING},
    };
    for (const auto& entry : strings) {
      char* text = nullptr;
      const std::string query = std::string("\\StringFileInfo\\040904B0\\") + entry.key;
      ASSERT_TRUE(VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << entry.key;
      EXPECT_STREQ(text, entry.value) << entry.key;
    }
  }
}

// The exports that do not reset the value (SetBusy, DervoIsRetriable) leave
// the slot as it was, so the failed export's code is still there to read.
TEST_F(RecordingTransport, SetBusyAndDervoIsRetriableLeaveTheCodeInTheSlot) {
  auto open = DERVO_FUNCTION(library, DervoOpen);
  auto getLastError = DERVO_FUNCTION(library, DervoGetLastError);
  auto setBusy = DERVO_FUNCTION(library, SetBusy);
  auto isRetriable = DERVO_FUNCTION(library, DervoIsRetriable);
  DeviceHandle handle = 0;
  EXPECT_EQ(open(nullptr, &handle), 0u);
  EXPECT_EQ(setBusy(1), 1u);
  EXPECT_EQ(GetLastError(), DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(setBusy(0), 0u);
  EXPECT_EQ(GetLastError(), DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(isRetriable(DERVO_ERROR_USB_TRANSFER), 0u);
  EXPECT_EQ(isRetriable(DERVO_ERROR_CLOSE_FAILED), 1u);
  EXPECT_EQ(GetLastError(), DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(getLastError(), DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(GetLastError(), DERVO_ERROR_NONE);
}

// An export called from inside another on the same thread (here from inside
// the transport, while DervoEnumerateDevice holds ApiLock) takes the critical
// section again; another thread's export waits until the outer one is done.
TEST_F(RecordingTransport, NestedExportOnOneThreadAndAnotherThreadWaiting) {
  auto enumerate = DERVO_FUNCTION(library, DervoEnumerateDevice);
  struct Context {
    decltype(&DervoClose) close = nullptr;
    decltype(&DervoOpen) open = nullptr;
    uint32_t innerResult = 0;
    uint32_t innerCode = 0;
    std::atomic<bool> otherDone{false};
    bool otherDoneWhileHeld = true;
    uint32_t otherCode = 0;
    std::thread other;
  } context;
  context.close = DERVO_FUNCTION(library, DervoClose);
  context.open = DERVO_FUNCTION(library, DervoOpen);
  onEnumerate(
      [](void* opaque) {
        auto& c = *static_cast<Context*>(opaque);
        c.other = std::thread([&c] {
          DeviceHandle handle = 0;
          c.open(nullptr, &handle);
          c.otherCode = GetLastError();
          c.otherDone = true;
        });
        c.innerResult = c.close(kRecordingHandle);
        c.innerCode = GetLastError();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.otherDoneWhileHeld = c.otherDone;
      },
      &context);
  setFaults(kRefuseClose);
  EXPECT_EQ(enumerate(), 1);
  EXPECT_EQ(GetLastError(), DERVO_ERROR_CLOSE_FAILED) << "the outer export does not reset what the inner one left";
  onEnumerate(nullptr, nullptr);
  context.other.join();
  EXPECT_EQ(context.innerResult, 0u);
  EXPECT_EQ(context.innerCode, DERVO_ERROR_CLOSE_FAILED);
  EXPECT_FALSE(context.otherDoneWhileHeld) << "another thread ran an export while ApiLock was held";
  EXPECT_EQ(context.otherCode, DERVO_ERROR_NULL_ARGUMENT);
}

// Two threads calling exports that fail differently each read their own code.
TEST_F(RecordingTransport, TwoThreadsKeepTheirOwnLastErrors) {
  auto open = DERVO_FUNCTION(library, DervoOpen);
  auto close = DERVO_FUNCTION(library, DervoClose);
  auto getLastError = DERVO_FUNCTION(library, DervoGetLastError);
  setFaults(kRefuseClose);
  std::atomic<int> wrong{0};
  auto run = [&](auto call, uint32_t code) {
    for (int i = 0; i < 300; ++i) {
      call();
      if (GetLastError() != code) ++wrong;
      std::this_thread::yield();
      if (getLastError() != code) ++wrong;
    }
  };
  auto openWithoutName = [&] {
    DeviceHandle h = 0;
    open(nullptr, &h);
  };
  auto refusedClose = [&] { close(kRecordingHandle); };
  std::thread a(run, openWithoutName, DERVO_ERROR_NULL_ARGUMENT);
  std::thread b(run, refusedClose, DERVO_ERROR_CLOSE_FAILED);
  a.join();
  b.join();
  EXPECT_EQ(wrong, 0);
  setFaults(0);
}

// The busy gate is the event: not owned by a thread, auto-reset, and a take
// that waits is woken by another thread's give-back.
TEST_F(RecordingTransport, BusyGateIsAnAutoResetEventAcrossThreads) {
  auto setBusy = DERVO_FUNCTION(library, SetBusy);
  ASSERT_EQ(setBusy(1), 1u);
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    EXPECT_EQ(setBusy(7), 1u) << "woken by the give-back, well before 10 s";
    waited = std::chrono::steady_clock::now() - start;
  });
  std::thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    setBusy(0);
  }).join();
  waiter.join();
  EXPECT_GE(waited, std::chrono::milliseconds(150)) << "the first take left the gate taken";
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(setBusy(0), 0u);
  EXPECT_EQ(setBusy(1), 1u) << "given back, free again";
  setBusy(0);
}

// How many handles the process holds: every handle value that answers.
size_t OpenHandleCount() {
  size_t count = 0;
  for (uintptr_t value = 4; value < 0x4000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// Handles left open by loading `path`, running `use` on it and unloading it,
// `cycles` times over.
template <typename Use>
size_t HandlesLeftBy(const std::wstring& path, int cycles, Use use) {
  const size_t before = OpenHandleCount();
  for (int i = 0; i < cycles; ++i) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_NE(module, nullptr);
    if (module == nullptr) return 0;
    use(module);
    FreeLibrary(module);
  }
  return OpenHandleCount() - before;
}

// Unloading closes the gate's event that loading made, and loading again
// attaches afresh with a free gate. The C++ runtime linked into each DLL
// leaves a handle or two per load on the loading thread, in DervoUSB.dll as
// in DervoAPI.dll; DervoAPI.dll (which loads DervoUSB.dll) must leave no more
// than the two runtimes do.
TEST(Unload, LeavesNoHandleOfItsOwnBehind) {
  const std::wstring usb = ProgramFolder() + L"\\DervoUSB.dll";
  const std::wstring api = ProgramFolder() + L"\\DervoAPI.dll";
  const uint32_t timeouts[4] = {15000, 15000, 15000, 15000};
  auto attachLikeDervoApi = [&](HMODULE module) {
    auto setTimeOut = reinterpret_cast<decltype(&HaluUsbSetTimeOut)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "HaluUsbSetTimeOut")));
    ASSERT_NE(setTimeOut, nullptr);
    setTimeOut(timeouts);
  };
  auto takeTheGate = [](HMODULE module) {
    auto setBusy =
        reinterpret_cast<decltype(&SetBusy)>(reinterpret_cast<void (*)()>(GetProcAddress(module, "_SetBusy@4")));
    ASSERT_NE(setBusy, nullptr);
    EXPECT_EQ(setBusy(1), 1u) << "a fresh gate is free";
  };
  HandlesLeftBy(api, 1, takeTheGate);  // what stays loaded for good
  const size_t runtime = HandlesLeftBy(usb, 4, attachLikeDervoApi);
  const size_t ours = HandlesLeftBy(api, 4, takeTheGate);
  EXPECT_EQ(GetModuleHandleW(L"DervoAPI.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"DervoUSB.dll"), nullptr);
  EXPECT_EQ(ours, 2 * runtime) << "DervoAPI.dll left handles of its own open";
}

// Our own DervoUSB.dll, the one the build puts beside DervoAPI.dll.
TEST(OurTransport, LoadsBesideDervoApi) {
  LoadedLibrary library(ProgramFolder());
  ASSERT_TRUE(library.loaded()) << "LoadLibrary failed with " << GetLastError();
  EXPECT_EQ(library.TransportPath(), ProgramFolder() + L"\\DervoUSB.dll");
  auto enumerate = DERVO_FUNCTION(library, DervoEnumerateDevice);
  auto name = DERVO_FUNCTION(library, DervoGetDeviceName);
  auto open = DERVO_FUNCTION(library, DervoOpen);
  const int32_t count = enumerate();
  EXPECT_GE(count, 0);
  char text[DERVO_DEVICE_NAME_MAX] = {};
  EXPECT_EQ(name(static_cast<uint32_t>(count), text), 0u) << "no recorder past the last";
  DeviceHandle handle = 0;
  EXPECT_EQ(open("none:such", &handle), 0u) << "no backend claims the name";
  EXPECT_EQ(GetLastError(), DERVO_ERROR_NONE);
}

// A recorder behind a DervoUSB.dll: a folder holding DervoAPI.dll and the
// transport, and the device name that transport opens, which may lie in the
// test's temporary folder.
struct Recorder {
  const char* what;
  std::wstring (*folder)();
  std::string (*deviceName)(const TemporaryFolder& temporary);
};

void PrintTo(const Recorder& recorder, std::ostream* out) { *out << recorder.what; }

class OneRecorder : public ::testing::TestWithParam<Recorder> {
 protected:
  TemporaryFolder temporary;
};

// The road of one command through the decorated exports: open the recorder,
// send OPEN DESCRIPTOR (READ OPEN of list 0x1801) and read its answer, close
// the list again, close the recorder.
TEST_P(OneRecorder, OpensSendsACommandReadsItsAnswerAndCloses) {
  LoadedLibrary library(GetParam().folder());
  ASSERT_TRUE(library.loaded()) << "LoadLibrary failed with " << GetLastError();
  auto open = DERVO_FUNCTION(library, DervoOpen);
  auto close = DERVO_FUNCTION(library, DervoClose);
  auto avcSend = DERVO_FUNCTION(library, DervoUsbAvcSend);
  auto avcRecv = DERVO_FUNCTION(library, DervoUsbAvcRecv);
  const std::string name = GetParam().deviceName(temporary);
  DeviceHandle handle = 0;
  ASSERT_EQ(open(name.c_str(), &handle), 1u) << name;
  ASSERT_NE(handle, 0u);
  const uint8_t readOpen[] = {0x00, 0x18, 0x08, 0x10, 0x18, 0x01, 0x01, 0x00};
  const uint8_t closeList[] = {0x00, 0x18, 0x08, 0x10, 0x18, 0x01, 0x00, 0x00};
  for (const uint8_t* frame : {readOpen, closeList}) {
    uint8_t answer[DERVO_ANSWER_BUFFER_SIZE] = {};
    uint32_t received = 0;
    ASSERT_EQ(avcSend(handle, frame, 8), 1u);
    ASSERT_EQ(avcRecv(handle, answer, sizeof answer, &received), 1u);
    EXPECT_EQ(received, 8u);
    EXPECT_EQ(answer[0], 0x09) << "ACCEPTED";
    EXPECT_EQ(answer[2], 0x08) << "OPEN DESCRIPTOR";
    EXPECT_EQ(GetLastError(), DERVO_ERROR_NONE);
  }
  EXPECT_EQ(close(handle), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, OneRecorder,
    ::testing::Values(Recorder{"recording", &RecordingFolder,
                               [](const TemporaryFolder&) { return std::string(kRecordingDeviceName); }},
                      Recorder{"simulated", &ProgramFolder, [](const TemporaryFolder&) { return std::string("sim:"); }},
                      Recorder{"simulated_disc_file", &ProgramFolder,
                               [](const TemporaryFolder& temporary) { return "sim:" + temporary.File("disc.json"); }}),
    [](const auto& info) { return std::string(info.param.what); });

// Our DervoUSB.dll with a simulated recorder, driven as a host drives a
// recorder: through the decorated exports, results checked against the demo
// disc, failures read with GetLastError().
class SimulatedRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded()) << "LoadLibrary failed with " << GetLastError();
    ASSERT_EQ(library.TransportPath(), ProgramFolder() + L"\\DervoUSB.dll");
    SetEnvironmentVariableA("DERVO_SIM", nullptr);
  }
  void TearDown() override {
    if (handle != 0) close(handle);
    SetEnvironmentVariableA("DERVO_SIM", nullptr);
  }

  // Writes `state` as the disc file `name` in the temporary folder; its
  // device name.
  std::string DiscFile(const char* name, const sim::RecorderState& state) const {
    const std::string path = temporary.File(name);
    std::ofstream(path, std::ios::binary) << sim::DiscToJson(state);
    return "sim:" + path;
  }

  LoadedLibrary library{ProgramFolder()};
  TemporaryFolder temporary;
  decltype(&DervoOpen) open = DERVO_FUNCTION(library, DervoOpen);
  decltype(&DervoClose) close = DERVO_FUNCTION(library, DervoClose);
  decltype(&DervoGetLastError) getLastError = DERVO_FUNCTION(library, DervoGetLastError);
  DeviceHandle handle = 0;
};

TEST_F(SimulatedRecorder, AHostFindsReadsAndEditsTheDemoDisc) {
  auto enumerate = DERVO_FUNCTION(library, DervoEnumerateDevice);
  auto deviceName = DERVO_FUNCTION(library, DervoGetDeviceName);
  auto fileCount = DERVO_FUNCTION(library, DervoFileCount);
  auto attribution = DERVO_FUNCTION(library, DervoGetMusicAttribution);
  auto getDiscName = DERVO_FUNCTION(library, DervoGetDiscName);
  auto setDiscName = DERVO_FUNCTION(library, DervoSetDiscName);
  auto divide = DERVO_FUNCTION(library, DervoDivideAudioTrack);

  // Set as a Windows host sets it, which the C runtime's copy of the
  // environment never sees.
  EXPECT_EQ(enumerate(), 0) << "no simulated recorder unless named";
  const std::string file = "sim:" + temporary.File("disc.json");
  ASSERT_TRUE(SetEnvironmentVariableA("DERVO_SIM", ("sim:;" + file).c_str()));
  ASSERT_EQ(enumerate(), 2);
  char name[DERVO_DEVICE_NAME_MAX] = {};
  ASSERT_EQ(deviceName(0, name), 1u);
  EXPECT_STREQ(name, "sim:");
  ASSERT_EQ(deviceName(1, name), 1u);
  EXPECT_EQ(name, file);
  EXPECT_EQ(deviceName(2, name), 0u);

  ASSERT_EQ(open("sim:", &handle), 1u);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(fileCount(handle), 12);

  // The demo disc's tracks: codec, half rate, bit rate, bytes, milliseconds, attribute bit.
  struct Expected {
    const char* codec;
    uint16_t halfRate, bitRate;
    uint32_t size, duration, attribute;
  } tracks[] = {
      {"VX1", 0, 292, 9207160, 252116, 0}, {"VX1", 0, 292, 8312096, 227603, 0}, {"VX1", 1, 146, 3250808, 178034, 0},
      {"VX3", 0, 132, 5869856, 321464, 0}, {"VX3", 1, 66, 3334230, 365197, 0},  {"VX1", 0, 292, 7806688, 213766, 0},
      {"VX3", 0, 132, 5190184, 284243, 0}, {"VX1", 1, 146, 3379704, 185092, 0}, {"VX3", 1, 66, 4116934, 450928, 0},
      {"VX1", 0, 292, 8803512, 241058, 1}, {"VX3", 0, 132, 4352784, 238383, 0}, {"VX3", 1, 66, 2875886, 315000, 0},
  };
  for (uint32_t track = 1; track <= 12; ++track) {
    const Expected& e = tracks[track - 1];
    MusicInfo info;
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(attribution(handle, track, &info), 1u) << "track " << track;
    EXPECT_STREQ(info.codecName, e.codec) << "track " << track;
    EXPECT_EQ(info.halfRate, e.halfRate) << "track " << track;
    EXPECT_EQ(info.bitRate, e.bitRate) << "track " << track;
    EXPECT_EQ(info.size, e.size) << "track " << track;
    EXPECT_EQ(info.duration, e.duration) << "track " << track;
    EXPECT_EQ(info.attributeFlag, e.attribute) << "track " << track;
    EXPECT_EQ(info.reserved[0], 0xEE) << "reserved stays as it was";
  }

  char title[DERVO_TITLE_BUFFER_SIZE];
  ASSERT_EQ(getDiscName(handle, title, 1), 1u);
  EXPECT_STREQ(title, "Summer Drive Mix");
  ASSERT_EQ(getDiscName(handle, title, 0), 1u);
  // "サマー・ドライブ・ミックス": the recorder's full-width katakana come to
  // the host as half-width ones, its long vowel mark and dot as they are.
  EXPECT_STREQ(title, "\xBB\xCF\x81\x5B\x81\x45\xC4\xDE\xD7\xB2\xCC\xDE\x81\x45\xD0\xAF\xB8\xBD");

  ASSERT_EQ(setDiscName(handle, "Night Drive", 1, 0), 1u);
  ASSERT_EQ(getDiscName(handle, title, 1), 1u);
  EXPECT_STREQ(title, "Night Drive");
  const char* summerNight = "\x89\xC4\x82\xCC\x96\xE9";  // "夏の夜" in Shift-JIS
  ASSERT_EQ(setDiscName(handle, summerNight, 0, 0), 1u);
  ASSERT_EQ(getDiscName(handle, title, 0), 1u);
  EXPECT_STREQ(title, summerNight);
  EXPECT_EQ(GetLastError(), DERVO_ERROR_NONE);

  EXPECT_EQ(divide(handle, 1, 60000, 1), 0u);
  EXPECT_EQ(fileCount(handle), 13);
  MusicInfo first;
  ASSERT_EQ(attribution(handle, 1, &first), 1u);
  EXPECT_EQ(first.duration, 60000u) << "the first part is the minute before the divide";

  EXPECT_EQ(close(handle), 1u);
  EXPECT_EQ(close(handle), 0u) << "closed already";
  EXPECT_EQ(GetLastError(), DERVO_ERROR_CLOSE_FAILED);
  handle = 0;
}

// A REJECTED answer reaches the host as DERVO_ERROR_REJECTED in the thread's
// slot, and DervoGetLastError agrees.
TEST_F(SimulatedRecorder, ARejectedCommandLeavesItsCodeForGetLastError) {
  auto setDiscName = DERVO_FUNCTION(library, DervoSetDiscName);
  auto writeProtected = DERVO_FUNCTION(library, DervoWriteProtected);
  auto fileCount = DERVO_FUNCTION(library, DervoFileCount);

  sim::RecorderState state = sim::DemoState();
  state.disc.writeProtected = true;
  ASSERT_EQ(open(DiscFile("protected.json", state).c_str(), &handle), 1u);
  uint32_t isProtected = 0;
  ASSERT_EQ(writeProtected(handle, &isProtected), 1u);
  EXPECT_EQ(isProtected, 1u);
  EXPECT_EQ(setDiscName(handle, "Mine now", 1, 0), 0u);
  EXPECT_EQ(GetLastError(), 0x20000001u);
  EXPECT_EQ(getLastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(close(handle), 1u);

  state = sim::DemoState();
  state.knobs.faults.rejectNext = true;
  ASSERT_EQ(open(DiscFile("reject.json", state).c_str(), &handle), 1u);
  EXPECT_EQ(fileCount(handle), -1);
  EXPECT_EQ(GetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(getLastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(fileCount(handle), 12) << "the fault fires once";
  EXPECT_EQ(GetLastError(), DERVO_ERROR_NONE);
}

// The edits leave a disc file that reads and saves again byte for byte here;
// with DERVO_DISC_FILE_COPY set, a copy goes there for the Linux half of the
// check (check_disc_file_on_linux.cmake), which makes the same edits.
TEST_F(SimulatedRecorder, EditsLeaveADiscFileThatSavesAlike) {
  const EditExports exports = {
      open,
      close,
      DERVO_FUNCTION(library, DervoSetDiscName),
      DERVO_FUNCTION(library, DervoChangeMusicTitle),
      DERVO_FUNCTION(library, DervoDivideAudioTrack),
      DERVO_FUNCTION(library, DervoMoveAudioTrack),
      DERVO_FUNCTION(library, DervoDeleteFile),
      DERVO_FUNCTION(library, DervoPutCharacterCode),
  };
  const std::string path = temporary.File("disc.json");
  ASSERT_EQ(EditDisc(exports, "sim:" + path), "");
  const std::string text = ReadFile(path);
  const sim::RecorderState state = sim::DiscFromJson(text, path);
  EXPECT_EQ(sim::DiscToJson(state), text);
  EXPECT_EQ(state.disc.tracks.size(), 12u);
  EXPECT_NE(text.find("\"text\": \"夏の夜ドライブ\""), std::string::npos) << "the kanji, rendered in UTF-8";

  char copy[MAX_PATH] = {};
  if (GetEnvironmentVariableA("DERVO_DISC_FILE_COPY", copy, MAX_PATH) > 0) {
    ASSERT_TRUE(CopyFileA(path.c_str(), copy, FALSE)) << copy;
  }
}

}  // namespace
}  // namespace dervo::windows_test
