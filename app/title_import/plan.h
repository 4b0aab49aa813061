/* SPDX-License-Identifier: MIT */
// A source set against the disc: which title of which track each source title
// goes to, every one checked as a single rename checks it, what the recorder
// holds now and what it will give back after the write. A plan with any
// problem is refused whole; a plan without one writes only what changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/json.h"
#include "app/recorder.h"
#include "app/title_import/source.h"
#include "app/title_text.h"

namespace dervo::app::title_import {

// Which title a source's plain titles fill: as a single rename without a
// width decides (kAuto), the half-width or the full-width title, or both.
// Titles a source gives for one width (the JSON document, the export's
// columns) go there, under kHalf or kFull only if they are of that width.
using app::WidthChoice;

struct PlanOptions {
  WidthChoice width = WidthChoice::kAuto;
  std::string titleTemplate;  // "{performer} - {title}"; empty: the title as it is
  bool partial = false;       // a source with other tracks than the disc is let in
};

// Both titles of the disc or a track, UTF-8, as the recorder gives them now.
struct TitlePair {
  std::string half;
  std::string full;
};

struct DiscTitles {
  TitlePair disc;
  std::vector<TitlePair> tracks;  // tracks[i] is track i + 1
};

// Reads the disc's titles and those of every track; throws a Failure.
DiscTitles ReadAllTitles(const Recorder& recorder);

// One title the source sets.
struct PlannedTitle {
  uint32_t track = 0;  // from 1; 0 for the disc title
  std::string where;   // the source's place for it: "line 4"
  TitleRules rules;    // width, kana, size limit
  std::string host;    // the code page 932 bytes sent
  std::string old;     // as the recorder gives it now
  std::string given;   // as the source gives it
  std::string stored;  // as the recorder will give it back
  // Whether the write changes the title: not when `old` is `stored`, nor when
  // `old` is the same text in other codes (the recorder keeps katakana in
  // codes of its own that read back as half-width ones: "ﾓｰﾄﾞ" in a
  // full-width title is the "モード" written).
  bool changes = true;
  bool Changes() const { return changes; }
};

struct Plan {
  std::vector<PlannedTitle> titles;  // the disc's first, then by track and width
  std::vector<Problem> problems;     // the source's, then the titles'; none: the plan may be applied
  uint32_t discTracks = 0;
  uint32_t sourceTracks = 0;
  std::vector<uint32_t> leftOut;  // with `partial`: tracks the source names that the disc lacks
  size_t Changes() const;
};

// The most UTF-8 bytes a title is formed to: three for each byte of the
// longest title the recorder holds (a half-width katakana is three bytes of
// UTF-8 and one of the recorder's), so a title cut there is too long for any.
inline constexpr size_t kFormedTitleBytesMax = 3 * kDiscTitleBytes;

// The title `templateText` forms from `fields`, or the field it names that is
// missing (in `missing`). "{{" and "}}" stand for braces. Forming stops at the
// first character past kFormedTitleBytesMax: a template that repeats a field
// without end gives a title too long to write, not one of gigabytes.
std::string FormTitle(const std::string& templateText, const std::map<std::string, std::string>& fields,
                      std::string& missing);

// Throws a Failure of kind kUsage when `templateText` names no field in
// braces, which would give every track the same title.
void CheckTemplate(const std::string& templateText);

Plan MakePlan(const TitleSource& source, const DiscTitles& disc, const PlanOptions& options);

// "the disc title", "track 3": what a planned title belongs to.
std::string TitleOwner(const PlannedTitle& title);
// "half" or "full".
using app::WidthWord;

// The plan as a document: the counts, the problems, and every title that
// changes, old and new.
Json PlanJson(const Plan& plan);

}  // namespace dervo::app::title_import
