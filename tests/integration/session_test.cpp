// Sessions against simulated recorders: enumeration through DERVO_SIM, names,
// open and close, and the opens that must fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "sim_recorder.h"

namespace dervo::integration {
namespace {

class Sessions : public SimRecorder {
 protected:
  // The disc file the name gives.
  std::string DiscFile() const { return name.substr(std::strlen("sim:")); }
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
