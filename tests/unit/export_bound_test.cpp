// SPDX-License-Identifier: MIT
// The bound of a whole export, on the fake clock: a recorder that keeps every
// per-command bound, and still would hold an export for longer than its
// bound, finds the export failing at the bound with the gate given back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DervoAPI.h"
#include "core/frame.h"
#include "test_util.h"
#include "title_frames.h"

namespace dervo::test {
namespace {

constexpr uint16_t kHalf = 0x1802;
// Each transfer answered just inside the transport's 15 s time-out.
constexpr uint64_t kTransferMs = 14900;
// Every command: the drain's status, the send, two INTERIM answers and the
// final one (a status and a read each).
constexpr uint64_t kTransfersPerCommand = 8;

using ExportBound = PipeTest;

std::string Interim(const std::string& request) { return "0F" + request.substr(2); }

// The commands of DervoChangeMusicTitle of track 1, half-width, from a title
// of 1786 bytes to one of 1785, the most a half-width track title holds: the old one read in full answers, the new one
// written to a recorder that takes 32 bytes a command, the least it may.
std::vector<std::pair<std::string, std::string>> ChangeTitleCommands(const std::vector<uint8_t>& old,
                                                                     const std::vector<uint8_t>& title) {
  std::vector<std::pair<std::string, std::string>> commands;
  const auto open = [&](uint8_t subfunction) {
    commands.emplace_back(Frame("00 18 08 10 %04X %02X 00", kHalf, subfunction),
                          Frame("09 18 08 10 %04X %02X 00", kHalf, subfunction));
  };
  open(kReadOpen);
  commands.emplace_back(
      ReadText(kHalf, 0, 0, 0),
      ReadTextAnswer(kHalf, 0, 0, TextBlock(static_cast<uint16_t>(old.size()), {old.begin(), old.begin() + 487})));
  for (size_t received = 487; received < old.size();) {
    const size_t n = std::min<size_t>(493, old.size() - received);
    const auto address = static_cast<uint16_t>(received + 6);
    commands.emplace_back(ReadText(kHalf, 0, static_cast<uint16_t>(old.size() - received), address),
                          ReadTextAnswer(kHalf, 0, address, {old.begin() + received, old.begin() + received + n}));
    received += n;
  }
  open(kClose);
  open(kWriteOpen);
  uint16_t oldLeft = static_cast<uint16_t>(old.size());
  for (size_t piece = 0; piece < title.size(); piece += 256) {
    const size_t end = std::min<size_t>(piece + 256, title.size());
    for (size_t start = piece; start < end; start += 32) {
      const size_t taken = std::min<size_t>(32, end - start);
      commands.emplace_back(
          WriteText(kHalf, 0, static_cast<uint16_t>(start), oldLeft, {title.begin() + start, title.begin() + end}),
          WriteTextAnswer(kHalf, 0, start + taken < end ? 0x51 : 0x50, static_cast<uint16_t>(taken),
                          static_cast<uint16_t>(start), oldLeft));
      oldLeft = 0;
    }
  }
  open(kClose);
  return commands;
}

TEST_F(ExportBound, ATitleChangeThatWouldOutlastItFailsAtTheBound) {
  FakeClock clock;
  const std::vector<uint8_t> old = Text(1786), title = Text(1785, 3);
  const auto commands = ChangeTitleCommands(old, title);
  const uint64_t commandMs = kTransfersPerCommand * kTransferMs;
  ASSERT_GT(commands.size() * commandMs, kExportLimitMs) << "the recorder would outlast the bound";

  // The commands that end within the bound, then the one that runs into it:
  // its drain and send go out, and it reads on past INTERIM answers until
  // the bound has passed.
  const size_t whole = kExportLimitMs / commandMs;
  pipe.EachTransferTakes(kTransferMs);
  for (size_t i = 0; i < whole; ++i) {
    const auto& [request, answer] = commands[i];
    pipe.Idle().Send(request).Answer(Interim(request)).Answer(Interim(request)).Answer(answer);
  }
  const std::string& cut = commands[whole].first;
  uint64_t at = whole * commandMs + 2 * kTransferMs;
  ASSERT_LT(at, kExportLimitMs);
  pipe.Idle().Send(cut);
  for (int interim = 0; at < kExportLimitMs; ++interim) {
    ASSERT_LT(interim, 2) << "the recorder's final answer would come first";
    pipe.Answer(Interim(cut));
    at += 2 * kTransferMs;
  }

  const uint64_t start = FakeClock::Now();
  const std::string text = AsString(title);
  EXPECT_EQ(DervoChangeMusicTitle(kHandle, 1, text.c_str(), 1, 0), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  const uint64_t took = FakeClock::Now() - start;
  EXPECT_GE(took, kExportLimitMs);
  EXPECT_LT(took, kExportLimitMs + commandMs);
  EXPECT_EQ(pipe.SentFrames().size(), whole + 1) << "nothing is sent past the bound, not even the list's close";
}

// The bound is the export's, not the command's: each command of an export
// starts with what the export has left.
TEST_F(ExportBound, NestedExportsShareTheBound) {
  FakeClock clock;
  {
    ExportTime outer;
    FakeClock::Advance(kExportLimitMs - 1);
    {
      ExportTime inner;
      EXPECT_FALSE(ExportTimeIsUp());
      EXPECT_EQ(ExportTimeLeftMs(), 1u);
    }
    FakeClock::Advance(1);
    EXPECT_TRUE(ExportTimeIsUp());
    const uint8_t frame[] = {0x01, 0xFF, 0xB2, 0x7F};
    EXPECT_EQ(DervoUsbAvcSend(kHandle, frame, 4), 0u) << "a command of an export past its bound";
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
    EXPECT_TRUE(pipe.Calls().empty()) << "no transfer";
  }
  EXPECT_FALSE(ExportTimeIsUp()) << "outside an export";
  pipe.Command("01 FF B2 7F", "0C FF B2 70");
  const uint8_t frame[] = {0x01, 0xFF, 0xB2, 0x7F};
  FakeClock::Advance(kExportLimitMs);
  EXPECT_EQ(DervoUsbAvcSend(kHandle, frame, 4), 1u) << "a new export, a new bound";
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 1u);
}

}  // namespace
}  // namespace dervo::test
