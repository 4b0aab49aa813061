// Titles on the recorder in UTF-8: read, and written after the checks of
// title_text.h, with the words every failure is reported in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/outcome.h"
#include "app/recorder.h"
#include "app/title_text.h"

namespace dervo::app {

// How a title is written: which of the two titles, and whether half-width
// katakana may go into a half-width one (the library's kanaMode 1).
struct TitleChange {
  TitleWidth width = TitleWidth::kHalf;
  bool kana = false;
};

// "half-width" or "full-width".
const char* WidthName(TitleWidth width);

// The title as UTF-8; throws a Failure when the recorder does not give it.
std::string ReadDiscTitle(const Recorder& recorder, TitleWidth width);
std::string ReadTrackTitle(const Recorder& recorder, uint32_t track, TitleWidth width);

// Sets the disc title, or the title of `track` (from 1; the recorder keeps a
// leading "LP:"), to `title` (UTF-8). A title the recorder cannot hold as
// given is refused before anything is sent, with a Failure of kExitUsage that
// says why; a refusal by the recorder is a Failure that says why where it can.
Outcome SetDiscTitle(const Recorder& recorder, std::string_view title, const TitleChange& change);
Outcome RenameTrack(const Recorder& recorder, uint32_t track, std::string_view title, const TitleChange& change);

// The words SetDiscTitle and RenameTrack would refuse `title` with ("cannot
// set the half-width title of track 3: ..."), or "" for a title they would
// send; nothing is sent.
std::string DiscTitleProblem(std::string_view title, const TitleChange& change);
std::string TrackTitleProblem(uint32_t track, std::string_view title, const TitleChange& change);

}  // namespace dervo::app
