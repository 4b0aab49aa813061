// The recording-format table that the space, track, file-size and recording
// set-up code all read.
#include "info/recording_format.h"

#include <gtest/gtest.h>

namespace dervo {
namespace {

TEST(RecordingFormat, EveryRowMapsBackToItsFormatCode) {
  for (const RecordingFormat& format : kRecordingFormats) {
    EXPECT_EQ(FormatCodeFor(format.codecName, format.bitRate), format.formatCode) << format.codecName << format.bitRate;
    EXPECT_EQ(FindRecordingFormat(format.formatCode, format.mono ? 1 : 0), &format);
    EXPECT_EQ(TrackBytesPerFrame(format.codecName, format.kbps), format.bytesPerFrame);
  }
}

TEST(RecordingFormat, FormatCodeForOtherNamesAndRates) {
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
  EXPECT_EQ(&FindTrackFormat(0x91, 0), FindRecordingFormat(kFormatLongPlay66, 0));
  EXPECT_EQ(TrackBytesPerFrame("XYZ", 1), 106u);
  EXPECT_EQ(FindFileBlock("VX3", 292), nullptr);
  EXPECT_EQ(FindFileBlock("VX1", 7)->payload, 16112u);
}

}  // namespace
}  // namespace dervo
