// SPDX-License-Identifier: MIT
// The recording-format table that the space, track, file-size and recording
// set-up code all read.
#include "info/recording_format.h"

#include <gtest/gtest.h>

#include <iterator>

namespace dervo {
namespace {

// Each format as the recorder reports it (format code, mono byte) and as the
// host names it.
TEST(RecordingFormat, EveryRowMapsBackToItsFormatCode) {
  // Mono halves the rate and frame size of code 0x90, from 424 to 212 bytes, while 0x92 and 0x93
  // keep theirs and change only the channel count.
  const struct {
    uint8_t formatCode;
    uint8_t monoByte;
    const char* codecName;
    uint32_t channels;
    uint32_t bitRate;
    uint16_t kbps;
    uint16_t halfRate;
    uint32_t bytesPerFrame;
  } rows[] = {
      {0x90, 0, "VX1", 2, 292000, 292, 0, 424}, {0x90, 1, "VX1", 1, 146000, 146, 1, 212},
      {0x92, 0, "VX3", 2, 132000, 132, 0, 212}, {0x92, 1, "VX3", 1, 132000, 132, 0, 212},
      {0x93, 0, "VX3", 2, 66000, 66, 1, 106},   {0x93, 1, "VX3", 1, 66000, 66, 1, 106},
  };
  // With equal counts required, a row added to the table fails here until it is listed above too.
  EXPECT_EQ(std::size(kRecordingFormats), std::size(rows));
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int{row.formatCode} << " mono " << int{row.monoByte});
    const RecordingFormat* format = FindRecordingFormat(row.formatCode, row.monoByte);
    // ASSERT ends the test on a missing row, because the lines below dereference the pointer.
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format->codecName, row.codecName);
    EXPECT_EQ(format->channels, row.channels);
    EXPECT_EQ(format->bitRate, row.bitRate);
    EXPECT_EQ(format->kbps, row.kbps);
    EXPECT_EQ(format->halfRate, row.halfRate);
    EXPECT_EQ(format->bytesPerFrame, row.bytesPerFrame);
    // 292000 and 146000 must both lead back to 0x90, so the code alone does not tell mono from
    // stereo.
    EXPECT_EQ(FormatCodeFor(row.codecName, row.bitRate), row.formatCode);
    EXPECT_EQ(TrackBytesPerFrame(row.codecName, row.kbps), row.bytesPerFrame);
  }
}

TEST(RecordingFormat, FormatCodeForOtherNamesAndRates) {
  // The rate is not rounded to the nearest format: 105000 is 27000 away from 132000 and 39000 from
  // 66000, yet it gives the 66 code.
  EXPECT_EQ(FormatCodeFor("VX3", 105000), kFormatLongPlay66);
  EXPECT_EQ(FormatCodeFor("VX3", 0), kFormatLongPlay66);
  EXPECT_EQ(FormatCodeFor("vx3", 132000), kFormatFullRate) << "case counts";
  EXPECT_EQ(FormatCodeFor("PCM", 132000), kFormatFullRate);
}

TEST(RecordingFormat, LookupsForCodesWithoutARow) {
  EXPECT_EQ(FindRecordingFormat(0x91, 0), nullptr);
  EXPECT_EQ(FindRecordingFormat(0x90, 2), FindRecordingFormat(0x90, 1)) << "any nonzero mono byte is mono";
  EXPECT_EQ(FindSpaceFormat(0x90, 2), nullptr) << "the space figures know full-rate mono only as 1";
  EXPECT_EQ(FindSpaceFormat(0x92, 2), FindRecordingFormat(0x92, 1));
  // A reference cannot report a miss, so an unknown code gets the stereo 66 row where
  // FindRecordingFormat returns null.
  EXPECT_EQ(&FindTrackFormat(0x91, 0), FindRecordingFormat(kFormatLongPlay66, 0));
  EXPECT_EQ(TrackBytesPerFrame("XYZ", 1), 106u);
  EXPECT_EQ(FindFileBlock("VX3", 292), nullptr);
  // VX1 finds its block even with 7, which is no format's kbps, whereas VX3 with 292 finds none.
  EXPECT_EQ(FindFileBlock("VX1", 7)->payload, 16112u);
}

}  // namespace
}  // namespace dervo
