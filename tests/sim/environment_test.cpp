// SPDX-License-Identifier: MIT
// What the transport takes from the environment: the names DERVO_SIM lists,
// the trace file DERVO_USB_TRACE names, and nothing at all in a process that
// runs with raised privileges.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/auxv.h>
#endif

#include "DervoUSB.h"
#include "sim_test_util.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace dervo::sim::test {

int ReportTransportEnvironment() {
#ifdef __linux__
  std::printf("secure %lu\n", ::getauxval(AT_SECURE));
#endif
  std::printf("listed %d\n", HaluUsbEnumerateDevices());
  DeviceHandle handle = 0;
  if (HaluUsbOpen("sim:", &handle) == 1) HaluUsbClose(handle);
  HaluUsbOpen("usb:1:1", &handle);
  char why[1024] = {};
  HaluUsbGetOpenError(why, sizeof why);
  std::printf("usb %s\n", why);
  return 0;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Contents(const fs::path& path) {
  std::ifstream in(path);  // text: Windows writes the trace with CR LF
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TransportEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironment("DERVO_SIM", nullptr);
    SetEnvironment("DERVO_USB_IDS", nullptr);
    SetEnvironment("DERVO_USB_TRACE", nullptr);
    dir = fs::temp_directory_path() / ("dervo-environment-" + std::to_string(ProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    SetEnvironment("DERVO_SIM", nullptr);
    SetEnvironment("DERVO_USB_IDS", nullptr);
    SetEnvironment("DERVO_USB_TRACE", nullptr);
    HaluUsbEnumerateDevices();  // the trace file closed
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(TransportEnvironment, DervoSimNamesAreListedOnceAndWhole) {
  const std::string fits = "sim:" + std::string(DERVO_DEVICE_NAME_MAX - 5, 'x');
  const std::string tooLong = fits + "x";
  struct Case {
    std::string setting;
    std::vector<std::string> listed;
    std::string trace;
  };
  const Case cases[] = {
      {"sim:;sim: ; sim:", {"sim:"}, ""},
      {"sim:a;sim:b;sim:a", {"sim:a", "sim:b"}, ""},
      {"sim:a\nb;sim:", {"sim:"}, "dervo-usb not listed: \"sim:a\\x0Ab\" holds a control character\n"},
      {"sim:a\x1B]0;title\x07;sim:b\rc",
       {},
       "dervo-usb not listed: \"sim:a\\x1B]0\" holds a control character\n"
       "dervo-usb not listed: \"sim:b\\x0Dc\" holds a control character\n"},
      {fits + ";" + tooLong,
       {fits},
       "dervo-usb not listed: \"" + tooLong + "\" is 256 bytes long, longer than a device name may be (255)\n"},
  };
  const fs::path trace = dir / "trace.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    fs::remove(trace);
    SetEnvironment("DERVO_USB_TRACE", trace.string().c_str());
    SetEnvironment("DERVO_SIM", c.setting.c_str());
    const int32_t count = HaluUsbEnumerateDevices();
    std::vector<std::string> listed;
    for (int32_t i = 0; i < count; ++i) {
      char name[DERVO_DEVICE_NAME_MAX];
      EXPECT_EQ(HaluUsbGetDeviceName(static_cast<uint32_t>(i), name), 1u) << "every name counted can be read";
      listed.emplace_back(name);
    }
    EXPECT_EQ(listed, c.listed);
    SetEnvironment("DERVO_USB_TRACE", nullptr);
    HaluUsbEnumerateDevices();  // lets go of the trace file, which Windows keeps from being removed
    EXPECT_EQ(Contents(trace), c.trace);
  }
}

#ifndef _WIN32
// Two opens with the trace pointed at something that is not a regular file of
// its own: nothing reaches it, the opens never wait for it, and standard
// error says why once.
TEST_F(TransportEnvironment, ATraceFileThatIsNoRegularFileLeavesTheTraceOff) {
  const fs::path target = dir / "target.txt";
  const fs::path absent = dir / "absent.txt";
  const fs::path link = dir / "link.txt";
  const fs::path dangling = dir / "dangling.txt";
  const fs::path fifo = dir / "fifo";
  std::ofstream(target) << "before\n";
  fs::create_symlink(target, link);
  fs::create_symlink(absent, dangling);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    fs::path path;
    bool reader;  // a FIFO with a reader at the other end
    std::string reason;
  };
  const Case cases[] = {
      {"a link to a file", link, false, "it is a symbolic link"},
      {"a link to nothing", dangling, false, "it is a symbolic link"},
      {"a device", "/dev/null", false, "it is not a regular file"},
      {"a FIFO nobody reads", fifo, false, "it is not a regular file"},
      {"a FIFO with a reader", fifo, true, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    SetEnvironment("DERVO_USB_TRACE", c.path.c_str());
    ::testing::internal::CaptureStderr();
    auto opens = std::async(std::launch::async, [] {
      int opened = 0;
      for (int i = 0; i < 2; ++i) {
        DeviceHandle handle = 0;
        if (HaluUsbOpen("sim:", &handle) == 1 && HaluUsbClose(handle) == 1) ++opened;
      }
      return opened;
    });
    const bool waited = opens.wait_for(20s) != std::future_status::ready;
    EXPECT_FALSE(waited) << "an open waited for the trace file";
    // A reader lets an open that waits for one go on.
    const int release = waited ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    EXPECT_EQ(opens.get(), 2);
    SetEnvironment("DERVO_USB_TRACE", nullptr);
    HaluUsbEnumerateDevices();  // lets go of whatever the trace held
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "dervo-usb trace is off: cannot append to " + c.path.string() + ": " + c.reason + "\n");
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO's reader got a trace";
      ::close(reader);
    }
    if (release >= 0) ::close(release);
    EXPECT_EQ(Contents(target), "before\n") << "the link's target is written";
    EXPECT_FALSE(fs::exists(absent)) << "the missing target of a link is created";
  }
}
#endif

#ifdef __linux__
// This program again, set-group-ID to a group other than ours, so that the
// kernel marks it secure at exec; "" when this user cannot make one.
std::string PrivilegedCopyOfThisProgram() {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // Beside the program, not in the temporary folder: a build folder runs
  // programs, a temporary folder may be mounted without set-ID.
  const fs::path copy = self.parent_path() / ("dervo-setgid-" + std::to_string(ProcessId()));
  gid_t group = 0;
  if (::geteuid() == 0) {
    group = ::getgid() == 65534 ? 1 : 65534;
  } else {
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    const auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != ::getegid(); });
    if (other == groups.end()) return "";
    group = *other;
  }
  std::error_code error;
  fs::copy_file(self, copy, fs::copy_options::overwrite_existing, error);
  if (error || ::chown(copy.c_str(), static_cast<uid_t>(-1), group) != 0 || ::chmod(copy.c_str(), 02755) != 0) {
    fs::remove(copy, error);
    return "";
  }
  return copy.string();
}

