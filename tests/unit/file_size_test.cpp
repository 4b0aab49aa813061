// SPDX-License-Identifier: MIT
// The size a host file takes on the recorder: a computation that sends nothing.
#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using FileSize = PipeTest;  // the pipe fails the test on any transfer

TEST_F(FileSize, BlocksOfEachCodecAndRate) {
  struct Case {
    const char* codec;
    uint32_t kbps;
    uint32_t fileSize;
    int32_t size;
  } cases[] = {
      {"VX1", 0, 16128, 16112},  // one whole block
      {"VX1", 0, 16129, 32224},  // a short block takes a whole payload
      {"VX1", 292, 0, 0},
      {"VX1", 12345, 1000000, 1015056},  // the rate is not read
      {"VX3", 132, 1, 16128},
      {"VX3", 132, 1000000, 999936},
      {"VX3", 66, 16144, 16128},
      {"VX3", 66, 16145, 32256},
      {"VX3", 105, 32256, 32224},
      {"VX3", 105, 32257, 48336},
      {"VX3", 0x10042, 16144, 16128},  // only the low 16 bits: 66
      {"PCM", 0, 1000, 984},
      {"PCM", 999, 17, 1},
      {"PCM", 0, 16, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DervoCalcFileSizeOnDervo(c.fileSize, 0xDEAD, c.codec, 0xBEEF, c.kbps), c.size)
        << c.codec << " " << c.kbps << " " << c.fileSize;
  }
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(FileSize, UnknownCodecsRatesAndTinyPcmFilesGiveMinusOne) {
  struct Case {
    const char* codec;
    uint32_t kbps;
    uint32_t fileSize;
  } cases[] = {
      {"VX3", 292, 1000}, {"VX3", 0, 1000},   {"VX3", 0x10000 + 132 + 1, 1000},
      {"vx1", 0, 1000},   {"VX1 ", 0, 1000},  {"VX", 0, 1000},
      {"", 0, 1000},      {"MP3", 128, 1000}, {"PCM", 0, 0},  // no block at all
      {"PCM", 0, 1},                                          // smaller than the block's 16 bytes
      {"PCM", 0, 10},     {"PCM", 0, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DervoCalcFileSizeOnDervo(c.fileSize, 0, c.codec, 0, c.kbps), -1)
        << "'" << c.codec << "' " << c.kbps << " " << c.fileSize;
  }
  EXPECT_EQ(DervoCalcFileSizeOnDervo(1000, 0, nullptr, 0, 66), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(FileSize, LargeResultsWrapAt32Bits) {
  // Read as unsigned: 266306 blocks of 16112 bytes, cut to 32 bits.
  EXPECT_EQ(static_cast<uint32_t>(DervoCalcFileSizeOnDervo(0xFFFFFFFF, 0, "VX1", 0, 0)),
            static_cast<uint32_t>(266306ull * 16112));
  EXPECT_EQ(static_cast<uint32_t>(DervoCalcFileSizeOnDervo(0xFFFFFFFF, 0, "PCM", 0, 0)), 0xFFFFFFEFu);
  EXPECT_EQ(DervoCalcFileSizeOnDervo(0x90000000u, 0, "PCM", 0, 0), static_cast<int32_t>(0x90000000u - 16));
}

}  // namespace
}  // namespace dervo::test
