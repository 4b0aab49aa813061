// SPDX-License-Identifier: MIT
// The replay backend: captures of both link types, written by the tests'
// generator, read back as transfers and replayed as a recorder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "capture_writer.h"
#include "usb/change_error.h"
#include "usb/replay/capture_reader.h"
#include "usb/replay/replay_backend.h"

namespace dervo::usb::replay {
namespace {

using Bytes = std::vector<uint8_t>;

CapturedTransfer Out(uint32_t request, Bytes data, uint64_t timeUs) {
  return {request, false, std::move(data), 0, timeUs};
}
CapturedTransfer In(uint32_t request, Bytes data, uint64_t timeUs) {
  return {request, true, std::move(data), 0, timeUs};
}

// A power inquiry answered after two empty polls, then a change answered
// INTERIM before its final answer, and a Vcom exchange.
std::vector<CapturedTransfer> Session() {
  return {
      Out(0x80, {0x01, 0xFF, 0xB2, 0x7F}, 1000), In(0x01, {0x00, 0x00, 0x00, 0x00}, 2000),
      In(0x01, {0x00, 0x00, 0x00, 0x00}, 3000),  In(0x01, {0x01, 0x81, 0x04, 0x00}, 4000),
      In(0x81, {0x0C, 0xFF, 0xB2, 0x70}, 5000),  Out(0x80, {0x00, 0xFF, 0x40, 0x01}, 6000),
      In(0x01, {0x01, 0x81, 0x04, 0x00}, 7000),  In(0x81, {0x0F, 0xFF, 0x40, 0x01}, 8000),
      In(0x01, {0x00, 0x00, 0x00, 0x00}, 9000),  In(0x01, {0x01, 0x81, 0x04, 0x00}, 10000),
      In(0x81, {0x09, 0xFF, 0x40, 0x01}, 11000), Out(0xFF, {0xAA, 0x01}, 12000),
      In(0xFF, {0xAA, 0x02, 0x03}, 13000),
  };
}

class Capture : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/dervo-replay-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_P(Capture, ReadsBackEveryTransferPaired) {
  ASSERT_TRUE(test::WriteCapture(path_, GetParam(), Session()));
  std::vector<CapturedTransfer> read;
  std::string why;
  ASSERT_TRUE(ReadCapture(path_, read, why)) << why;
  const auto expected = Session();
  ASSERT_EQ(read.size(), expected.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].request, expected[i].request) << i;
    EXPECT_EQ(read[i].in, expected[i].in) << i;
    EXPECT_EQ(read[i].data, expected[i].data) << i;
    EXPECT_EQ(read[i].status, 0) << i;
    EXPECT_EQ(read[i].timeUs, expected[i].timeUs) << i;
  }
}

TEST_P(Capture, KeepsAFailedTransfersStatus) {
  auto transfers = Session();
  transfers[0].status = GetParam() == kLinkUsbPcap ? 0xC0000004 : -32;
  ASSERT_TRUE(test::WriteCapture(path_, GetParam(), transfers));
  std::vector<CapturedTransfer> read;
  std::string why;
  ASSERT_TRUE(ReadCapture(path_, read, why)) << why;
  EXPECT_NE(read.at(0).status, 0);
}

