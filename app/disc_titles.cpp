// SPDX-License-Identifier: MIT
#include "app/disc_titles.h"

#include <cstring>
#include <vector>

#include "DervoAPI.h"
#include "app/failure.h"
#include "app/utf8.h"

namespace dervo::app {
namespace {

// Reads and writes titles through the library, which takes the width as a flag: 1 for half-width,
// 0 for full-width. A write first goes through Place, which picks the width or widths, applies the
// kana rule and encodes the text; WriteTitles sends nothing if that leaves a problem, and
// otherwise writes and reads back. SetDiscTitle and RenameTrack differ in the library calls and
// limits they hand to WriteTitles. The Check functions stop after Place, so they answer by the
// same rules as a real write.
uint32_t HalfWidthFlag(TitleWidth width) { return width == TitleWidth::kFull ? 0 : 1; }

constexpr const char* kDiscTitleWhat = "disc title";

std::string FromBuffer(const char (&buffer)[DERVO_TITLE_BUFFER_SIZE], TitleWidth width) {
  // The text ends at the first NUL or at the end of the buffer, so a title that fills it is not
  // read past. Conversion to UTF-8 comes first because FullWidthForm works on that text.
  const std::string text = HostToUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
  return width == TitleWidth::kFull ? FullWidthForm(text) : text;
}

// The title of one width or of both, and the limits of each.
struct TitleTarget {
  std::string what;  // "disc title", "title of track 3"
  size_t halfLimit;
  size_t fullLimit;
  size_t Limit(TitleWidth width) const { return width == TitleWidth::kFull ? fullLimit : halfLimit; }
};

// The rules a title of `width` is written under when the caller names the
// width: kana let into a half-width one when asked for or, with `both`, as
// the text needs.
TitleRules NamedRules(std::string_view title, TitleWidth width, const TitleChange& change, const TitleTarget& target) {
  // The kana flag stays false for a full-width title, even when the caller asks for it.
  const bool kana = width == TitleWidth::kHalf && (change.kana || (change.both && HasHalfWidthKana(title)));
  return {width, kana, target.Limit(width)};
}

// The titles a change writes (one, or the half-width then the full-width one)
// with their code page 932 forms; when the recorder cannot hold one,
// `problem` says so in the words a refusal uses and `titles` stops there.
struct Placement {
  std::vector<PlacedTitle> titles;
  std::string problem;
};

Placement Place(std::string_view title, const TitleChange& change, const TitleTarget& target) {
  Placement placement;
  std::vector<TitleWidth> widths;
  // `both` is tested first, so a width set beside it has no effect. With neither, `widths` stays
  // empty, the loop below does nothing and PlaceTitle's choice is the one entry. On each path
  // `titles` gets at least one entry, which Check and WriteTitles rely on when they call front().
  if (change.both) {
    widths = {TitleWidth::kHalf, TitleWidth::kFull};
  } else if (change.width) {
    widths = {*change.width};
  } else {
    placement.titles.push_back(PlaceTitle(title, target.halfLimit, target.fullLimit));
  }
  for (const TitleWidth width : widths) {
    const TitleRules rules = NamedRules(title, width, change, target);
    placement.titles.push_back({rules, EncodeTitle(title, rules)});
  }
  for (const PlacedTitle& placed : placement.titles) {
    if (placed.encoded.problem.empty()) continue;
    // The width is named in the refusal only if the caller chose it; otherwise the text reads
    // "cannot set the disc title: ...".
    const std::string which =
        change.width || change.both ? std::string("the ") + WidthAdjective(placed.rules.width) + " " : "the ";
    placement.problem = "cannot set " + which + target.what + ": " + placed.encoded.problem;
    break;
  }
  return placement;
}

TitleCheck Check(std::string_view title, const TitleChange& change, const TitleTarget& target) {
  const Placement placement = Place(title, change, target);
  // For a write of both, the front entry is the half-width title, so its width and kana flag are
  // the ones reported.
  const TitleRules& rules = placement.titles.front().rules;
  return {placement.problem, rules.width, rules.kana};
}

// The disc title has one limit for both widths, while a track title has a separate one for each.
TitleTarget DiscTarget() { return {kDiscTitleWhat, kDiscTitleBytes, kDiscTitleBytes}; }
TitleTarget TrackTarget(uint32_t track) {
  return {"title of " + TrackName(track), kHalfTrackTitleBytes, kFullTrackTitleBytes};
}

// What reading one title back gave: the title, or why it failed.
template <typename Read>
std::string ReadBack(const std::string& given, std::string& problem, Read&& read) {
  try {
    return read();
  } catch (const Failure& failure) {
    // `problem` is touched only on failure, so a reason noted by an earlier read outlives a later
    // good one. Exceptions other than Failure pass through.
    problem = failure.what();
    return given;
  }
}

// Writes the titles of a change with `write` (rules, code page 932 form) and
// reads them back with `read` (width); nothing is sent when one of them
// cannot be held. After a write of one, the other width is read too.
template <typename Write, typename Read>
TitleSet WriteTitles(std::string_view title, const TitleChange& change, const TitleTarget& target, Write&& write,
                     Read&& read) {
  const Placement placement = Place(title, change, target);
  // This has to come before the first write: with `both`, a text that one of the two titles cannot
  // hold must leave the other unchanged as well.
  if (!placement.problem.empty()) throw Failure(placement.problem, FailureKind::kUsage);
  const PlacedTitle& first = placement.titles.front();
  TitleSet set;
  set.width = first.rules.width;
  set.kana = first.rules.kana;
  set.given = ComposedTitle(title);
  write(first.rules, first.encoded.host);
  // The title is already set by now, so a failed read is kept in readProblem and not thrown.
  set.stored = ReadBack(set.given, set.readProblem, [&] { return read(set.width); });
  if (change.both) {
    const PlacedTitle& second = placement.titles.back();
    try {
      write(second.rules, second.encoded.host);
    } catch (const Failure& failure) {
      // The half-width title has already been changed and is not put back, so the error says what
      // it now holds. Kind and library code are passed on, so callers can treat it like the
      // original failure.
      throw Failure(
          std::string(failure.what()) + " (the half-width " + target.what + " is set to \"" + set.stored + "\")",
          failure.kind(), failure.libraryCode());
    }
    set.both = true;
    // The fallback is the full-width form of the given text, since a good read would return it in
    // that form too.
    set.fullStored = ReadBack(FullWidthForm(set.given), set.readProblem, [&] { return read(TitleWidth::kFull); });
    return set;
  }
  OtherTitle other;
  other.width = OtherWidth(set.width);
  std::string readProblem;
  // This reason stays in a local variable: failing to read the title that was not written must not
  // look like a problem with the one that was. `other` is then left out.
  other.title = ReadBack("", readProblem, [&] { return read(other.width); });
  if (readProblem.empty() && !SameTitleText(other.title, set.stored)) {
    // Passing `both` as true lets kana in if the text needs it, so canSet tells whether the other
    // title could hold the text under the most lenient rule.
    const TitleRules rules = NamedRules(set.given, other.width, {other.width, false, true}, target);
    other.canSet = EncodeTitle(set.given, rules).problem.empty();
    // The kana flag has a meaning only for a title that can be set, so it is cleared otherwise.
    other.kana = other.canSet && rules.kana;
    set.other = other;
  }
  return set;
}

}  // namespace

std::string DescribeTitleSet(const TitleSet& set) {
  std::string words = std::string(WidthAdjective(set.width)) + " title";
  // This comes before the test of Changed(), which is false after a failed read and would hide the
  // problem.
  if (!set.readProblem.empty()) return words + "; reading it back failed: " + set.readProblem;
  if (!set.Changed()) return words;
  if (set.width == TitleWidth::kHalf) return words + ", as the recorder keeps it";
  // The full-width title holds double-byte codes only.
  bool ascii = false, kana = false;
  for (size_t pos = 0; pos < set.given.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(set.given, pos, c);
    // A length of 0 means the text cannot be decoded here; going on would loop forever, as `pos`
    // would not move.
    if (length == 0) break;
    ascii = ascii || (c >= 0x20 && c <= 0x7E);
    kana = kana || (c >= 0xFF61 && c <= 0xFF9F);
    pos += length;
  }
  // "Best 2" sets `ascii` alone and gives "ASCII". That word is also the fallback when neither
  // kind was found.
  const std::string which = ascii && kana ? "ASCII and half-width katakana" : kana ? "half-width katakana" : "ASCII";
  return words + ", which keeps " + which + " in full-width forms";
}

std::string ReadDiscTitle(const Recorder& recorder, TitleWidth width) {
  char buffer[DERVO_TITLE_BUFFER_SIZE] = {};
  recorder.Check(DervoGetDiscName(recorder.handle(), buffer, HalfWidthFlag(width)),
                 std::string("read the ") + WidthAdjective(width) + " disc title");
  return FromBuffer(buffer, width);
}

std::string ReadTrackTitle(const Recorder& recorder, uint32_t track, TitleWidth width) {
  char buffer[DERVO_TITLE_BUFFER_SIZE] = {};
  recorder.Check(DervoGetMusicTitle(recorder.handle(), track, buffer, HalfWidthFlag(width)),
                 std::string("read the ") + WidthAdjective(width) + " title of " + TrackName(track));
  return FromBuffer(buffer, width);
}

TitleSet SetDiscTitle(const Recorder& recorder, std::string_view title, const TitleChange& change) {
  // The two lambdas are all that ties WriteTitles to the disc title. They capture by reference,
  // which holds because WriteTitles calls them before it returns.
  return WriteTitles(
      title, change, DiscTarget(),
      [&](const TitleRules& rules, const std::string& host) {
        recorder.CheckChange(
            DervoSetDiscName(recorder.handle(), host.c_str(), HalfWidthFlag(rules.width), rules.kana ? 1 : 0),
            std::string("set the ") + WidthAdjective(rules.width) + " disc title");
      },
      [&](TitleWidth width) { return ReadDiscTitle(recorder, width); });
}

TitleSet RenameTrack(const Recorder& recorder, uint32_t track, std::string_view title, const TitleChange& change) {
  return WriteTitles(
      title, change, TrackTarget(track),
      [&](const TitleRules& rules, const std::string& host) {
        recorder.CheckChange(DervoChangeMusicTitle(recorder.handle(), track, host.c_str(), HalfWidthFlag(rules.width),
                                                   rules.kana ? 1 : 0),
                             std::string("set the ") + WidthAdjective(rules.width) + " title of " + TrackName(track),
                             {.track = track});
      },
      [&](TitleWidth width) { return ReadTrackTitle(recorder, track, width); });
}

Json TitleSetJson(const TitleSet& set) {
  Json json = Json::Object();
  // A write of both never looks for a differing other title, so "other" is null here and the
  // full-width text has a key of its own.
  if (set.both) {
    json.Set("width", WordOf(kWidthChoiceWords, WidthChoice::kBoth))
        .Set("title", set.stored)
        .Set("fullWidthTitle", set.fullStored)
        .Set("other", Json());
    return json;
  }
  json.Set("width", WidthWord(set.width)).Set("title", set.stored);
  // Null covers two cases: the titles agree, or the other one could not be read.
  if (!set.other) {
    json.Set("other", Json());
    return json;
  }
  Json other = Json::Object();
  other.Set("width", WidthWord(set.other->width))
      .Set("title", set.other->title)
      .Set("canSet", set.other->canSet)
      .Set("kana", set.other->kana);
  json.Set("other", std::move(other));
  return json;
}

TitleCheck CheckDiscTitle(std::string_view title, const TitleChange& change) {
  return Check(title, change, DiscTarget());
}

TitleCheck CheckTrackTitle(uint32_t track, std::string_view title, const TitleChange& change) {
  return Check(title, change, TrackTarget(track));
}

namespace {
std::string CharacterCodeWhat(TitleWidth width) {
  return std::string("character code of the ") + WidthAdjective(width) + " disc title";
}
}  // namespace

uint8_t ReadCharacterCode(const Recorder& recorder, TitleWidth width) {
  uint8_t code = 0;
  // The call returns zero on failure. Read and write take their wording from CharacterCodeWhat, so
  // their errors name the entry alike.
  recorder.Check(DervoGetCharacterCode(recorder.handle(), &code, HalfWidthFlag(width)) != 0,
                 "read the " + CharacterCodeWhat(width));
  return code;
}

void SetCharacterCode(const Recorder& recorder, TitleWidth width, uint8_t code) {
  recorder.CheckChange(DervoPutCharacterCode(recorder.handle(), code, HalfWidthFlag(width)) != 0,
                       "set the " + CharacterCodeWhat(width));
}

}  // namespace dervo::app
