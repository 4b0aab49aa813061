// SPDX-License-Identifier: MIT
// The recorder model frame by frame: request in, answer out, for every
// command the library sends.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "sim_test_util.h"

namespace dervo::sim::test {
namespace {

// One frame and the answer expected for it, both as hex text. The answers use double spaces to set
// nested blocks apart; both sides go through ToHex before they are compared, so spacing does not
// matter.
struct Exchange {
  const char* what;
  const char* request;
  const char* answer;
};

// The rows run in order on the same recorder, so a row sees what the rows before it opened, wrote
// or ejected; moving one can change the answers of others. A mismatch does not stop the rest.
void ExpectExchanges(Recorder& recorder, std::initializer_list<Exchange> exchanges) {
  for (const Exchange& e : exchanges) {
    EXPECT_EQ(ToHex(recorder.Execute(B(e.request))), ToHex(B(e.answer))) << e.what;
  }
}

using Model = ModelTest;

// In these frames the byte after the list's number is the mode: 01 opens for reading, 03 for
// writing, 00 closes. In the answer the first byte gives the outcome: 09 done, 0A refused, 08 not
// known, 0C for an inquiry that could be carried out. The remaining bytes come back as they were
// sent.
TEST_F(Model, OpenDescriptor) {
  ExpectExchanges(recorder, {
                                {"read open a list", "00 18 08 10 18 01 01 00", "09 18 08 10 18 01 01 00"},
                                {"close it", "00 18 08 10 18 01 00 00", "09 18 08 10 18 01 00 00"},
                                {"write open a title list", "00 18 08 10 18 03 03 00", "09 18 08 10 18 03 03 00"},
                                {"the track list is read-only", "00 18 08 10 10 01 03 00", "0A 18 08 10 10 01 03 00"},
                                {"status descriptor", "00 18 08 80 00 01 00", "09 18 08 80 00 01 00"},
                                {"status descriptor closed", "00 18 08 80 00 00 00", "09 18 08 80 00 00 00"},
                                {"identifier descriptor", "00 18 08 00 01 00", "09 18 08 00 01 00"},
                                {"unknown list", "00 18 08 10 20 00 01 00", "08 18 08 10 20 00 01 00"},
                                {"unknown sub-function", "00 18 08 10 18 01 02 00", "0A 18 08 10 18 01 02 00"},
                                {"inquiry", "02 18 08 10 18 02 01 00", "0C 18 08 10 18 02 01 00"},
                            });
  EXPECT_EQ(recorder.OpenState(DescriptorId::kFullWidthTitles), OpenMode::kWrite);
  EXPECT_EQ(recorder.OpenState(DescriptorId::kIdentifier), OpenMode::kRead);
  // Opened and then closed by the first two rows, so there is no mode to give.
  EXPECT_FALSE(recorder.OpenState(DescriptorId::kDiscTitles));
  EXPECT_FALSE(recorder.OpenState(DescriptorId::kHalfWidthTitles)) << "an inquiry opens nothing";
}

// A read ends in FF and five zero bytes; the answer has 10 there, then the number of data bytes.
// For the disc presence that number is 9: a length field 00 07 and the seven bytes it counts, so a
// block's length leaves out its own two bytes. Times travel as decimal digits: the 43 that ends
// the play position is frame 43.
TEST_F(Model, StatusDescriptorReads) {
  ExpectExchanges(
      recorder,
      {
          {"disc presence", "00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00",
           "09 18 09 80 01 02 30 88 00 00 30 88 04 00 10 00 00 09 00 00  00 07 88 04 00 03 40 00 00"},
          {"recording mode", "00 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 FF 00 00 00 00 00",
           "09 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 10 00 00 0E 00 00"
           "  00 0C 88 07 00 08 00 00 00 00 90 00 12 34"},
          {"play position", "00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00",
           "09 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 10 00 00 0D 00 00"
           "  00 0B 00 02 00 07 00 00 01 00 00 00 43"},
          {"operating status", "00 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 FF 00 00 00 00 00",
           "09 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 10 00 00 09 00 00  00 07 88 06 00 03 00 00 00"},
          {"unknown info block", "00 18 09 80 01 01 30 88 09 00 FF 00 00 00 00 00",
           "08 18 09 80 01 01 30 88 09 00 FF 00 00 00 00 00"},
      });
}

// Tracks are counted from 0 in these frames, so 00 02 is track 3 and 00 03 does not exist. A known
// block of a missing track is refused with 0A, while an unknown block gets 08. The shorter 06 01
// form reads single bytes: 00 01 00 0B asks for one byte at address 0x0B.
TEST_F(Model, DiscAndTrackInfoBlocks) {
  // Free time is not capacity less used time. Capacity less free is 1:19:59+73 minus 1:16:15+07,
  // or 3:44+66, while 4:26+14 is used: the tracks here take less room than their playing time, so
  // the two figures have to be worked out separately.
  ExpectExchanges(recorder,
                  {
                      {"track count", "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00",
                       "09 18 06 02 10 10 01 30 00 10 00 10 00 00 08 00 00  00 06 00 10 00 02 00 03"},
                      {"write protection, byte 0x0B", "00 18 06 01 10 10 00 FF 00 00 01 00 0B",
                       "09 18 06 01 10 10 00 10 00 00 01 00 0B 00"},
                      // used 0:04:26+14, capacity 1:19:59+73, free 1:16:15+07 in the full-rate mode
                      {"capacity", "00 18 06 02 10 10 00 30 80 03 00 FF 00 00 00 00 00",
                       "09 18 06 02 10 10 00 30 80 03 00 10 00 00 1D 00 00  00 1B 80 03 00 17 00 00"
                       "  00 00 04 26 14  00 00 00 00  00 01 19 59 73  00 00  00 01 16 15 07"},
                      {"encoding of track 1", "00 18 06 02 20 10 01 00 00 30 80 07 00 FF 00 00 00 00 00",
                       "09 18 06 02 20 10 01 00 00 30 80 07 00 10 00 00 0A 00 00  00 08 80 07 00 04 00 00 90 00"},
                      {"encoding of track 3", "00 18 06 02 20 10 01 00 02 30 80 07 00 FF 00 00 00 00 00",
                       "09 18 06 02 20 10 01 00 02 30 80 07 00 10 00 00 0A 00 00  00 08 80 07 00 04 00 00 93 01"},
                      {"duration of track 1", "00 18 06 02 20 10 01 00 00 30 00 01 00 FF 00 00 00 00 00",
                       "09 18 06 02 20 10 01 00 00 30 00 01 00 10 00 00 0C 00 00  00 0A 00 01 00 06 00 00 00 03 25 10"},
                      {"attribute of track 3, byte 0x08", "00 18 06 01 20 10 01 00 02 FF 00 00 01 00 08",
                       "09 18 06 01 20 10 01 00 02 10 00 00 01 00 08 01"},
                      {"a track that does not exist", "00 18 06 02 20 10 01 00 03 30 00 01 00 FF 00 00 00 00 00",
                       "0A 18 06 02 20 10 01 00 03 30 00 01 00 FF 00 00 00 00 00"},
                      {"track 0 travels as FF FF", "00 18 06 01 20 10 01 FF FF FF 00 00 01 00 08",
                       "0A 18 06 01 20 10 01 FF FF FF 00 00 01 00 08"},
                      {"an address past the block", "00 18 06 01 10 10 00 FF 00 00 01 00 20",
                       "0A 18 06 01 10 10 00 FF 00 00 01 00 20"},
                      {"unknown block", "00 18 06 02 10 10 01 30 00 77 00 FF 00 00 00 00 00",
                       "08 18 06 02 10 10 01 30 00 77 00 FF 00 00 00 00 00"},
                      {"inquiry reads nothing", "02 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00",
                       "0C 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00"},
                  });
}

// In the disc-title list entry 0 is the half-width title and entry 1 the full-width one; track
// titles sit in list 18 02 under the track's index. An empty title still comes back as a block,
// with text length 0. For a character code, 80 in the first byte says that one is present and the
// second byte holds it; an absent one reads 00 00.
TEST_F(Model, TitleAndCharacterCodeBlocks) {
  ExpectExchanges(
      recorder, {
                    {"half-width disc title", "00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00",
                     "09 18 06 02 20 18 01 00 00 30 00 0A 00 10 00 00 0A 00 00  00 08 00 0A 00 04 44 69 73 63"},
                    {"full-width disc title", "00 18 06 02 20 18 01 00 01 30 00 0A 00 FF 00 00 00 00 00",
                     "09 18 06 02 20 18 01 00 01 30 00 0A 00 10 00 00 08 00 00  00 06 00 0A 00 02 83 41"},
                    {"half-width title of track 2", "00 18 06 02 20 18 02 00 01 30 00 0A 00 FF 00 00 00 00 00",
                     "09 18 06 02 20 18 02 00 01 30 00 0A 00 10 00 00 0B 00 00  00 09 00 0A 00 05 4C 50 3A 58 59"},
                    {"an empty title", "00 18 06 02 20 18 03 00 02 30 00 0A 00 FF 00 00 00 00 00",
                     "09 18 06 02 20 18 03 00 02 30 00 0A 00 10 00 00 06 00 00  00 04 00 0A 00 00"},
                    {"character code present", "00 18 06 02 20 18 01 00 00 30 00 08 00 FF 00 00 00 00 00",
                     "09 18 06 02 20 18 01 00 00 30 00 08 00 10 00 00 08 00 00  00 06 00 08 00 02 80 01"},
                    {"character code absent", "00 18 06 02 20 18 01 00 01 30 00 08 00 FF 00 00 00 00 00",
                     "09 18 06 02 20 18 01 00 01 30 00 08 00 10 00 00 08 00 00  00 06 00 08 00 02 00 00"},
                    {"the disc-title list has two entries", "00 18 06 02 20 18 01 00 02 30 00 0A 00 FF 00 00 00 00 00",
                     "0A 18 06 02 20 18 01 00 02 30 00 0A 00 FF 00 00 00 00 00"},
                });
}

// No length counts its own two bytes. The first is 0x31 = 49, so 51 bytes are sent; 00 0D covers
// the 13 bytes of subunit information and 00 10 the 16 = 11 + 5 of the manufacturer part. A change
// to one part must also move the outer length.
TEST_F(Model, IdentifierDescriptor) {
  // 51 bytes: five root lists, 13 bytes of subunit information, the
  // manufacturer part of 11 + 5 bytes ending in the text "DERVO".
  ExpectExchanges(recorder, {{"whole descriptor", "00 18 09 00 FF 00 00 00 00 00",
                              "09 18 09 00 10 00 00 33 00 00"
                              "  00 31 02 02 00 02 00 05 10 00 10 01 18 01 18 02 18 03"
                              "  00 0D 01 00 01 10 18 00 00 00 00 00 00 00 00"
                              "  00 10 00 00 00 00 00 00 00 00 00 00 00 44 45 52 56 4F"}});
}

// A long title comes back in pieces: no answer is longer than 512 bytes.
TEST_F(Model, LongTitleIsReadInPieces) {
  // Set directly in the state, since a title write would need the title list open for writing
  // first.
  ASSERT_TRUE(recorder.Modify([](RecorderState& s) { s.disc.halfTitle.assign(1000, 0x41); }));
  // This form asks for the whole block. The answer repeats 13 bytes of the request and adds 6 of
  // its own, which leaves 512 - 19 = 493 bytes for data.
  const Bytes first = recorder.Execute(B("00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00"));
  ASSERT_EQ(first.size(), 512u);
  // The 11 where a complete answer has 10 says that more is left. After it come the data length
  // 0x01ED = 493 and the address 0. The block then starts with 0x03EC = 1004, its 1006 bytes less
  // the length field, and 0x03E8 = 1000 text bytes.
  EXPECT_EQ(ToHex(Bytes(first.begin(), first.begin() + 25)),
            "09 18 06 02 20 18 01 00 00 30 00 0A 00 11 00 01 ED 00 00 03 EC 00 0A 03 E8")
      << "493 data bytes, more to read; the block announces 1000 text bytes";
  // Asks for 0x0201 = 513 bytes, all that is left, from address 0x01ED = 493. The answer again
  // stops at 493 bytes and says so, so a reader must go on from the length it received and not
  // from the one it asked for.
  const Bytes second = recorder.Execute(B("00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 02 01 01 ED"));
  ASSERT_EQ(second.size(), 512u);
  EXPECT_EQ(ToHex(Bytes(second.begin(), second.begin() + 19)),
            "09 18 06 02 20 18 01 00 00 30 00 0A 00 11 00 01 ED 01 ED");
  // The address is 493 + 493 = 986 = 0x03DA, with 20 bytes left. They fit, so the code is 10 and
  // the answer is 19 + 20 = 39 bytes long.
  const Bytes third = recorder.Execute(B("00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 14 03 DA"));
  ASSERT_EQ(third.size(), 39u);
  EXPECT_EQ(ToHex(Bytes(third.begin(), third.begin() + 19)),
            "09 18 06 02 20 18 01 00 00 30 00 0A 00 10 00 00 14 03 DA");
  // The block is 1006 bytes: a read at its end gives no bytes, one past it is refused.
  EXPECT_EQ(Send("00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 03 EE"),
            "09 18 06 02 20 18 01 00 00 30 00 0A 00 10 00 00 00 03 EE");
  EXPECT_EQ(Send("00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 03 EF"),
            "0A 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 03 EF");
}

// After 50 00 a write carries three numbers and the text: how many bytes are sent, the address,
// and how many old bytes they replace. The text goes from four bytes to "NE", then "NEW" by an
// insert that replaces none, then "NO": that write asks to replace 9 bytes at address 1, where
// only two are left, and the answer reports 2. An accepted write's answer leaves out the text; a
// refused one repeats the frame whole.
TEST_F(Model, TitleWriteIsAPartialReplace) {
  ExpectExchanges(
      recorder,
      {
          {"not open for writing", "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 02 00 00 00 04 4E 45",
           "0A 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 02 00 00 00 04 4E 45"},
          {"open for writing", "00 18 08 10 18 01 03 00", "09 18 08 10 18 01 03 00"},
          {"replace all four bytes", "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 02 00 00 00 04 4E 45",
           "09 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 02 00 00 00 04"},
          {"insert at the end", "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 02 00 00 57",
           "09 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 02 00 00"},
          {"replacing more than is there replaces what is",
           "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 01 00 09 4F",
           "09 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 01 00 02"},
          {"an address past the text", "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 05 00 00 4F",
           "0A 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 05 00 00 4F"},
          {"a length that does not match the data", "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 03 00 00 00 00 4F",
           "0A 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 03 00 00 00 00 4F"},
          {"character code", "00 18 07 02 20 18 01 00 01 30 00 08 00 50 00 00 02 00 00 00 02 80 34",
           "09 18 07 02 20 18 01 00 01 30 00 08 00 50 00 00 02 00 00 00 02"},
      });
  // The two refused writes in between, one past the text and one with a wrong length, left no
  // trace.
  EXPECT_EQ(ToHex(recorder.State().disc.halfTitle), "4E 4F");
  EXPECT_EQ(recorder.State().disc.fullCharacterCode, 0x34);

  // Track titles have a list of their own, opened here for writing. Track 2 is index 1, and its
  // five old bytes give way to the four of "LP:Z".
  ExpectExchanges(recorder,
                  {
                      {"track title list", "00 18 08 10 18 02 03 00", "09 18 08 10 18 02 03 00"},
                      {"track 2's title, entry echoed",
                       "00 18 07 02 20 18 02 00 01 30 00 0A 00 50 00 00 04 00 00 00 05 4C 50 3A 5A",
                       "09 18 07 02 20 18 02 00 01 30 00 0A 00 50 00 00 04 00 00 00 05"},
                      {"track 4 does not exist", "00 18 07 02 20 18 02 00 03 30 00 0A 00 50 00 00 01 00 00 00 00 5A",
                       "0A 18 07 02 20 18 02 00 03 30 00 0A 00 50 00 00 01 00 00 00 00 5A"},
                  });
  EXPECT_EQ(ToHex(recorder.State().disc.tracks[1].halfTitle), "4C 50 3A 5A");
}

// A title holds at most 1793 bytes: a write that would make it longer is
// refused and the title stays as it was, so the disc file keeps loading.
TEST_F(Model, TitleWriteBeyondTheLongestTitleIsRefused) {
  // One byte below the limit: 1792 = 0x0700, which is also the address where the first write
  // appends its byte.
  ASSERT_TRUE(recorder.Modify([](RecorderState& s) { s.disc.halfTitle.assign(kTitleMax - 1, 0x41); }));
  recorder.Execute(B("00 18 08 10 18 01 03 00"));
  EXPECT_EQ(Send("00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 07 00 00 00 5A"),
            "09 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 07 00 00 00")
      << "the last byte a title holds";
  // The title is now full at 1793 = 0x0701 bytes. The address itself is valid, being the end of
  // the text, so the refusal comes from the length alone.
  EXPECT_EQ(Send("00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 07 01 00 00 5A"),
            "0A 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 07 01 00 00 5A")
      << "one byte more";
  // Two bytes for one: 1793 - 1 + 2 = 1794. The limit applies to the resulting length, not to the
  // bytes sent or the address.
  EXPECT_EQ(Send("00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 02 00 00 00 01 5A 5A"),
            "0A 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 02 00 00 00 01 5A 5A")
      << "a replace that grows it by one";
  // Only the first of the three writes may show: 1792 times 0x41 and one 0x5A.
  Bytes expected(kTitleMax - 1, 0x41);
  expected.push_back(0x5A);
  EXPECT_EQ(recorder.State().disc.halfTitle, expected);
}

// The writeChunk knob: the recorder takes fewer bytes than sent and asks for
// the rest with 0x51, reporting what it took and what it replaced.
TEST_F(Model, TitleWriteTakesAPieceAndAsksForTheRest) {
  Knobs knobs;
  knobs.writeChunk = 2;
  recorder.SetKnobs(knobs);
  recorder.Execute(B("00 18 08 10 18 01 03 00"));
  // Three bytes are sent to replace four. The recorder takes "XY" but replaces all four old bytes
  // at once, so the answer holds 51, the count 2 and the replaced length 4.
  EXPECT_EQ(Send("00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 03 00 00 00 04 58 59 5A"),
            "09 18 07 02 20 18 01 00 00 30 00 0A 00 51 00 00 02 00 00 00 04");
  // The rest goes to address 2, behind what was taken, and replaces nothing; naming the old length
  // again would be wrong, as those bytes are already gone.
  EXPECT_EQ(Send("00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 02 00 00 5A"),
            "09 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 02 00 00");
  EXPECT_EQ(ToHex(recorder.State().disc.halfTitle), "58 59 5A");
}

// The rows form one sequence on the same recorder. The 01 form of 50 FF counts tracks from 0 and
// the 10 form from 1, so 02 in the one is track 3 and 01 in the other is track 1. In the seek
// form, 80 in the first byte of the time marks it as negative.
TEST_F(Model, DeckCommandsMoveThePosition) {
  struct Case {
    const char* what;
    const char* request;
    const char* answer;
    // Track index, frame and mode once the command is answered. A refused row or an inquiry
    // repeats the playback of the row before it.
    Playback after;
  } cases[] = {
      {"search track 3", "00 18 50 FF 01 00 00 00 00 00 02", "09 18 50 FF 01 00 00 00 00 00 02", {2, 0, kModePaused}},
      {"play", "00 18 C3 FF 75 00 00 00", "09 18 C3 FF 75 00 00 00", {2, 0, kModePlaying}},
      {"skip to track 1, counted from 1",
       "00 18 50 FF 10 00 00 00 00 00 01",
       "09 18 50 FF 10 00 00 00 00 00 01",
       {0, 0, kModePlaying}},
      // 0:01:01 and 41 frames of 12 ms = 61492 ms = 5296 frames
      {"seek within track 1",
       "00 18 50 FF 00 00 00 00 00 00 00 00 01 01 41",
       "09 18 50 FF 00 00 00 00 00 00 00 00 01 01 41",
       {0, 5296, kModePlaying}},
      {"stop", "00 18 C5 FF 00 00 00 00", "09 18 C5 FF 00 00 00 00", {0, 0, kModeStopped}},
      {"no track 4", "00 18 50 FF 01 00 00 00 00 00 03", "0A 18 50 FF 01 00 00 00 00 00 03", {0, 0, kModeStopped}},
      {"skip to track 0", "00 18 50 FF 10 00 00 00 00 00 00", "0A 18 50 FF 10 00 00 00 00 00 00", {0, 0, kModeStopped}},
      {"past the end of track 2",
       "00 18 50 FF 00 00 00 00 00 00 01 00 00 02 00",
       "0A 18 50 FF 00 00 00 00 00 00 01 00 00 02 00",
       {0, 0, kModeStopped}},
      {"a negative time",
       "00 18 50 FF 00 00 00 00 00 00 00 80 00 01 00",
       "0A 18 50 FF 00 00 00 00 00 00 00 80 00 01 00",
       {0, 0, kModeStopped}},
      {"inquiry changes nothing",
       "02 18 50 FF 01 00 00 00 00 00 01",
       "0C 18 50 FF 01 00 00 00 00 00 01",
       {0, 0, kModeStopped}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.request), ToHex(B(c.answer))) << c.what;
    // Checked after refused commands too, so a command that is rejected but has already moved the
    // position is caught.
    EXPECT_EQ(recorder.State().playback, c.after) << c.what;
  }
}

TEST_F(Model, ThePlayClockRunsThePositionOnWhilePlaying) {
  const char* position = "00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00";
  // Track 2 is 86 frames long: the clock stops at its last frame, 85.
  const std::string atTheEnd =
      ToHex(B("09 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 10 00 00 0D 00 00"
              "  00 0B 00 02 00 07 00 00 01 00 00 00 85"));
  // With the knob left at its default the position stands still, which lets the other tests
  // compare exact answers.
  Knobs knobs;
  knobs.playClock = true;
  recorder.SetKnobs(knobs);
  const std::string still = Send(position);
  EXPECT_EQ(Send(position), still) << "stopped, the position stands";
  Send("00 18 C3 FF 75 00 00 00");  // play
  // A frame is 11.6 ms: the position moves, and stays in the track, within a bounded wait.
  std::set<std::string> seen;
  // Playing starts at frame 43 and has 42 frames to go, about half a second; the 20 seconds only
  // leave room for a slow machine and keep a clock that stands still from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string now = Send(position);
  while (now != atTheEnd && std::chrono::steady_clock::now() < deadline) {
    seen.insert(now);
    now = Send(position);
  }
  EXPECT_EQ(now, atTheEnd);
  // Two different answers before the last one show that the position passed through the track and
  // did not jump to its end.
  EXPECT_GT(seen.size(), 1u) << "the position ran on through the track";
  EXPECT_EQ(Send(position), atTheEnd) << "and stands at its end";
  // The running position is worked out for the answers and not written into the state, which still
  // has frame 43.
  EXPECT_EQ(recorder.State().playback, (Playback{1, 43, kModePlaying})) << "the disc file keeps where playing began";
  Send("00 18 C5 FF 00 00 00 00");  // stop
  // Eleven characters are four bytes in hex with their spaces: the time, which stop has put back
  // to zero.
  EXPECT_EQ(Send(position).substr(Send(position).size() - 11), "00 00 00 00");
}

// The first byte decides what happens: 00 carries the command out, 01 asks for the present state,
// and 02 asks whether the command could be carried out and changes nothing, so each "would" row
// can stand directly before the real one. The power question's 7F comes back as 70 when on and 60
// in standby. The rows after the standby check need the recorder switched on again.
TEST_F(Model, PowerAndEject) {
  ExpectExchanges(recorder,
                  {
                      {"power state", "01 FF B2 7F", "0C FF B2 70"},
                      {"would switch off", "02 FF B2 60", "0C FF B2 60"},
                      {"switch off", "00 FF B2 60", "09 FF B2 60"},
                      {"power state off", "01 FF B2 7F", "0C FF B2 60"},
                      {"in standby the disc subunit rejects", "00 18 08 80 00 01 00", "0A 18 08 80 00 01 00"},
                      {"no such power state", "00 FF B2 42", "0A FF B2 42"},
                      {"switch on", "00 FF B2 70", "09 FF B2 70"},
                      {"would eject", "02 18 C1 FF 60 00", "0C 18 C1 FF 60 00"},
                      {"eject", "00 18 C1 FF 60 00", "09 18 C1 FF 60 00"},
                      {"nothing left to eject", "00 18 C1 FF 60 00", "0A 18 C1 FF 60 00"},
                      {"presence says no disc", "00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00",
                       "09 18 09 80 01 02 30 88 00 00 30 88 04 00 10 00 00 09 00 00  00 07 88 04 00 03 00 00 00"},
                      {"no disc, no track list", "00 18 08 10 10 01 01 00", "0A 18 08 10 10 01 01 00"},
                      {"no disc, no search", "00 18 50 FF 01 00 00 00 00 00 00", "0A 18 50 FF 01 00 00 00 00 00 00"},
                      {"would load the disc again", "02 18 C1 FF 70 00", "0C 18 C1 FF 70 00"},
                  });
  // Ejecting clears the loaded mark and sets the mode, but the tracks stay in the state, so that
  // loading can bring them back.
  EXPECT_FALSE(recorder.State().disc.loaded);
  EXPECT_EQ(recorder.State().playback.status, kModeNoDisc);
  EXPECT_EQ(recorder.State().disc.tracks.size(), 3u) << "the disc keeps its tracks out of the recorder";
  ExpectExchanges(recorder, {
                                {"load it again", "00 18 C1 FF 70 00", "09 18 C1 FF 70 00"},
                                {"nothing left to load", "00 18 C1 FF 70 00", "0A 18 C1 FF 70 00"},
                            });
  EXPECT_TRUE(recorder.State().disc.loaded);
  EXPECT_EQ(recorder.State().playback.status, kModeStopped);
  EXPECT_EQ(recorder.State().disc.tracks.size(), 3u) << "the same disc, back in";
}

// Recording answers with the new track's index in place of FF FF: the disc has three tracks, 0 to
// 2, so it is 00 03. A second start is refused until recording is stopped, and that stop has 01
// where the stop for playing has 00.
TEST_F(Model, RecordingSetUp) {
  ExpectExchanges(
      recorder,
      {
          {"would record", "02 18 C2 FF 00 00 01 00 FF FF", "0C 18 C2 FF 00 00 01 00 FF FF"},
          {"record: the answer names track index 3", "00 18 C2 FF 00 00 01 00 FF FF", "09 18 C2 FF 00 00 01 00 00 03"},
          {"already recording", "00 18 C2 FF 00 00 01 00 FF FF", "0A 18 C2 FF 00 00 01 00 FF FF"},
          {"stop recording", "00 18 C5 FF 00 00 01 00", "09 18 C5 FF 00 00 01 00"},
          {"rehearsal, two positions", "00 18 C7 FF 00 00 00 00 00 00 00 00 00 01 00 00 00 02 00 00 30 00",
           "09 18 C7 FF 00 00 00 00 00 00 00 00 00 01 00 00 00 02 00 00 30 00"},
          {"rehearsal beyond track 3", "00 18 C7 FF 00 00 00 00 00 00 01 00 00 01 00 00 00 02 01 02 03 00",
           "0A 18 C7 FF 00 00 00 00 00 00 01 00 00 01 00 00 00 02 01 02 03 00"},
          {"rehearsal, four positions",
           "00 18 C7 FF 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 01 00 00 00 00 00 00 02 00 00 10 "
           "00",
           "09 18 C7 FF 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 01 00 00 00 00 00 00 02 00 00 10 "
           "00"},
          {"source plug", "00 18 D1 FF 01 00 00 00 88 08 12 34 00", "09 18 D1 FF 01 00 00 00 88 08 12 34 00"},
          {"destination plug", "00 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 92 00 56 78",
           "09 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 92 00 56 78"},
          {"no such format", "00 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 91 00 00 00",
           "0A 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 91 00 00 00"},
          {"reserve", "00 FF 01 0F FF FF FF FF FF FF FF FF FF FF FF FF",
           "09 FF 01 0F FF FF FF FF FF FF FF FF FF FF FF FF"},
      });
  const RecorderState& s = recorder.State();
  // An assertion and not an expectation, because the lines below index the fourth track.
  ASSERT_EQ(s.disc.tracks.size(), 4u);
  EXPECT_EQ(s.disc.tracks[3].formatCode, kFormatFullRate);
  // The division drops the fraction: 180 * 44100 / 512 is 15503.9, so the track has 15503 frames.
  EXPECT_EQ(s.disc.tracks[3].frames, 180u * 44100 / 512) << "three minutes, as recordSeconds says";
  EXPECT_EQ(s.playback, (Playback{3, 0, kModeStopped}));
  // The mode comes from the destination plug row, with 92 and 56 78. The row after it, with 91,
  // was refused and must not have changed it.
  EXPECT_EQ(s.recordingMode, (RecordingMode{kFormatLongPlay132, 0, 0x5678}));
  EXPECT_EQ(recorder.ReservedPriority(), 0x0F);
}

// What is not known is answered with 08, not with the 0A of a command that is known but cannot be
// done now. A frame that ends before its opcode still gets three bytes back, with 00 filling the
// place of the opcode, so a caller can read that far in an answer.
TEST_F(Model, UnknownCommands) {
  ExpectExchanges(recorder,
                  {
                      {"unknown opcode", "00 18 77 00", "08 18 77 00"},
                      {"unknown subunit", "00 20 C3 FF 75 00 00 00", "08 20 C3 FF 75 00 00 00"},
                      {"NOTIFY", "03 18 C3 FF 75 00 00 00", "08 18 C3 FF 75 00 00 00"},
                      {"GENERAL INQUIRY of a known opcode", "04 18 C3 FF 75 00 00 00", "0C 18 C3 FF 75 00 00 00"},
                      {"a known opcode in an unknown form", "00 18 40 FF 07 00", "08 18 40 FF 07 00"},
                      {"a frame too short for an opcode", "00 18", "08 18 00"},
                  });
}

// Strict mode: reads of a closed descriptor are REJECTED, so the library's
// open-and-retry paths run for real.
TEST_F(Model, StrictModeRejectsReadsOfClosedDescriptors) {
  // Without strict the same reads work with nothing open, as the tests above do them.
  Knobs knobs;
  knobs.strict = true;
  recorder.SetKnobs(knobs);
  const char* count = "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00";
  const char* presence = "00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00";
  const char* identifier = "00 18 09 00 FF 00 00 00 00 00";
  // The first two characters are the answer's first byte, the response code; the rest is not of
  // interest here.
  EXPECT_EQ(Send(count).substr(0, 2), "0A");
  EXPECT_EQ(Send(presence).substr(0, 2), "0A");
  EXPECT_EQ(Send(identifier).substr(0, 2), "0A");
  EXPECT_EQ(Send("00 18 08 10 10 01 00 00"), "0A 18 08 10 10 01 00 00") << "closing what is not open";
  // Opens the three descriptors that the reads need, one for each: the track list, the status and
  // the identifier.
  Send("00 18 08 10 10 01 01 00");
  Send("00 18 08 80 00 01 00");
  Send("00 18 08 00 01 00");
  EXPECT_EQ(Send(count).substr(0, 2), "09");
  EXPECT_EQ(Send(presence).substr(0, 2), "09");
  EXPECT_EQ(Send(identifier).substr(0, 2), "09");
  EXPECT_EQ(Send("00 18 06 02 20 10 01 00 00 30 80 07 00 FF 00 00 00 00 00").substr(0, 2), "09")
      << "the track list is open, so its entries may be read";
  Send("00 18 08 10 10 01 00 00");
  // Closing the track list takes the right to read away again; having been open once is not
  // enough.
  EXPECT_EQ(Send(count).substr(0, 2), "0A");
}

// The frame 40 FF 00 00 deletes every track, so a command that is rejected but still carried out
// would show in the track count. For the first two faults the same harmless command is sent
// afterwards, to show that the fault has been used up.
TEST_F(Model, FaultsAreOneShot) {
  Knobs knobs;
  knobs.faults.rejectNext = true;
  recorder.SetKnobs(knobs);
  EXPECT_EQ(Send("00 18 40 FF 00 00"), "0A 18 40 FF 00 00");
  EXPECT_EQ(recorder.State().disc.tracks.size(), 3u) << "a rejected command is not carried out";
  EXPECT_EQ(Send("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");

  // The local copy still has rejectNext set; handing it to SetKnobs again without this reset would
  // arm that fault a second time.
  knobs = Knobs{};
  knobs.faults.wrongLengthNext = true;
  recorder.SetKnobs(knobs);
  // The wrong length is one extra 00 at the end; the response code and the bytes before it are the
  // usual ones.
  EXPECT_EQ(Send("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00 00");
  EXPECT_EQ(Send("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");

  knobs = Knobs{};
  // Counts transfers from here: the first works, the second fails, and the third works again.
  knobs.faults.failTransfer = 2;
  recorder.SetKnobs(knobs);
  EXPECT_FALSE(recorder.TakeTransferFault());
  EXPECT_TRUE(recorder.TakeTransferFault());
  EXPECT_FALSE(recorder.TakeTransferFault());

  knobs = Knobs{};
  // Not a one-shot fault: it holds for as long as the knob is set.
  knobs.unplugged = true;
  recorder.SetKnobs(knobs);
  for (int transfer = 0; transfer < 3; ++transfer) EXPECT_TRUE(recorder.TakeTransferFault()) << "gone for good";
}

TEST_F(Model, ASaveThatFailsUndoesTheCommand) {
  bool saveWorks = false;
  // The callback reads saveWorks by reference, so the test can let saving fail and work again on
  // the same recorder.
  Recorder saving(SmallState(), [&](const RecorderState&) { return saveWorks; });
  // A failed save looks to the host like any refused command: 0A and the frame as sent. The tracks
  // must still be there, or the recorder would show a disc that its file does not hold.
  EXPECT_EQ(ToHex(saving.Execute(B("00 18 40 FF 00 00"))), "0A 18 40 FF 00 00");
  EXPECT_EQ(saving.State().disc.tracks.size(), 3u);
  EXPECT_EQ(ToHex(saving.Execute(B("00 18 08 80 00 01 00"))), "09 18 08 80 00 01 00")
      << "what changes nothing needs no save";
  saveWorks = true;
  EXPECT_EQ(ToHex(saving.Execute(B("00 18 40 FF 00 00"))), "09 18 40 FF 00 00");
  EXPECT_TRUE(saving.State().disc.tracks.empty());
}

// What a recorder answers about its disc; the same for two recorders over
// the same state, whatever either did before.
std::string DiscAnswers(Recorder& recorder) {
  const char* reads[] = {
      "00 18 06 02 10 10 00 30 80 03 00 FF 00 00 00 00 00",                                   // capacity, used and free
      "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00",                                   // track count
      "00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00",  // play position
  };
  // One line for each read, so a failed comparison shows which of the answers differs.
  std::string answers;
  for (const char* read : reads) answers += ToHex(recorder.Execute(B(read))) + "\n";
  return answers;
}

// Every command that changes the state, each on the small disc after the
// steps that make it possible: when the save fails, the state and the open
// descriptors are what they were, and the recorder answers as one that never
// saw the command; when it works, the change is there, and the recorder
// answers as one made afresh over its new state.
TEST(ModelUndo, AFailedSaveTakesBackExactlyWhatTheCommandChanged) {
  struct Case {
    const char* what;
    // The steps put the recorder where the command is possible, such as a divided track before a
    // combine, a full tray before an eject or a list opened for a title write. Where they open
    // descriptors before power off or eject, those must still be open once the save has failed.
    std::vector<const char*> before;  // carried out and saved first
    const char* command;
  };
  const char* openHalfTitles = "00 18 08 10 18 02 03 00";
  const char* openDiscTitles = "00 18 08 10 18 01 03 00";
  // Divides the track with index 0 at 0:01:01 and 41 frames. It is a case of its own and also the
  // preparation for the combine case, which joins tracks 0 and 1 again.
  const char* divideTrack1 = "00 18 42 FF 00 00 20 10 01 00 00 00 00 01 01 41";
  const Case cases[] = {
      {"delete one track", {}, "00 18 40 FF 01 00 20 10 01 00 00"},
      {"delete every track", {}, "00 18 40 FF 00 00"},
      {"divide", {}, divideTrack1},
      {"combine", {divideTrack1}, "00 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 01"},
      {"move down", {}, "00 18 43 FF 00 00 20 10 01 00 00 20 10 01 00 02"},
      {"move up", {}, "00 18 43 FF 00 00 20 10 01 00 02 20 10 01 00 00"},
      {"record", {}, "00 18 C2 FF 00 00 01 00 FF FF"},
      {"search", {}, "00 18 50 FF 01 00 00 00 00 00 02"},
      {"play", {}, "00 18 C3 FF 75 00 00 00"},
      {"stop playing", {"00 18 C3 FF 75 00 00 00"}, "00 18 C5 FF 00 00 00 00"},
      {"stop recording", {"00 18 C2 FF 00 00 01 00 FF FF"}, "00 18 C5 FF 00 00 01 00"},
      {"power off", {openHalfTitles, "00 18 08 10 10 01 01 00"}, "00 FF B2 60"},
      {"power on", {"00 FF B2 60"}, "00 FF B2 70"},
      {"eject", {openHalfTitles, "00 18 08 80 00 01 00"}, "00 18 C1 FF 60 00"},
      {"load again", {"00 18 C1 FF 60 00"}, "00 18 C1 FF 70 00"},
      {"recording mode", {}, "00 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 92 00 00 00"},
      {"a track's title", {openHalfTitles}, "00 18 07 02 20 18 02 00 00 30 00 0A 00 50 00 00 02 00 00 00 03 58 59"},
      {"the disc's title", {openDiscTitles}, "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 00 00 00 5A"},
      {"a character code", {openDiscTitles}, "00 18 07 02 20 18 01 00 01 30 00 08 00 50 00 00 02 00 00 00 02 80 05"},
  };
  // The comparison sees only the descriptors listed here, so a new DescriptorId has to be added to
  // be covered.
  constexpr DescriptorId kDescriptors[] = {
      DescriptorId::kDiscBlocks,      DescriptorId::kTracks, DescriptorId::kDiscTitles, DescriptorId::kHalfWidthTitles,
      DescriptorId::kFullWidthTitles, DescriptorId::kStatus, DescriptorId::kIdentifier};
  // A closed descriptor gives an empty optional, so two equal vectors agree both on what is open
  // and on the mode it is open in.
  const auto openStates = [&](const Recorder& r) {
    std::vector<std::optional<OpenMode>> states;
    for (DescriptorId id : kDescriptors) states.push_back(r.OpenState(id));
    return states;
  };
  for (const Case& c : cases) {
    bool saveWorks = true;
    int saves = 0;
    // The comma counts the call first and then returns saveWorks, so refused saves are counted as
    // well.
    Recorder recorder(SmallState(), [&](const RecorderState&) { return ++saves, saveWorks; });
    for (const char* step : c.before) {
      // A failed step ends the test here. Otherwise the command could be refused for want of its
      // preparation, and the refusal below would be taken for that of the failed save.
      ASSERT_EQ(recorder.Execute(B(step))[0], 0x09) << c.what << ": " << step;
    }
    const RecorderState before = recorder.State();
    const auto openBefore = openStates(recorder);
    // Made from the state before the command, it has not seen the command at all, so its answers
    // are the measure for a complete undo.
    Recorder untouched(before);

    saveWorks = false;
    const int savesBefore = saves;
    const Bytes command = B(c.command);
    Bytes rejected = command;
    rejected[0] = 0x0A;
    EXPECT_EQ(ToHex(recorder.Execute(command)), ToHex(rejected)) << c.what;
    // Exactly one more call proves that the rejection came from the failed save and not from a
    // check before it, and that saving was not tried twice.
    EXPECT_EQ(saves, savesBefore + 1) << c.what << ": the change was offered for saving";
    EXPECT_TRUE(recorder.State() == before) << c.what << ": the state is back";
    EXPECT_EQ(openStates(recorder), openBefore) << c.what << ": the open descriptors are back";
    // The state being equal is not enough: totals that the recorder keeps beside it could still
    // count the undone command, and would show in the used and free time.
    EXPECT_EQ(DiscAnswers(recorder), DiscAnswers(untouched)) << c.what;

    saveWorks = true;
    // The same frame on the same recorder must now succeed, so the undo has also left the command
    // possible.
    const Bytes answer = recorder.Execute(command);
    EXPECT_EQ(answer[0], 0x09) << c.what << ": " << ToHex(answer);
    EXPECT_FALSE(recorder.State() == before) << c.what << ": the change is kept";
    // The new recorder has only the state to work from, so a total that the command failed to
    // bring up to date makes the two differ.
    Recorder afresh(recorder.State());
    EXPECT_EQ(DiscAnswers(recorder), DiscAnswers(afresh)) << c.what;
  }
}

}  // namespace
}  // namespace dervo::sim::test

namespace dervo::sim::test {
namespace {

// Whatever a host sends, the recorder answers with a response code and never
// reads past the frame: known command heads with random tails of every length.
TEST(ModelRobustness, AnyFrameGetsAnAnswer) {
  // Each head goes far enough into a command to reach the code that reads its operands, where a
  // frame cut short matters most.
  const Bytes heads[] = {B("00 18 06 02 20 18 01"),
                         B("00 18 07 02 20 18 02"),
                         B("00 18 06 01 10 10 00"),
                         B("00 18 09 80 01"),
                         B("00 18 09 00"),
                         B("00 18 08 10"),
                         B("00 18 50 FF"),
                         B("00 18 40 FF"),
                         B("00 18 42 FF 00 00 20 10 01"),
                         B("00 18 C7 FF"),
                         B("00 18 D1 FF 01 00 01"),
                         B("01 FF B2"),
                         B("02 18 C2 FF"),
                         B("00 FF 01")};
  RecorderState state = SmallState();
  // With 700 text bytes a whole title does not fit into one answer, so the reads also come up
  // against the limit of 512 bytes.
  state.disc.halfTitle.assign(700, 0x41);
  Recorder recorder(state);
  Knobs knobs;
  // Accepted title writes of more than 7 bytes then go through the path that takes only a piece.
  knobs.writeChunk = 7;
  recorder.SetKnobs(knobs);
  // Both title lists start out open for writing; without that the title writes among the random
  // frames would be refused before they edit anything.
  recorder.Execute(B("00 18 08 10 18 01 03 00"));
  recorder.Execute(B("00 18 08 10 18 02 03 00"));
  // A fixed seed gives the same frames in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps by definition, as this generator needs. The byte is taken from bits
  // 16 to 23 because the low bits of such a generator repeat after a short period.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
  // The heads take turns, so each of the 14 gets about 1428 frames. The recorder is not reset
  // between rounds: later frames meet whatever disc the earlier edits have left.
  for (int round = 0; round < 20000; ++round) {
    Bytes frame = heads[round % std::size(heads)];
    const size_t tail = next() % 40;
    // About a quarter of the bytes are FF, and the others lie between 0 and 7. Small values often
    // hit real tracks, modes and lengths, so more frames get past the first checks than with
    // evenly spread bytes. A tail of length 0 sends the head alone.
    for (size_t i = 0; i < tail; ++i) frame.push_back(next() % 4 == 0 ? 0xFF : next() % 8);
    const Bytes answer = recorder.Execute(frame);
    // Must stop the test when it fails, as the first byte of the answer is read below.
    ASSERT_GE(answer.size(), 3u) << ToHex(frame);
    ASSERT_LE(answer.size(), 512u) << ToHex(frame);
    const uint8_t code = answer[0];
    ASSERT_TRUE(code == 0x08 || code == 0x09 || code == 0x0A || code == 0x0C) << ToHex(frame);
  }
  Recorder afresh(recorder.State());
  EXPECT_EQ(DiscAnswers(recorder), DiscAnswers(afresh)) << "the disc's totals, kept through every edit";
}

}  // namespace
}  // namespace dervo::sim::test
