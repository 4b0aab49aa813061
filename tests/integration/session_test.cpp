// SPDX-License-Identifier: MIT
// Sessions against simulated recorders: enumeration through DERVO_SIM, names,
// open and close, the opens that must fail, and what a disc file's place and
// permissions make of the recorder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "sim_recorder.h"

namespace dervo::integration {
namespace {

class Sessions : public SimRecorder {
 protected:
  // The disc file the name gives.
  std::string DiscFile() const { return name.substr(std::strlen("sim:")); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Sessions, DervoSimAddsSimulatedRecordersToEnumeration) {
  EXPECT_EQ(DervoEnumerateDevice(), 0) << "none unless named";
  ::setenv("DERVO_SIM", ("sim:;" + name).c_str(), 1);
  ASSERT_EQ(DervoEnumerateDevice(), 2);
  char found[DERVO_DEVICE_NAME_MAX];
  ASSERT_EQ(DervoGetDeviceName(0, found), 1u);
  EXPECT_STREQ(found, "sim:");
  ASSERT_EQ(DervoGetDeviceName(1, found), 1u);
  EXPECT_EQ(found, name);
  EXPECT_EQ(DervoGetDeviceName(2, found), 0u);
  ASSERT_EQ(DervoOpen(found, &handle), 1u);
  EXPECT_EQ(ReadBack().disc, sim::DemoState().disc) << "the named file was created with the demo disc";
}

TEST_F(Sessions, OpenAndClose) {
  Open();
  DeviceHandle second = 0;
  EXPECT_EQ(DervoOpen(name.c_str(), &second), 0u) << "the disc file is locked";
  const DeviceHandle first = handle;
  Close();
  EXPECT_EQ(DervoClose(first), 0u);
  EXPECT_EQ(LastError(), DERVO_ERROR_CLOSE_FAILED);
  ASSERT_EQ(DervoOpen(name.c_str(), &second), 1u) << "closing released the lock";
  EXPECT_EQ(DervoClose(second), 1u);
}

TEST_F(Sessions, ABadDiscFileIsRefusedAndKept) {
  const std::string path = DiscFile();
  std::ofstream(path) << "{\"format\": \"dervo-disc\", \"version\": 99}";
  EXPECT_EQ(DervoOpen(name.c_str(), &handle), 0u);
  handle = 0;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{\"format\": \"dervo-disc\", \"version\": 99}");
  EXPECT_EQ(DervoOpen("usb:1:1", &handle), 0u) << "no simulated recorder in place of a real one";
  handle = 0;
}

// A disc file the user may not write is a write-protected disc: it is
// viewed and played, and every edit is refused as on such a disc.
TEST_F(Sessions, AReadOnlyDiscFileHoldsAWriteProtectedDisc) {
  Open();
  Close();
  const std::string path = DiscFile();
  const std::string before = Contents(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(DervoOpen(name.c_str(), &handle), 1u) << "opened for reading";
  uint32_t isProtected = 0;
  EXPECT_EQ(DervoWriteProtected(handle, &isProtected), 1u);
  EXPECT_EQ(isProtected, 1u);
  EXPECT_EQ(DervoFileCount(handle), 12);
  EXPECT_EQ(DervoDeleteFile(handle, 1), -1);
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoSetDiscName(handle, "New", 1, 0), 0u);
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoPlayNthAudioTrack(handle, 3), 0) << "a write-protected disc plays";
  Close();
  EXPECT_EQ(Contents(path), before);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  ::chmod(path.c_str(), 0644);
}

// "sim:disc.json" names the file in the folder the host was in at the open,
// whatever folder it moves to later.
TEST_F(Sessions, ARelativeNameKeepsItsFileWhenTheHostChangesFolder) {
  Open();
  Close();
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  char home[4096];
  ASSERT_NE(::getcwd(home, sizeof home), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  const uint32_t opened = DervoOpen("sim:disc.json", &handle);
  EXPECT_EQ(::chdir(elsewhere.c_str()), 0);
  ASSERT_EQ(opened, 1u);
  EXPECT_EQ(DervoDeleteFile(handle, 1), 0);
  Close();
  EXPECT_EQ(::chdir(home), 0);
  EXPECT_EQ(ReadBack().disc.tracks.size(), 11u);
  EXPECT_EQ(::rmdir(elsewhere.c_str()), 0) << "nothing was saved there";
}

// A FIFO in place of the disc file would block the open for ever, with the
// library's lock held; it is refused at once.
TEST_F(Sessions, AFifoAsTheDiscFileIsRefusedWithoutWaiting) {
  const std::string path = DiscFile();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto opening = std::async(std::launch::async, [this] {
    DeviceHandle h = 0;
    return DervoOpen(name.c_str(), &h);
  });
  if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the open waits on the FIFO";
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets it go
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(opening.get(), 0u);
}

TEST_F(Sessions, TheTraceShowsEveryTransferAndTheLibraryStaysSilent) {
  const std::string trace = dir + "/trace";
  ::setenv("DERVO_USB_TRACE", trace.c_str(), 1);
  Open();
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");
  Close();
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  // The drain's status read, the send, the poll, the read.
  EXPECT_NE(text.str().find(" recv 01: 00 00 00 00\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(" send 80: 00 18 08 80 00 01 00\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(" recv 01: 01 81 07 00\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(" recv 81: 09 18 08 80 00 01 00\n"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace dervo::integration
