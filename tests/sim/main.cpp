// SPDX-License-Identifier: MIT
// The simulator's tests, run by GoogleTest; and what the same program does
// when a test runs it again as another process:
//   dervo_sim_tests --open-disc-file PATH
// opens the disc file and exits kOpened, kOpenedReadOnly, kLocked or kRefused;
//   dervo_sim_tests --report-transport-environment
// writes what the transport reads from the environment;
//   dervo_sim_tests --change-and-end PATH
// changes the disc in the disc file and is ended by SIGTERM (POSIX).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "DervoUSB.h"
#include "sim_test_util.h"
#include "simulator/demo_disc.h"
#include "simulator/disc_file.h"
#include "simulator/disc_format.h"
#include "simulator/save_pacer.h"
#include "usb/sim/sim_control.h"

namespace dervo::sim::test {
namespace {

constexpr const char* kOpenDiscFile = "--open-disc-file";
#ifndef _WIN32
constexpr uid_t kNobody = 65534;
#endif

int OpenDiscFile(const std::string& path) {
  std::string why;
  if (auto file = DiscFile::Open(path, why)) return file->ReadOnly() ? kOpenedReadOnly : kOpened;
  const std::string locked = "(locked)";
  return why.size() >= locked.size() && why.compare(why.size() - locked.size(), locked.size(), locked) == 0 ? kLocked
                                                                                                            : kRefused;
}

// The change is answered before it is saved; the signal must not lose it.
int ChangeAndEnd(const std::string& path) {
  DeviceHandle handle = 0;
  if (HaluUsbOpen(("sim:" + path).c_str(), &handle) == 0) return 1;
  const bool changed = dervo::usb::sim::ModifyState(
      handle, [](RecorderState& s) { s.disc.halfTitle = *EncodeDeviceText(kEndedTitle, TitleWidth::kHalf); });
  if (!changed) return 2;
  std::raise(SIGTERM);
  // The handler has handed the save over; it ends the process once done.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

RecorderState LargeState() {
  RecorderState state = DemoState();
  const std::vector<Track> demo = state.disc.tracks;
  state.disc.capacityFrames = 18u * kDisc80Minutes;  // a day, nearly
  while (DiscToJson(state).size() <= kSavedAtOnceMax) {
    state.disc.tracks.insert(state.disc.tracks.end(), demo.begin(), demo.end());
  }
  return state;
}

std::string SavedTitle(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  try {
    return RenderDeviceText(DiscFromJson(text.str(), path).disc.halfTitle).value_or("?");
  } catch (const DiscFileError&) {
    return "";
  }
}

#ifdef _WIN32
int OpenInAnotherProcess(const std::string& path, bool /*asAnotherUser*/) {
  wchar_t program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return -1;
  // The test's paths hold no quotes, so quoting each argument is enough.
  const std::string line = std::string("\"x\" ") + kOpenDiscFile + " \"" + path + "\"";
  std::wstring wide(line.size() + 1, L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, wide.data(), static_cast<int>(wide.size())));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return known ? static_cast<int>(code) : -1;
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// The transport reads the environment from the system, not from the C
// runtime's copy.
void SetEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }
#else
int OpenInAnotherProcess(const std::string& path, bool asAnotherUser) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Root becomes nobody, whom the permissions of a file bind.
    if (asAnotherUser && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(-1);
    }
    const char* arguments[] = {"dervo_sim_tests", kOpenDiscFile, path.c_str(), nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(arguments));
    ::_exit(-1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int ProcessId() { return static_cast<int>(::getpid()); }

void SetEnvironment(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}
#endif

}  // namespace dervo::sim::test

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], dervo::sim::test::kOpenDiscFile) == 0) {
    return dervo::sim::test::OpenDiscFile(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], dervo::sim::test::kChangeAndEnd) == 0) {
    return dervo::sim::test::ChangeAndEnd(argv[2]);
  }
  if (argc == 2 && std::strcmp(argv[1], dervo::sim::test::kReportEnvironment) == 0) {
    return dervo::sim::test::ReportTransportEnvironment();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