TEST_P(Capture, ATruncatedPacketFailsWithItsNumber) {
  ASSERT_TRUE(test::WriteCapture(path_, GetParam(), Session()));
  std::string bytes;
  {
    std::ifstream in(path_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first packet's header: lengths say 10 bytes were captured.
  const size_t first = 24;
  ASSERT_GT(bytes.size(), first + 16);
  bytes[first + 8] = 10;
  bytes[first + 9] = bytes[first + 10] = bytes[first + 11] = 0;
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::vector<CapturedTransfer> read;
  std::string why;
  EXPECT_FALSE(ReadCapture(path_, read, why));
  EXPECT_NE(why.find("packet"), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(LinkTypes, Capture, testing::Values(kLinkUsbLinuxMmapped, kLinkUsbPcap));

TEST(CaptureFile, ThatIsNotACaptureFailsWithTheReason) {
  std::vector<CapturedTransfer> read;
  std::string why;
  EXPECT_FALSE(ReadCapture("/nonexistent/capture.pcap", read, why));
  EXPECT_NE(why.find("/nonexistent/capture.pcap"), std::string::npos) << why;
}

Bytes Receive(Device& device, uint32_t request, uint32_t room = 512) {
  Bytes buffer(room);
  uint32_t count = 0;
  if (!device.ControlReceive(request, buffer.data(), room, count)) return {0xEE};
  buffer.resize(count);
  return buffer;
}
bool Send(Device& device, uint32_t request, Bytes bytes) {
  return device.ControlSend(request, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The host's side of Session(), checking every answer.
void PlaySession(Device& device) {
  ASSERT_TRUE(Send(device, 0x80, {0x01, 0xFF, 0xB2, 0x7F}));
  // One poll is enough: the capture's answer is ready by then, however many polls it made.
  EXPECT_EQ(Receive(device, 0x01, 4), (Bytes{0x01, 0x81, 0x04, 0x00}));
  EXPECT_EQ(Receive(device, 0x01, 4), (Bytes{0x01, 0x81, 0x04, 0x00}));
  EXPECT_EQ(Receive(device, 0x81), (Bytes{0x0C, 0xFF, 0xB2, 0x70}));
  ASSERT_TRUE(Send(device, 0x80, {0x00, 0xFF, 0x40, 0x01}));
  EXPECT_EQ(Receive(device, 0x81), (Bytes{0x0F, 0xFF, 0x40, 0x01}));  // INTERIM, without a poll
  EXPECT_EQ(Receive(device, 0x01, 4), (Bytes{0x01, 0x81, 0x04, 0x00}));
  EXPECT_EQ(Receive(device, 0x81), (Bytes{0x09, 0xFF, 0x40, 0x01}));
  ASSERT_TRUE(Send(device, 0xFF, {0xAA, 0x01}));
  EXPECT_EQ(Receive(device, 0xFF), (Bytes{0xAA, 0x02, 0x03}));
}

TEST(Replay, AnswersStatusFromWhereTheCaptureStands) {
  auto device = MakeDevice(Session(), {});
  PlaySession(*device);
}

// With ?realtime the answers keep the capture's pace: the whole session takes
// at least as long as it took when it was captured (a lower bound only, which
// a busy machine cannot break), and it is answered the same.
TEST(Replay, RealtimeKeepsTheCapturesPace) {
  auto session = Session();
  for (auto& transfer : session) transfer.timeUs *= 20;  // 12 ms apart become 240 ms
  const auto span = std::chrono::microseconds(session.back().timeUs - session.front().timeUs);
  const auto start = std::chrono::steady_clock::now();
  auto device = MakeDevice(session, {.realtime = true, .strict = false});
  PlaySession(*device);
  EXPECT_GE(std::chrono::steady_clock::now() - start, span);
}

TEST(ReplayBackend, TakesBothOptionsTogether) {
  char name[] = "/tmp/dervo-replay-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(test::WriteCapture(name, 220, Session()));
  auto backend = MakeBackend();
  OpenFailure failure;
  const auto start = std::chrono::steady_clock::now();
  {
    auto device = backend->Open(std::string("replay:") + name + "?realtime&strict", {}, failure);
    ASSERT_NE(device, nullptr) << failure.why;
    ForgetChangeError();
    ASSERT_TRUE(Send(*device, 0x80, {0x01, 0xFF, 0xB2, 0x7F}));
    EXPECT_EQ(Receive(*device, 0x81), (Bytes{0x0C, 0xFF, 0xB2, 0x70}));
  }
  // The answer came no sooner than the capture's 4 ms, and strict told of the two commands left.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(4000));
  EXPECT_NE(TakeChangeError().find("2 commands of the capture not sent"), std::string::npos);
  std::remove(name);
}

TEST(Replay, NothingIsReadyBeforeACommand) {
  auto device = MakeDevice(Session(), {});
  EXPECT_EQ(Receive(*device, 0x01, 4), (Bytes{0, 0, 0, 0}));
}

TEST(Replay, ACommandNotNextFailsWithBothFrames) {
  ForgetChangeError();
  auto device = MakeDevice(Session(), {});
  EXPECT_FALSE(Send(*device, 0x80, {0x01, 0xFF, 0xB2, 0x7E}));
  const std::string why = TakeChangeError();
  EXPECT_EQ(why,
            "replay diverged at the host's transfer 1: the capture holds next AV/C command out 01 FF B2 7F, "
            "the host sent AV/C command out 01 FF B2 7E");
  // Off the capture's road, what follows fails with the same reason.
  EXPECT_EQ(Receive(*device, 0x01, 4), Bytes{0xEE});
  EXPECT_EQ(TakeChangeError(), why);
}

TEST(Replay, AReadTheCaptureDoesNotHoldFails) {
  auto device = MakeDevice(Session(), {});
  EXPECT_EQ(Receive(*device, 0x81), Bytes{0xEE});
  EXPECT_NE(TakeChangeError().find("the host read AV/C answer in, the capture holds next AV/C command out 01 FF B2 7F"),
            std::string::npos);
}

TEST(Replay, ACommandAfterTheEndFails) {
  auto device = MakeDevice({Out(0x80, {0x01}, 0)}, {});
  ASSERT_TRUE(Send(*device, 0x80, {0x01}));
  EXPECT_FALSE(Send(*device, 0x80, {0x02}));
  EXPECT_NE(TakeChangeError().find("after the end of the capture"), std::string::npos);
}

TEST(Replay, StrictSaysWhatWasNotSent) {
  ForgetChangeError();
  { auto device = MakeDevice(Session(), {.realtime = false, .strict = true}); }
  EXPECT_NE(TakeChangeError().find("3 commands of the capture not sent, the next: AV/C command out 01 FF B2 7F"),
            std::string::npos);
}

TEST(ReplayBackend, ClaimsReplayNamesAndListsNone) {
  auto backend = MakeBackend();
  EXPECT_TRUE(backend->Claims("replay:/tmp/x.pcap"));
  EXPECT_FALSE(backend->Claims("sim:"));
  EXPECT_TRUE(backend->Enumerate().empty());
  OpenFailure failure;
  EXPECT_EQ(backend->Open("replay:/tmp/x.pcap?fast", {}, failure), nullptr);
  EXPECT_EQ(failure.why, "replay option \"fast\" is not one of realtime, strict");
}

}  // namespace
}  // namespace dervo::usb::replay
