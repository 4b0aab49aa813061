/* SPDX-License-Identifier: MIT */
// The integration fixture: a simulated recorder behind the real, shipped
// libDervoAPI and libDervoUSB. A test of an export is a few lines:
//
//   TEST_F(SimRecorder, DeleteFileRemovesTheTrack) {
//     Open(DemoState());
//     EXPECT_EQ(DervoDeleteFile(handle, 1), 0);
//     EXPECT_EQ(ReadBack().disc.tracks.size(), 11u);
//   }
//
// Where the recorder lives is the rig's business, and each test program links
// one rig: the disc file behind "sim:FILE", which the sim backend saves after
// every change and the fixture reads back (sim_rig.cpp), or the simulator's
// model on a virtual USB device, "usb:BUS:ADDR", reached through libusb and
// usbfs and read back from the model (usb_rig.cpp). The tests are the same.
//
// Knobs (strict mode, latency, INTERIM answers, faults) go in with OpenWith,
// or change between two calls with SetKnobs, which closes the recorder and
// puts it back with them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "DervoAPI.h"
#include "simulator/demo_disc.h"
#include "simulator/state.h"

namespace dervo::integration {

using sim::Knobs;
using sim::RecorderState;

// Where a test's recorder lives.
class RecorderRig {
 public:
  virtual ~RecorderRig() = default;
  // The name DervoOpen takes for the recorder put in place last.
  virtual std::string Name() const = 0;
  // Puts a recorder holding `state` in place of the last one; no handle may
  // be open on that one.
  virtual void Insert(const RecorderState& state) = 0;
  // The recorder's state as it stands now.
  virtual RecorderState ReadBack() const = 0;
};

// The rig of this test program; `dir` is the test's own scratch directory.
std::unique_ptr<RecorderRig> MakeRig(const std::string& dir);

class SimRecorder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts a recorder holding `state` in place and opens it.
  void Open(const RecorderState& state = sim::DemoState());
  void OpenWith(const Knobs& knobs, RecorderState state = sim::DemoState());
  void Close();
  // Reopens with other knobs; the disc stays as the recorder left it.
  void SetKnobs(const Knobs& knobs);
  // The recorder's state as it stands now.
  RecorderState ReadBack() const { return rig_->ReadBack(); }

  // One exchange through DervoUsbAvcSend and DervoUsbAvcRecv: the final
  // answer in hex, or "send failed" / "receive failed".
  std::string Exchange(std::string_view requestHex);
  // The last-error value, read (and reset) with DervoGetLastError.
  static uint32_t LastError() { return DervoGetLastError(); }

  std::string dir;   // this test's scratch directory
  std::string name;  // what DervoOpen takes: "sim:/tmp/.../disc.json" or "usb:1:5"
  DeviceHandle handle = 0;

 private:
  std::unique_ptr<RecorderRig> rig_;
};

}  // namespace dervo::integration
