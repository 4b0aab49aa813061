#include "sim_recorder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulator/device_text.h"
#include "simulator/disc_file.h"

namespace dervo::integration {

namespace fs = std::filesystem;

void SimRecorder::SetUp() {
  ::unsetenv("DERVO_SIM");
  ::unsetenv("DERVO_USB_TRACE");
  dir_ = (fs::temp_directory_path() / ("dervo-it-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
             .string();
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  path = dir_ + "/disc.json";
  name = "sim:" + path;
}

void SimRecorder::TearDown() {
  Close();
  fs::remove_all(dir_);
}

void SimRecorder::Open(const RecorderState& state) {
  Close();
  std::ofstream(path, std::ios::trunc) << sim::DiscToJson(state);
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
  handle = 0;
}

void SimRecorder::SetKnobs(const Knobs& knobs) {
  RecorderState state = ReadBack();
  state.knobs = knobs;
  Open(state);
}

RecorderState SimRecorder::ReadBack() const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return sim::DiscFromJson(text.str(), path);
}

std::string SimRecorder::Exchange(std::string_view requestHex) {
  const auto frame = sim::ParseHex(requestHex);
  EXPECT_TRUE(frame.has_value()) << requestHex;
  if (!frame) return "bad hex";
  if (DervoUsbAvcSend(handle, frame->data(), static_cast<uint32_t>(frame->size())) == 0) return "send failed";
  uint8_t answer[512];
  uint32_t received = 0;
  if (DervoUsbAvcRecv(handle, answer, sizeof answer, &received) == 0) return "receive failed";
  return sim::ToHex(answer, received);
}

}  // namespace dervo::integration
