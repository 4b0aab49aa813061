// SPDX-License-Identifier: MIT
// Track editing: delete, delete all, move, divide and combine, frame by frame.
#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "command_cases.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using Edit = PipeTest;

// Widened so that it can share the result columns with the plain 0, 1 and -1 of the other calls.
constexpr int64_t kFail = DERVO_E_FAIL;

// Each row ends with the result on success and the one on failure, and these differ by call:
// deleting a track gives 0 or -1, deleting all and moving give 1 or 0. Tracks go out counted from
// zero. A last argument of 0 sends the same divide or combine with first byte 02, an inquiry, in
// place of 00. The 61500 ms become 1 minute, 1 second and 41.
TEST_F(Edit, EveryExportAgainstEveryAnswer) {
  RunCases({
      {DERVO_CALL_CASE(DervoDeleteFile(kHandle, 1)), "00 18 40 FF 01 00 20 10 01 00 00", 0, -1},
      {DERVO_CALL_CASE(DervoAllDelete(kHandle)), "00 18 40 FF 00 00", 1, 0},
      {DERVO_CALL_CASE(DervoMoveAudioTrack(kHandle, 3, 1)), "00 18 43 FF 00 00 20 10 01 00 02 20 10 01 00 00", 1, 0},
      {DERVO_CALL_CASE(DervoDivideAudioTrack(kHandle, 2, 61500, 1)), "00 18 42 FF 00 00 20 10 01 00 01 00 00 01 01 41",
       0, kFail},
      {DERVO_CALL_CASE(DervoDivideAudioTrack(kHandle, 2, 61500, 0)), "02 18 42 FF 00 00 20 10 01 00 01 00 00 01 01 41",
       0, kFail},
      {DERVO_CALL_CASE(DervoCombineAudioTrack(kHandle, 4, 5, 1)), "00 18 41 FF 00 00 20 10 01 00 03 20 10 01 00 04", 0,
       kFail},
      {DERVO_CALL_CASE(DervoCombineAudioTrack(kHandle, 4, 5, 0)), "02 18 41 FF 00 00 20 10 01 00 03 20 10 01 00 04", 0,
       kFail},
  });
}

// Track 0 wraps to FF FF, 258 becomes 01 01, and 65537 comes out as 00 00, the same bytes as track
// 1, so a number too large addresses another track. The 3723456 ms split into 1 hour, 2 minutes, 3
// seconds and 38.
TEST_F(Edit, TracksAndTimesOnTheWire) {
  RunCases(
      {
          // No track number is refused: track - 1, cut to 16 bits.
          {DERVO_CALL_CASE(DervoDeleteFile(kHandle, 0)), "00 18 40 FF 01 00 20 10 01 FF FF", 0, -1},
          {DERVO_CALL_CASE(DervoDeleteFile(kHandle, 258)), "00 18 40 FF 01 00 20 10 01 01 01", 0, -1},
          {DERVO_CALL_CASE(DervoDeleteFile(kHandle, 65537)), "00 18 40 FF 01 00 20 10 01 00 00", 0, -1},
          {DERVO_CALL_CASE(DervoMoveAudioTrack(kHandle, 258, 0)), "00 18 43 FF 00 00 20 10 01 01 01 20 10 01 FF FF", 1,
           0},
          {DERVO_CALL_CASE(DervoCombineAudioTrack(kHandle, 0, 258, 7)),
           "00 18 41 FF 00 00 20 10 01 FF FF 20 10 01 01 01", 0, kFail},
          // A negative time sets bit 7 of the hours; any nonzero control carries the command out.
          {DERVO_CALL_CASE(DervoDivideAudioTrack(kHandle, 1, -1000, -1)),
           "00 18 42 FF 00 00 20 10 01 00 00 00 80 00 01 00", 0, kFail},
          {DERVO_CALL_CASE(DervoDivideAudioTrack(kHandle, 0, 3723456, 0)),
           "02 18 42 FF 00 00 20 10 01 FF FF 00 01 02 03 38", 0, kFail},
      },
      YesOnly());
}

}  // namespace
}  // namespace dervo::test
