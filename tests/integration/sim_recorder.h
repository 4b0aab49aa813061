// The integration fixture: a simulated recorder behind the real, shipped
// libDervoAPI and libDervoUSB. It writes a disc file, opens it through
// DervoOpen("sim:FILE"), and reads the file back, which the recorder saves
// after every change. A test of an export is a few lines:
//
//   TEST_F(SimRecorder, DeleteFileRemovesTheTrack) {
//     Open(DemoState());
//     EXPECT_EQ(DervoDeleteFile(handle, 1), 0);
//     EXPECT_EQ(ReadBack().disc.tracks.size(), 11u);
//   }
//
// Knobs (strict mode, latency, INTERIM answers, faults) go in the disc file
// with OpenWith, or change between two calls with SetKnobs, which closes and
// reopens the recorder with them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "DervoAPI.h"
#include "simulator/demo_disc.h"
#include "simulator/state.h"

namespace dervo::integration {

using sim::Knobs;
using sim::RecorderState;

class SimRecorder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `state` to this test's disc file and opens it.
  void Open(const RecorderState& state = sim::DemoState());
  void OpenWith(const Knobs& knobs, RecorderState state = sim::DemoState());
  void Close();
  // Reopens with other knobs; the disc stays as the recorder left it.
  void SetKnobs(const Knobs& knobs);
  // The disc file as it stands now.
  RecorderState ReadBack() const;

  // One exchange through DervoUsbAvcSend and DervoUsbAvcRecv: the final
  // answer in hex, or "send failed" / "receive failed".
  std::string Exchange(std::string_view requestHex);
  // The last-error value, read (and reset) with DervoGetLastError.
  static uint32_t LastError() { return DervoGetLastError(); }

  std::string path;  // "/tmp/.../disc.json"
  std::string name;  // "sim:/tmp/.../disc.json"
  DeviceHandle handle = 0;

 private:
  std::string dir_;
};

}  // namespace dervo::integration
