/* SPDX-License-Identifier: MIT */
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
// With `both` the text goes to the half-width title and to the full-width
// one in one step (kana let into the half-width one as the text needs), or,
// when either cannot hold it, to neither; `width` does not count then.
struct TitleChange {
  std::optional<TitleWidth> width;
  bool kana = false;
  bool both = false;

  // The change a width choice names; kAuto names no width.
  static TitleChange Of(WidthChoice choice, bool kana) {
    TitleChange change;
    change.kana = kana;
    if (choice == WidthChoice::kHalf) change.width = TitleWidth::kHalf;
    if (choice == WidthChoice::kFull) change.width = TitleWidth::kFull;
    change.both = choice == WidthChoice::kBoth;
    return change;
  }
};

// After a write of one title, the title of the other width, when the two no
// longer read as the same text (SameTitleText).
struct OtherTitle {
  TitleWidth width = TitleWidth::kFull;
  std::string title;    // UTF-8, as a read shows it now
  bool canSet = false;  // it could hold the text just written
  bool kana = false;    // with half-width katakana let in (a half-width one)
};

// A title that was written: where it went and what the recorder now gives
// back for it, which is what a later read shows (a full-width title keeps
// ASCII and half-width katakana in their full-width forms: "Ｂｅｓｔ　２").
struct TitleSet {
  TitleWidth width = TitleWidth::kHalf;  // kHalf for a write of both
  bool kana = false;
  std::string given;        // UTF-8, as the caller gave it (composed: ComposedTitle)
  std::string stored;       // UTF-8, as read back; `given` when the read failed
  std::string readProblem;  // why reading it back failed, "" when it did not
  bool both = false;        // both titles were written: `stored` is the half-width one
  std::string fullStored;   // with `both`: the full-width title as read back
  // After a write of one title: the other one, when it now reads otherwise;
  // none when the two agree or the other could not be read.
  std::optional<OtherTitle> other;
  // The recorder keeps the title in other forms than it was given.
  bool Changed() const { return readProblem.empty() && stored != given; }
};

// Which title a write set, for a confirmation: "half-width title", or
// "full-width title, which keeps ASCII in full-width forms" when the recorder
// reads it back other than given, or why it could not be read back.
std::string DescribeTitleSet(const TitleSet& set);

// The title as UTF-8, a full-width one in its FullWidthForm, as the recorder
// shows it; throws a Failure when the recorder does not give it.
std::string ReadDiscTitle(const Recorder& recorder, TitleWidth width);
std::string ReadTrackTitle(const Recorder& recorder, uint32_t track, TitleWidth width);

// Sets the disc title, or the title of `track` (from 1; the recorder keeps a
// leading "LP:"), to `title` (UTF-8), and reads it back, and after a write of
// one title the other one too. A title the recorder cannot hold as given is
// refused before anything is sent, with a Failure of kind kUsage that says why;
// a refusal by the recorder is a Failure that says why where it can. A failed
// read after a good write is no Failure: the title is set, and TitleSet says
// why it could not be read.
TitleSet SetDiscTitle(const Recorder& recorder, std::string_view title, const TitleChange& change);
TitleSet RenameTrack(const Recorder& recorder, uint32_t track, std::string_view title, const TitleChange& change);

// What `dervo --json title NEW` prints (and `rename`, with the track beside
// it), and the page's API gives back:
//   {"width": "half" | "full", "title": as stored,
//    "other": null | {"width": "full" | "half", "title": as read now,
//                     "canSet": true | false, "kana": true | false}}
// or, for a write of both, {"width": "both", "title": the half-width one as
// stored, "fullWidthTitle": the full-width one as stored, "other": null}.
Json TitleSetJson(const TitleSet& set);

// What SetDiscTitle and RenameTrack would do with `title`, with nothing sent:
// the words they would refuse it with ("cannot set the half-width title of
// track 3: ..."), or "" for a title they would send, and the title it would
// go to, with the kana flag it would be sent with (for a write of both, the
// half-width title's).
struct TitleCheck {
  std::string problem;
  TitleWidth width = TitleWidth::kHalf;
  bool kana = false;
};
TitleCheck CheckDiscTitle(std::string_view title, const TitleChange& change);
TitleCheck CheckTrackTitle(uint32_t track, std::string_view title, const TitleChange& change);

// The character code of the disc title entry of `width`, a byte the recorder
// keeps beside the title and the library passes on uninterpreted; a read gives
// kNoCharacterCode when the entry holds none. Each throws a Failure that names
// "the character code of the half-width disc title".
inline constexpr uint8_t kNoCharacterCode = 0xFF;
uint8_t ReadCharacterCode(const Recorder& recorder, TitleWidth width);
void SetCharacterCode(const Recorder& recorder, TitleWidth width, uint8_t code);

}  // namespace dervo::app
