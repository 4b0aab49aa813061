// SPDX-License-Identifier: MIT
// The rig of a recorder on a virtual USB device: the simulator's model, the
// same device the sim backend opens, answers the control transfers that
// libusb sends through usbfs to usb:1:5. The disc is read back from the model.
#include <cstdlib>

#include "sim_recorder.h"
#include "usb/sim/sim_device.h"
#include "usb_testbed.h"

namespace dervo::integration {
namespace {

class VirtualUsbRig : public RecorderRig {
 public:
  VirtualUsbRig() { ::unsetenv("DERVO_SIM"); }
  ~VirtualUsbRig() override { Remove(); }

  std::string Name() const override { return usb_ == nullptr ? std::string() : usb_->Name(); }

  void Insert(const RecorderState& state) override {
    Remove();
    model_ = std::make_unique<usb::sim::SimDevice>(nullptr, state);
    usb_ = std::make_unique<test::VirtualRecorder>(*model_);
  }

  RecorderState ReadBack() const override {
    RecorderState state;
    if (model_ == nullptr) {
      ADD_FAILURE() << "no recorder in place";
      return state;
    }
    // Under the model's lock: the transfers come on umockdev's thread.
    model_->WithRecorder([&](sim::Recorder& recorder) { state = recorder.State(); });
    return state;
  }

 private:
  // The fixture has closed every handle by now: libusb lets go of the device
  // before the testbed goes, and the model after it.
  void Remove() {
    if (usb_ != nullptr) {
      EXPECT_TRUE(usb_->device().UnexpectedCalls().empty());
    }
    usb_.reset();
    model_.reset();
  }

  std::unique_ptr<usb::sim::SimDevice> model_;
  std::unique_ptr<test::VirtualRecorder> usb_;
};

}  // namespace

std::unique_ptr<RecorderRig> MakeRig(const std::string& /*dir*/) { return std::make_unique<VirtualUsbRig>(); }

}  // namespace dervo::integration
