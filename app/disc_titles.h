// Titles on the recorder in UTF-8: read, and written after the checks of
// title_text.h, with the words every failure is reported in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/json.h"
#include "app/recorder.h"
#include "app/title_text.h"

namespace dervo::app {

// How a title is written: which of the two titles, and whether half-width
// katakana may go into a half-width one (the library's kanaMode 1). Without a
// width the title goes where PlaceTitle puts it, kana let in as it needs.
struct TitleChange {
  std::optional<TitleWidth> width;
  bool kana = false;
};

// A title that was written: where it went and what the recorder now gives
// back for it, which is what a later read shows (a full-width title keeps
// ASCII and half-width katakana in their full-width forms: "Ｂｅｓｔ　２").
struct TitleSet {
  TitleWidth width = TitleWidth::kHalf;
  bool kana = false;
  std::string given;        // UTF-8, as the caller gave it
  std::string stored;       // UTF-8, as read back; `given` when the read failed
  std::string readProblem;  // why reading it back failed, "" when it did not
  // The recorder keeps the title in other forms than it was given.
  bool Changed() const { return readProblem.empty() && stored != given; }
};

// Which title a write set, for a confirmation: "half-width title", or
// "full-width title, which keeps ASCII in full-width forms" when the recorder
// reads it back other than given, or why it could not be read back.
std::string DescribeTitleSet(const TitleSet& set);

// "half-width" or "full-width".
const char* WidthName(TitleWidth width);

// The title as UTF-8; throws a Failure when the recorder does not give it.
std::string ReadDiscTitle(const Recorder& recorder, TitleWidth width);
std::string ReadTrackTitle(const Recorder& recorder, uint32_t track, TitleWidth width);

// Sets the disc title, or the title of `track` (from 1; the recorder keeps a
// leading "LP:"), to `title` (UTF-8), and reads it back. A title the recorder
// cannot hold as given is refused before anything is sent, with a Failure of
// kExitUsage that says why; a refusal by the recorder is a Failure that says
// why where it can. A failed read after a good write is no Failure: the title
// is set, and TitleSet says why it could not be read.
TitleSet SetDiscTitle(const Recorder& recorder, std::string_view title, const TitleChange& change);
TitleSet RenameTrack(const Recorder& recorder, uint32_t track, std::string_view title, const TitleChange& change);

// {"width": "half" | "full", "title": as stored}: what `dervo --json title NEW`
// prints, and `rename` with the track beside it.
Json TitleSetJson(const TitleSet& set);

// The words SetDiscTitle and RenameTrack would refuse `title` with ("cannot
// set the half-width title of track 3: ..."), or "" for a title they would
// send; nothing is sent.
std::string DiscTitleProblem(std::string_view title, const TitleChange& change);
std::string TrackTitleProblem(uint32_t track, std::string_view title, const TitleChange& change);

}  // namespace dervo::app