// What `program` reports of the transport's view of the environment.
std::string Report(const std::string& program, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* arguments[] = {program.c_str(), kReportEnvironment, nullptr};
  pid_t child = 0;
  int status = 0;
  const bool ran =
      ::posix_spawn(&child, program.c_str(), &actions, nullptr, const_cast<char* const*>(arguments), environ) == 0 &&
      ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ran ? Contents(output) : "did not run";
}

TEST_F(TransportEnvironment, AProcessWithRaisedPrivilegesIgnoresEverySetting) {
  const std::string copy = PrivilegedCopyOfThisProgram();
  if (copy.empty()) GTEST_SKIP() << "this user cannot make a set-group-ID program";
  const fs::path trace = dir / "trace.txt";
  SetEnvironment("DERVO_SIM", "sim:");
  SetEnvironment("DERVO_USB_TRACE", trace.c_str());
  SetEnvironment("DERVO_USB_IDS", "ffff:ffff");

  // The same program without privileges shows what each setting does.
  const std::string plain = Report(fs::read_symlink("/proc/self/exe").string(), dir / "plain.txt");
  EXPECT_TRUE(plain.starts_with("secure 0\nlisted 1\nusb ")) << plain;
  EXPECT_EQ(plain.find("DERVO_USB_IDS lists no recorder IDs"), std::string::npos) << plain;
  EXPECT_TRUE(fs::exists(trace));
  fs::remove(trace);

  const std::string privileged = Report(copy, dir / "privileged.txt");
  fs::remove(copy);
  if (privileged.starts_with("secure 0")) GTEST_SKIP() << "this folder's file system ignores set-group-ID";
  EXPECT_TRUE(privileged.starts_with("secure 1\nlisted 0\nusb ")) << privileged;
  if (plain.find("no recorder is named") == std::string::npos) {  // the libusb backend is built in
    EXPECT_NE(privileged.find("usb no recorder IDs are set"), std::string::npos) << privileged;
  }
  EXPECT_FALSE(fs::exists(trace)) << "the trace file was written";
}
#endif

}  // namespace
}  // namespace dervo::sim::test
