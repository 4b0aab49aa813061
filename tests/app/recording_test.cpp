// SPDX-License-Identifier: MIT
// The recording rules and the words of raw answers, without a recorder.
#include "app/recording.h"

#include <gtest/gtest.h>

#include "app/exchange.h"

namespace dervo::app {
namespace {

// The flag decides whether PCM is accepted, and the list of choices follows it. A match comes back
// in capitals however it was typed; an unknown name gives no value even with the flag set.
TEST(Recording, CodecsAreNamedInAnyCase) {
  EXPECT_EQ(CodecNamed("vx1", false), "VX1");
  EXPECT_EQ(CodecNamed("Vx3", false), "VX3");
  EXPECT_FALSE(CodecNamed("pcm", false).has_value());
  EXPECT_EQ(CodecNamed("pcm", true), "PCM");
  EXPECT_FALSE(CodecNamed("VX2", true).has_value());
  EXPECT_STREQ(CodecList(false), "VX1 or VX3");
  EXPECT_STREQ(CodecList(true), "VX1, VX3 or PCM");
}

// An empty string means no problem. The rate is judged together with the channels: 292 passes for
// VX1 with two channels but not with one, where 146 does.
TEST(Recording, EachCodecRecordsAtItsOwnRates) {
  EXPECT_EQ(RecordingProblem({"VX1", 2, 292}), "");
  EXPECT_EQ(RecordingProblem({"VX1", 1, 146}), "");
  EXPECT_NE(RecordingProblem({"VX1", 1, 292}), "");
  EXPECT_EQ(RecordingProblem({"VX3", 1, 66}), "");
  EXPECT_EQ(RecordingProblem({"VX3", 2, 132}), "");
  EXPECT_EQ(RecordingProblem({"VX3", 2, 100}), "VX3 records at 132 or 66 kbit/s, not 100");
  EXPECT_EQ(RecordingWords({"VX3", 1, 66}), "VX3, mono, 66 kbit/s");
  EXPECT_EQ(FileSizeProblem("VX3", 105), "");
  EXPECT_NE(FileSizeProblem("VX3", 0), "");
  // Zero is refused for VX3 above but passes for PCM.
  EXPECT_EQ(FileSizeProblem("PCM", 0), "");
}

TEST(RawFrames, ResponseCodesHaveTheirNames) {
  EXPECT_STREQ(ResponseName(kAccepted), "ACCEPTED");
  EXPECT_STREQ(ResponseName(kStable), "IMPLEMENTED/STABLE");
  EXPECT_STREQ(ResponseName(kNotImplemented), "NOT IMPLEMENTED");
  EXPECT_STREQ(ResponseName(0x0A), "REJECTED");
  // A byte that is no response code still gets words, not a null pointer.
  EXPECT_STREQ(ResponseName(0x00), "not a response code");
}

}  // namespace
}  // namespace dervo::app
