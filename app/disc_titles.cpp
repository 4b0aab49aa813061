#include "app/disc_titles.h"

#include <cstring>

#include "DervoAPI.h"
#include "app/failure.h"

namespace dervo::app {
namespace {

uint32_t HalfWidthFlag(TitleWidth width) { return width == TitleWidth::kFull ? 0 : 1; }

std::string TrackName(uint32_t track) { return "track " + std::to_string(track); }

std::string FromBuffer(const char (&buffer)[DERVO_TITLE_BUFFER_SIZE]) {
  return HostToUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

// The Shift-JIS form of a title the recorder can hold, or a usage failure
// saying why it cannot; nothing has been sent at that point.
std::string EncodeOrFail(std::string_view title, const TitleChange& change, const std::string& what, size_t halfLimit,
                         size_t fullLimit) {
  const bool full = change.width == TitleWidth::kFull;
  const TitleRules rules{change.width, change.kana, full ? fullLimit : halfLimit};
  EncodedTitle encoded = EncodeTitle(title, rules);
  if (!encoded.problem.empty()) throw Failure("cannot set " + what + ": " + encoded.problem, kExitUsage);
  return encoded.host;
}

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

void SetDiscTitle(const Recorder& recorder, std::string_view title, const TitleChange& change) {
  const std::string what = std::string("the ") + WidthName(change.width) + " disc title";
  const std::string host = EncodeOrFail(title, change, what, kDiscTitleBytes, kDiscTitleBytes);
  recorder.CheckChange(
      DervoSetDiscName(recorder.handle(), host.c_str(), HalfWidthFlag(change.width), change.kana ? 1 : 0),
      "set " + what);
}

void RenameTrack(const Recorder& recorder, uint32_t track, std::string_view title, const TitleChange& change) {
  const std::string what = std::string("the ") + WidthName(change.width) + " title of " + TrackName(track);
  const std::string host = EncodeOrFail(title, change, what, kHalfTrackTitleBytes, kFullTrackTitleBytes);
  recorder.CheckChange(
      DervoChangeMusicTitle(recorder.handle(), track, host.c_str(), HalfWidthFlag(change.width), change.kana ? 1 : 0),
      "set " + what, track);
}

}  // namespace dervo::app
