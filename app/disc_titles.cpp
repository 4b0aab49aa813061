#include "app/disc_titles.h"

#include <cstring>

#include "DervoAPI.h"
#include "app/failure.h"
#include "app/utf8.h"

namespace dervo::app {
namespace {

uint32_t HalfWidthFlag(TitleWidth width) { return width == TitleWidth::kFull ? 0 : 1; }

constexpr const char* kDiscTitleWhat = "disc title";

std::string FromBuffer(const char (&buffer)[DERVO_TITLE_BUFFER_SIZE]) {
  return HostToUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

// The title's place and its Shift-JIS form; when the recorder cannot hold it,
// `encoded.problem` says so in the words a refusal uses.
PlacedTitle Place(std::string_view title, const TitleChange& change, const std::string& what, size_t halfLimit,
                  size_t fullLimit) {
  PlacedTitle placed;
  if (change.width) {
    const bool full = *change.width == TitleWidth::kFull;
    placed.rules = {*change.width, change.kana, full ? fullLimit : halfLimit};
    placed.encoded = EncodeTitle(title, placed.rules);
  } else {
    placed = PlaceTitle(title, halfLimit, fullLimit);
  }
  if (!placed.encoded.problem.empty()) {
    const std::string which = change.width ? std::string("the ") + WidthName(*change.width) + " " : "the ";
    placed.encoded.problem = "cannot set " + which + what + ": " + placed.encoded.problem;
  }
  return placed;
}

// As Place, or a usage failure saying why; nothing has been sent at that point.
PlacedTitle PlaceOrFail(std::string_view title, const TitleChange& change, const std::string& what, size_t halfLimit,
                        size_t fullLimit) {
  PlacedTitle placed = Place(title, change, what, halfLimit, fullLimit);
  if (!placed.encoded.problem.empty()) throw Failure(placed.encoded.problem, kExitUsage);
  return placed;
}

std::string TrackTitleWhat(uint32_t track) { return "title of " + TrackName(track); }

// What a write has done, with the title as `readBack` gives it now.
template <typename ReadBack>
TitleSet Written(std::string_view title, const TitleRules& rules, ReadBack&& readBack) {
  TitleSet set{rules.width, rules.kana, std::string(title), std::string(title), ""};
  try {
    set.stored = readBack();
  } catch (const Failure& failure) {
    set.readProblem = failure.what();
  }
  return set;
}

}  // namespace

const char* WidthName(TitleWidth width) { return width == TitleWidth::kFull ? "full-width" : "half-width"; }

std::string DescribeTitleSet(const TitleSet& set) {
  std::string words = std::string(WidthName(set.width)) + " title";
  if (!set.readProblem.empty()) return words + "; reading it back failed: " + set.readProblem;
  if (!set.Changed()) return words;
  if (set.width == TitleWidth::kHalf) return words + ", as the recorder keeps it";
  // The full-width title holds double-byte codes only.
  bool ascii = false, kana = false;
  for (size_t pos = 0; pos < set.given.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(set.given, pos, c);
    if (length == 0) break;
    ascii = ascii || (c >= 0x20 && c <= 0x7E);
    kana = kana || (c >= 0xFF61 && c <= 0xFF9F);
    pos += length;
  }
  const std::string which = ascii && kana ? "ASCII and half-width katakana" : kana ? "half-width katakana" : "ASCII";
  return words + ", which keeps " + which + " in full-width forms";
}

std::string ReadDiscTitle(const Recorder& recorder, TitleWidth width) {
  char buffer[DERVO_TITLE_BUFFER_SIZE] = {};
  recorder.Check(DervoGetDiscName(recorder.handle(), buffer, HalfWidthFlag(width)),
                 std::string("read the ") + WidthName(width) + " disc title");
  return FromBuffer(buffer);
}

std::string ReadTrackTitle(const Recorder& recorder, uint32_t track, TitleWidth width) {
  char buffer[DERVO_TITLE_BUFFER_SIZE] = {};
  recorder.Check(DervoGetMusicTitle(recorder.handle(), track, buffer, HalfWidthFlag(width)),
                 std::string("read the ") + WidthName(width) + " title of " + TrackName(track));
  return FromBuffer(buffer);
}

TitleSet SetDiscTitle(const Recorder& recorder, std::string_view title, const TitleChange& change) {
  const PlacedTitle placed = PlaceOrFail(title, change, kDiscTitleWhat, kDiscTitleBytes, kDiscTitleBytes);
  const TitleWidth width = placed.rules.width;
  recorder.CheckChange(
      DervoSetDiscName(recorder.handle(), placed.encoded.host.c_str(), HalfWidthFlag(width), placed.rules.kana ? 1 : 0),
      std::string("set the ") + WidthName(width) + " disc title");
  return Written(title, placed.rules, [&] { return ReadDiscTitle(recorder, width); });
}

TitleSet RenameTrack(const Recorder& recorder, uint32_t track, std::string_view title, const TitleChange& change) {
  const PlacedTitle placed =
      PlaceOrFail(title, change, TrackTitleWhat(track), kHalfTrackTitleBytes, kFullTrackTitleBytes);
  const TitleWidth width = placed.rules.width;
  recorder.CheckChange(DervoChangeMusicTitle(recorder.handle(), track, placed.encoded.host.c_str(),
                                             HalfWidthFlag(width), placed.rules.kana ? 1 : 0),
                       std::string("set the ") + WidthName(width) + " title of " + TrackName(track), track);
  return Written(title, placed.rules, [&] { return ReadTrackTitle(recorder, track, width); });
}

Json TitleSetJson(const TitleSet& set) {
  Json json = Json::Object();
  json.Set("width", set.width == TitleWidth::kFull ? "full" : "half").Set("title", set.stored);
  return json;
}

std::string DiscTitleProblem(std::string_view title, const TitleChange& change) {
  return Place(title, change, kDiscTitleWhat, kDiscTitleBytes, kDiscTitleBytes).encoded.problem;
}

std::string TrackTitleProblem(uint32_t track, std::string_view title, const TitleChange& change) {
  return Place(title, change, TrackTitleWhat(track), kHalfTrackTitleBytes, kFullTrackTitleBytes).encoded.problem;
}

}  // namespace dervo::app
