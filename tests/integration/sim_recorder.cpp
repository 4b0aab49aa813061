// SPDX-License-Identifier: MIT
#include "sim_recorder.h"

#include <unistd.h>

#include <filesystem>

#include "simulator/device_text.h"

namespace dervo::integration {

namespace fs = std::filesystem;

// Gives each test a directory of its own, named after process and test so that parallel runs do
// not collide. It has to exist before the rig is made in it.
void SimRecorder::SetUp() {
  ::unsetenv("DERVO_USB_TRACE");
  dir = (fs::temp_directory_path() / ("dervo-it-" + std::to_string(::getpid()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name()))
            .string();
  // Clears what an earlier process with the same id may have left.
  fs::remove_all(dir);
  fs::create_directories(dir);
  rig_ = MakeRig(dir);
  name = rig_->Name();
}

void SimRecorder::TearDown() {
  // Every handle closes before its recorder goes.
  Close();
  rig_.reset();
  fs::remove_all(dir);
}

// Closes first, because an open session keeps the disc file locked.
void SimRecorder::Open(const RecorderState& state) {
  Close();
  rig_->Insert(state);
  name = rig_->Name();
  ASSERT_EQ(DervoOpen(name.c_str(), &handle), 1u) << "DERVO_USB_TRACE=1 tells why";
  ASSERT_NE(handle, 0u);
}

void SimRecorder::OpenWith(const Knobs& knobs, RecorderState state) {
  state.knobs = knobs;
  Open(state);
}

void SimRecorder::Close() {
  if (handle == 0) return;
  EXPECT_EQ(DervoClose(handle), 1u);
  // Zero marks the session closed, so the Close in TearDown does nothing after a test's own.
  handle = 0;
}

// Reopens with the disc as it stands, so earlier edits survive but the session is new.
void SimRecorder::SetKnobs(const Knobs& knobs) {
  RecorderState state = ReadBack();
  state.knobs = knobs;
  Open(state);
}

// Failures come back as text, so a test compares one string for every outcome.
std::string SimRecorder::Exchange(std::string_view requestHex) {
  const auto frame = sim::ParseHex(requestHex);
  EXPECT_TRUE(frame.has_value()) << requestHex;
  if (!frame) return "bad hex";
  if (DervoUsbAvcSend(handle, frame->data(), static_cast<uint32_t>(frame->size())) == 0) return "send failed";
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  if (DervoUsbAvcRecv(handle, answer, sizeof answer, &received) == 0) return "receive failed";
  return sim::ToHex(answer, received);
}

}  // namespace dervo::integration
