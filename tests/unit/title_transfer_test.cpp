// SPDX-License-Identifier: MIT
// The two title sequences on their own: a text read in pieces and a text
// replaced in pieces, and what they do with answers that do not add up.
#include "titles/title_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "codec/title_codec.h"
#include "test_util.h"
#include "title_frames.h"

namespace dervo::test {
namespace {

constexpr uint16_t kList = 0x1801;
// The half-width disc title, entry 0 of the list.
const TitleEntry kTitle{TitleWidth::kHalf, kList, 0, std::nullopt};

using TitleText = PipeTest;

bool Write(const std::vector<uint8_t>& title, uint16_t oldLength, std::optional<uint32_t> answerEntry = {}) {
  const std::string text = AsString(title);
  TitleEntry where = kTitle;
  where.answerEntry = answerEntry;
  return WriteTitleText(kHandle, where, text.c_str(), oldLength, 0, 1, kDiscTitleLimit);
}

TEST_F(TitleText, ReadReportsPrefixAndTheAnnouncedLength) {
  TitleInOneAnswer(pipe, kList, 0, "4C 50 3A 41 42");
  char dest[kTitleHostBufferSize];
  uint32_t prefixed = 0;
  uint16_t length = 0;
  ASSERT_TRUE(ReadTitleText(kHandle, kTitle, dest, &prefixed, &length));
  EXPECT_STREQ(dest, "AB");
  EXPECT_EQ(prefixed, 1u);
  EXPECT_EQ(length, 5u);
}

TEST_F(TitleText, ReadFailsOnAnswersThatDoNotAddUp) {
  const std::vector<uint8_t> four = Text(4);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> exchanges;
  } cases[] = {
      {"a first answer shorter than the header",
       {{ReadText(kList, 0, 0, 0), ReadTextAnswer(kList, 0, 0, Bytes("00 00 00 00 00"))}}},
      {"a text length below the text already sent",
       {{ReadText(kList, 0, 0, 0), ReadTextAnswer(kList, 0, 0, TextBlock(3, four))}}},
      {"a follow-up answer without data",
       {{ReadText(kList, 0, 0, 0), ReadTextAnswer(kList, 0, 0, TextBlock(10, four))},
        {ReadText(kList, 0, 6, 10), ReadTextAnswer(kList, 0, 10, {})}}},
      {"a follow-up answer carrying more than was asked",
       {{ReadText(kList, 0, 0, 0), ReadTextAnswer(kList, 0, 0, TextBlock(10, four))},
        {ReadText(kList, 0, 6, 10), ReadTextAnswer(kList, 0, 10, Text(7))}}},
      {"a follow-up answer longer than it announces",
       {{ReadText(kList, 0, 0, 0), ReadTextAnswer(kList, 0, 0, TextBlock(10, four))},
        {ReadText(kList, 0, 6, 10),
         Frame("09 18 06 02 20 1801 0000 30 00 0A 00 10 00 0006 000A") + " " + Hex(Text(7))}}},
  };
  for (const Case& c : cases) {
    for (const auto& [request, answer] : c.exchanges) pipe.Command(request, answer);
    char dest[kTitleHostBufferSize];
    std::memset(dest, 0x55, sizeof dest);
    EXPECT_FALSE(ReadTitleText(kHandle, kTitle, dest)) << c.what;
    EXPECT_EQ(dest[0], 0x55) << c.what << ": nothing is written on failure";
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << c.what;
    pipe.Verify();
  }
}

// A follow-up answer that carries less than a quarter of what one answer can
// (123 of 493 bytes) while more is left is no progress: the read stops there.
// All that is left is always enough.
TEST_F(TitleText, ReadPiecesFarSmallerThanAnAnswerHoldsFailAtOnce) {
  const std::vector<uint8_t> text = Text(487 + 128);
  const auto part = [&](size_t from, size_t n) {
    return std::vector<uint8_t>(text.begin() + from, text.begin() + from + n);
  };
  struct Case {
    const char* what;
    std::vector<size_t> pieces;  // after the first answer's 487 bytes
    bool read;
  } cases[] = {
      {"a quarter of an answer, then all that is left", {123, 5}, true},
      {"one byte", {1}, false},
      {"one byte short of a quarter", {122}, false},
      {"less than all that is left, when that is little", {123, 4}, false},
  };
  for (const Case& c : cases) {
    pipe.Command(ReadText(kList, 0, 0, 0),
                 ReadTextAnswer(kList, 0, 0, TextBlock(static_cast<uint16_t>(text.size()), part(0, 487))));
    size_t received = 487;
    for (const size_t n : c.pieces) {
      const auto address = static_cast<uint16_t>(received + 6);
      pipe.Command(ReadText(kList, 0, static_cast<uint16_t>(text.size() - received), address),
                   ReadTextAnswer(kList, 0, address, part(received, n)));
      received += n;
    }
    char dest[kTitleHostBufferSize];
    std::memset(dest, 0x55, sizeof dest);
    EXPECT_EQ(ReadTitleText(kHandle, kTitle, dest), c.read) << c.what;
    if (c.read) {
      EXPECT_EQ(dest, AsString(text)) << c.what;
    } else {
      EXPECT_EQ(dest[0], 0x55) << c.what << ": nothing is written on failure";
    }
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << c.what;
    pipe.Verify();
  }
}

// The same for a write: an answer that took less than an eighth of a piece
// (32 of 256 bytes) while more of it was left stops the write; the rest of a
// piece, however little, is always enough.
TEST_F(TitleText, WritePiecesFarSmallerThanThePieceFailAtOnce) {
  const std::vector<uint8_t> title = Text(300);
  const std::vector<uint16_t> eighths(8, 32);
  const auto endingIn = [](std::vector<uint16_t> pieces, uint16_t last) {
    pieces.back() = last;
    return pieces;
  };
  const auto then = [](std::vector<uint16_t> pieces, uint16_t next) {
    pieces.push_back(next);
    return pieces;
  };
  struct Case {
    const char* what;
    std::vector<uint16_t> taken;  // what the recorder takes, command by command
    bool written;
  } cases[] = {
      {"an eighth of a piece at a time, then the rest", then(eighths, 44), true},
      {"one byte", {1}, false},
      {"one byte short of an eighth", {31}, false},
      {"less than the rest of the piece, when that is little", endingIn(eighths, 31), false},
  };
  for (const Case& c : cases) {
    size_t start = 0, size = 256;
    for (const uint16_t taken : c.taken) {
      const std::vector<uint8_t> data(title.begin() + start, title.begin() + start + size);
      const uint8_t subfunction = taken < size ? 0x51 : 0x50;
      pipe.Command(WriteText(kList, 0, static_cast<uint16_t>(start), 0, data),
                   WriteTextAnswer(kList, 0, subfunction, taken, static_cast<uint16_t>(start), 0));
      start += taken;
      size -= taken;
      if (size == 0) size = std::min<size_t>(title.size() - start, 256);
    }
    EXPECT_EQ(Write(title, 0), c.written) << c.what;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << c.what;
    pipe.Verify();
  }
}

TEST_F(TitleText, EmptyOverEmptySendsNothing) {
  EXPECT_TRUE(Write({}, 0));
  EXPECT_TRUE(pipe.Calls().empty());
}

TEST_F(TitleText, EmptyOverTenBytesReplacesThem) {
  pipe.Command(WriteText(kList, 0, 0, 10, {}), WriteTextAnswer(kList, 0, 0x50, 0, 0, 10));
  EXPECT_TRUE(Write({}, 10));
}

// 600 bytes over 20: pieces of 256, 256 and 88; the first replaces the old
// text, the later ones carry what the recorder says is left of it.
TEST_F(TitleText, PiecesCarryTheOldBytesStillLeft) {
  const std::vector<uint8_t> title = Text(600);
  auto piece = [&](size_t from, size_t size) {
    return std::vector<uint8_t>(title.begin() + from, title.begin() + from + size);
  };
  struct Case {
    uint16_t replaced1, original2, replaced2, original3;
  } cases[] = {
      {20, 0, 0, 0},
      {15, 5, 5, 0},
      {30, 0, 0, 0},  // more replaced than was left: nothing left, no wrap
      {0, 20, 25, 0},
  };
  for (const Case& c : cases) {
    pipe.Command(WriteText(kList, 0, 0, 20, piece(0, 256)), WriteTextAnswer(kList, 0, 0x50, 256, 0, c.replaced1));
    pipe.Command(WriteText(kList, 0, 256, c.original2, piece(256, 256)),
                 WriteTextAnswer(kList, 0, 0x50, 256, 256, c.replaced2));
    pipe.Command(WriteText(kList, 0, 512, c.original3, piece(512, 88)), WriteTextAnswer(kList, 0, 0x50, 88, 512, 0));
    EXPECT_TRUE(Write(title, 20)) << c.replaced1;
    pipe.Verify();
  }
}

TEST_F(TitleText, AnswerAskingForMoreContinuesThePiece) {
  const std::vector<uint8_t> title = Text(300);
  auto piece = [&](size_t from, size_t size) {
    return std::vector<uint8_t>(title.begin() + from, title.begin() + from + size);
  };
  pipe.Command(WriteText(kList, 0, 0, 20, piece(0, 256)), WriteTextAnswer(kList, 0, 0x51, 100, 0, 20));
  pipe.Command(WriteText(kList, 0, 100, 0, piece(100, 156)), WriteTextAnswer(kList, 0, 0x51, 56, 100, 0));
  pipe.Command(WriteText(kList, 0, 156, 0, piece(156, 100)), WriteTextAnswer(kList, 0, 0x50, 100, 156, 0));
  pipe.Command(WriteText(kList, 0, 256, 0, piece(256, 44)), WriteTextAnswer(kList, 0, 0x50, 44, 256, 0));
  EXPECT_TRUE(Write(title, 20));
}

TEST_F(TitleText, WriteFailsOnAnswersThatDoNotAddUp) {
  const std::vector<uint8_t> title = Text(10);
  const std::string request = WriteText(kList, 0, 0, 4, title);
  struct Case {
    const char* what;
    std::string answer;
  } cases[] = {
      {"more taken than was sent", WriteTextAnswer(kList, 0, 0x50, 11, 0, 4)},
      {"more asked for after taking nothing", WriteTextAnswer(kList, 0, 0x51, 0, 0, 4)},
      {"less taken than was sent, the rest not asked for", WriteTextAnswer(kList, 0, 0x50, 9, 0, 4)},
      {"an answer of the wrong length", WriteTextAnswer(kList, 0, 0x50, 10, 0, 4) + " 00"},
  };
  for (const Case& c : cases) {
    pipe.Command(request, c.answer);
    EXPECT_FALSE(Write(title, 4)) << c.what;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << c.what;
    pipe.Verify();
  }
}

TEST_F(TitleText, EntryIsCheckedOnlyWhenAsked) {
  const std::vector<uint8_t> title = Text(3);
  pipe.Command(WriteText(kList, 0, 0, 0, title), WriteTextAnswer(kList, 5, 0x50, 3, 0, 0));
  EXPECT_TRUE(Write(title, 0));
  pipe.Command(WriteText(kList, 0, 0, 0, title), WriteTextAnswer(kList, 5, 0x50, 3, 0, 0));
  EXPECT_FALSE(Write(title, 0, 0u));
  pipe.Command(WriteText(kList, 0, 0, 0, title), WriteTextAnswer(kList, 0, 0x50, 3, 0, 0));
  EXPECT_TRUE(Write(title, 0, 0u));
}

TEST_F(TitleText, RejectedPieceStopsTheWrite) {
  const std::vector<uint8_t> title = Text(300);
  pipe.Command(WriteText(kList, 0, 0, 0, std::vector<uint8_t>(title.begin(), title.begin() + 256)),
               WriteTextAnswer(kList, 0, 0x50, 256, 0, 0));
  pipe.Command(WriteText(kList, 0, 256, 0, std::vector<uint8_t>(title.begin() + 256, title.end())),
               "0A 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 2C 01 00 00 00");
  EXPECT_FALSE(Write(title, 0));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
}

}  // namespace
}  // namespace dervo::test
