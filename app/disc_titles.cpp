#include "app/disc_titles.h"

#include <cstring>

#include "DervoAPI.h"
#include "app/failure.h"

namespace dervo::app {
namespace {

uint32_t HalfWidthFlag(TitleWidth width) { return width == TitleWidth::kFull ? 0 : 1; }

std::string FromBuffer(const char (&buffer)[DERVO_TITLE_BUFFER_SIZE]) {
  return HostToUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

// A title and what it is, with the limits that apply to it.
struct TitleTarget {
  std::string what;  // "the half-width title of track 3"
  size_t maxBytes;
};

TitleTarget DiscTarget(const TitleChange& change) {
  return {std::string("the ") + WidthName(change.width) + " disc title", kDiscTitleBytes};
}

TitleTarget TrackTarget(uint32_t track, const TitleChange& change) {
  const bool full = change.width == TitleWidth::kFull;
  return {std::string("the ") + WidthName(change.width) + " title of " + TrackName(track),
          full ? kFullTrackTitleBytes : kHalfTrackTitleBytes};
}

// The Shift-JIS form of the title, or the words it is refused with.
EncodedTitle Encode(std::string_view title, const TitleChange& change, const TitleTarget& target) {
  EncodedTitle encoded = EncodeTitle(title, TitleRules{change.width, change.kana, target.maxBytes});
  if (!encoded.problem.empty()) encoded.problem = "cannot set " + target.what + ": " + encoded.problem;
  return encoded;
}

// The Shift-JIS form of a title the recorder can hold, or a usage failure
// saying why it cannot; nothing has been sent at that point.
std::string EncodeOrFail(std::string_view title, const TitleChange& change, const TitleTarget& target) {
  EncodedTitle encoded = Encode(title, change, target);
  if (!encoded.problem.empty()) throw Failure(encoded.problem, kExitUsage);
  return encoded.host;
}

const char* WidthWord(const TitleChange& change) { return change.width == TitleWidth::kFull ? "full" : "half"; }

}  // namespace

const char* WidthName(TitleWidth width) { return width == TitleWidth::kFull ? "full-width" : "half-width"; }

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

Outcome SetDiscTitle(const Recorder& recorder, std::string_view title, const TitleChange& change) {
  const TitleTarget target = DiscTarget(change);
  const std::string host = EncodeOrFail(title, change, target);
  recorder.CheckChange(
      DervoSetDiscName(recorder.handle(), host.c_str(), HalfWidthFlag(change.width), change.kana ? 1 : 0),
      "set " + target.what);
  Outcome outcome;
  outcome.json.Set("width", WidthWord(change)).Set("title", std::string(title));
  outcome.note = "Disc title set to \"" + std::string(title) + "\".";
  return outcome;
}

Outcome RenameTrack(const Recorder& recorder, uint32_t track, std::string_view title, const TitleChange& change) {
  const TitleTarget target = TrackTarget(track, change);
  const std::string host = EncodeOrFail(title, change, target);
  recorder.CheckChange(DervoChangeMusicTitle(recorder.handle(), track, host.c_str(), HalfWidthFlag(change.width),
                                             change.kana ? 1 : 0),
                       "set " + target.what, track);
  Outcome outcome;
  outcome.json.Set("track", track).Set("width", WidthWord(change)).Set("title", std::string(title));
  outcome.note = "Track " + std::to_string(track) + " renamed to \"" + std::string(title) + "\".";
  return outcome;
}

std::string DiscTitleProblem(std::string_view title, const TitleChange& change) {
  return Encode(title, change, DiscTarget(change)).problem;
}

std::string TrackTitleProblem(uint32_t track, std::string_view title, const TitleChange& change) {
  return Encode(title, change, TrackTarget(track, change)).problem;
}

}  // namespace dervo::app
