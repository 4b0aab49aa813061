// SPDX-License-Identifier: MIT
// The simulator's tests, run by GoogleTest; and what the same program does
// when a test runs it again as another process:
//   dervo_sim_tests --open-disc-file PATH
// opens the disc file and exits kOpened, kOpenedReadOnly, kLocked or kRefused;
//   dervo_sim_tests --report-transport-environment
// writes what the transport reads from the environment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "sim_test_util.h"
#include "simulator/disc_file.h"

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

}  // namespace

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
  if (argc == 2 && std::strcmp(argv[1], dervo::sim::test::kReportEnvironment) == 0) {
    return dervo::sim::test::ReportTransportEnvironment();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
