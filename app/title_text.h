/* SPDX-License-Identifier: MIT */
// Titles between the command line's UTF-8 and the library's code page 932
// (Windows-31J: Shift-JIS with the NEC and IBM extensions; iconv's CP932),
// and the check that a title survives the recorder's own title conversion
// unchanged in meaning before anything is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/words.h"
#include "codec/title_codec.h"

namespace dervo::app {

// The codec's one title width.
using TitleWidth = dervo::TitleWidth;

// "half-width" or "full-width": the width as a sentence puts it before "title".
const char* WidthAdjective(TitleWidth width);
// The width as JSON documents and requests name it: "half" or "full".
inline constexpr EnumWord<TitleWidth> kWidthWords[] = {{TitleWidth::kHalf, "half"}, {TitleWidth::kFull, "full"}};
inline const char* WidthWord(TitleWidth width) { return WordOf(kWidthWords, width); }

// Which title a title goes to: the one its text decides (kAuto, as a rename
// without a width decides), the half-width or the full-width one, or both.
enum class WidthChoice { kAuto, kHalf, kFull, kBoth };
inline constexpr EnumWord<WidthChoice> kWidthChoiceWords[] = {{WidthChoice::kAuto, "auto"},
                                                              {WidthChoice::kHalf, "half"},
                                                              {WidthChoice::kFull, "full"},
                                                              {WidthChoice::kBoth, "both"}};
// The other of the two widths.
TitleWidth OtherWidth(TitleWidth width);

// What a title may hold: its width, whether half-width katakana are let in
// (the library's kanaMode 1), and how many bytes the recorder keeps of it.
struct TitleRules {
  TitleWidth width = TitleWidth::kHalf;
  bool kana = false;
  size_t maxBytes = 0;
};

// The largest titles the library writes whole, from the codec's limits: 1792
// bytes for the disc title in either width; 1786 for a full-width track title,
// and for a half-width one 1785 with the "LP:" the recorder may keep in front,
// so 1782 of the caller's.
inline constexpr size_t kDiscTitleBytes = TitleBytesMax(TitleWidth::kHalf, kDiscTitleLimit);
static_assert(kDiscTitleBytes == TitleBytesMax(TitleWidth::kFull, kDiscTitleLimit));
inline constexpr size_t kHalfTrackTitleBytes = TitleBytesMax(TitleWidth::kHalf, kTrackTitleLimit) - kLongPlayPrefixSize;
inline constexpr size_t kFullTrackTitleBytes = TitleBytesMax(TitleWidth::kFull, kTrackTitleLimit);

struct EncodedTitle {
  std::string host;       // code page 932, when `problem` is empty
  std::string problem;    // why the title cannot be stored, as a sentence
  std::string character;  // the UTF-8 character the problem is about, if it is about one
  bool tooLong = false;   // the characters would do; there are too many
};

// The code page 932 form of a UTF-8 title, or the reason it cannot be stored as
// given under `rules`: a character without a code page 932 form, one the recorder
// would turn into a space, or a title longer than the recorder keeps. The
// title is taken in its composed form (ComposedTitle); bound for the
// full-width title, "~" and the backslash go as "～" and "＼", which look as typed.
EncodedTitle EncodeTitle(std::string_view utf8, const TitleRules& rules);

// `utf8` in Unicode's composed form (NFC): "か" followed by the combining
// voiced sound mark, as some systems write it, becomes "が". Text that is no
// UTF-8 comes back as it is, for EncodeTitle to refuse.
std::string ComposedTitle(std::string_view utf8);

// A title of the full-width list as the recorder shows it. The library gives
// the recorder's own codes for ASCII and katakana back as single bytes
// ("ﾓーﾆﾝｸﾞ", "Mix 2"); this is the full-width form a write of the title stores
// ("モーニング", voiced marks joined, "Ｍｉｘ　２"). Other characters stay.
std::string FullWidthForm(std::string_view utf8);

// Whether two titles read as the same text, whatever the width they were
// written for: "Mix 2" and "Ｍｉｘ　２", "ﾓｰﾆﾝｸﾞ" and "モーニング". They are
// compared as Unicode's compatibility form (NFKC) of their full-width forms.
bool SameTitleText(std::string_view a, std::string_view b);

// Whether the title holds half-width katakana (U+FF61 to U+FF9F), which a
// half-width title holds only with kanaMode.
bool HasHalfWidthKana(std::string_view utf8);

// Where a title goes when the caller names no width: the half-width title
// when it holds the title as given (half-width katakana let in when the title
// has them), else the full-width title. `rules` is the choice and `encoded`
// its code page 932 form, or, when neither title can hold the text, the reason
// of the one it needs (the half-width one's when only the length is wrong).
struct PlacedTitle {
  TitleRules rules;
  EncodedTitle encoded;
};
PlacedTitle PlaceTitle(std::string_view utf8, size_t halfMaxBytes, size_t fullMaxBytes);

// What the recorder gives back for a title written as `host` (EncodeTitle's
// form) under `rules`, in UTF-8, as a read shows it: a full-width title keeps
// ASCII and half-width katakana in their full-width forms ("Ｍｉｘ　２"), a
// half-width one with kana lets "ｰ" become "-". The library's own title codec
// decides.
std::string StoredTitle(const std::string& host, const TitleRules& rules);

// Whether code page 932 holds `c` as a double-byte (full-width) character.
// Of those, the ones Unicode gives an ambiguous width (★ ♪ ① Ⅱ Greek,
// Cyrillic, box drawing) take two columns on a terminal set for East Asian
// text and one elsewhere.
bool IsDoubleByteInCodePage932(char32_t c);

// UTF-8 of code page 932 text from the library; bytes that are no character
// of the code page become U+FFFD.
std::string HostToUtf8(std::string_view host);

}  // namespace dervo::app
