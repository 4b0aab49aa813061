// SPDX-License-Identifier: MIT
// The unit's text from the disc subunit's identifier descriptor, through the
// shipped libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim_recorder.h"

namespace dervo::integration {
namespace {

using UnitInfo = SimRecorder;

TEST_F(UnitInfo, TheDeviceTextAndTheTwoNumbers) {
  struct Case {
    const char* what;
    std::string deviceText;
    bool powerOn;
    std::string text;  // the 256 bytes the caller gets, up to the zeros after them
    uint32_t error;
  } cases[] = {
      {"the demo recorder", "DERVO SIM-1 Portable Disc Recorder", true, "DERVO SIM-1 Portable Disc Recorder",
       DERVO_ERROR_NONE},
      {"no text", "", true, "", DERVO_ERROR_NONE},
      // The longest text an answer can carry: the caller's 256 bytes hold its start, with no zero.
      {"456 bytes", std::string(456, 'T'), true, std::string(256, 'T'), DERVO_ERROR_NONE},
      {"in standby the descriptor does not open", "DERVO", false, "", DERVO_ERROR_REJECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderState state = sim::DemoState();
    state.deviceText.assign(c.deviceText.begin(), c.deviceText.end());
    state.powerOn = c.powerOn;
    Open(state);
    char text[DERVO_DEVICE_TEXT_SIZE];
    std::memset(text, 0x55, sizeof text);
    uint32_t number1 = 0, number2 = 0;
    EXPECT_EQ(DervoGetAVDeviceInfo(handle, text, &number1, &number2), 1u);
    EXPECT_EQ(LastError(), c.error) << "the close's outcome";
    EXPECT_EQ(std::string(text, c.text.size()), c.text);
    EXPECT_EQ(std::string(text + c.text.size(), sizeof text - c.text.size()),
              std::string(sizeof text - c.text.size(), '\0'));
    EXPECT_EQ(number1, 16u);
    EXPECT_EQ(number2, 1u);
  }
}

}  // namespace
}  // namespace dervo::integration
