// SPDX-License-Identifier: MIT
// The title import's sources from any bytes a file or an upload holds: a
// text, CSV, JSON or CUE source, a template over a CSV source, and the raw
// Vorbis comment the tag reader checks. Nothing throws; every problem's place and
// reason, and every field read, is valid UTF-8; tracks come in order, each
// once; the plan against a disc of three tracks writes only titles that fit,
// and no title is formed past the bound.
//
// Input: one byte naming what is read ('T' text, 'C' CSV, 'J' JSON, 'P' a
// template, 'V' a Vorbis comment, 'U' a CUE sheet; any other byte by its
// value mod 6), one
// byte of plan options, then the bytes read; for a template its text up to
// the first newline, the CSV source after it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "app/title_import/parsers.h"
#include "app/title_import/plan.h"
#include "app/utf8.h"

namespace {

namespace ti = dervo::app::title_import;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\n*** title source rule broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Well-formed UTF-8; a NUL (which JSON may carry as \u0000) counts as text here.
bool IsUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = dervo::app::DecodeUtf8(text, pos, c);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

void CheckProblems(const std::vector<ti::Problem>& problems) {
  for (const ti::Problem& p : problems) {
    Require(IsUtf8(p.where) && IsUtf8(p.why) && IsUtf8(p.character), "a problem that is not UTF-8");
    Require(!p.why.empty(), "a problem without its reason");
  }
}

void CheckSource(const ti::TitleSource& source) {
  CheckProblems(source.problems);
  uint32_t last = 0;
  for (const ti::SourceEntry& entry : source.tracks) {
    Require(entry.track > last, "tracks out of order or named twice");
    last = entry.track;
    Require(IsUtf8(entry.where), "a place that is not UTF-8");
    for (const auto& [field, value] : entry.fields) Require(IsUtf8(field) && IsUtf8(value), "a field not UTF-8");
  }
  if (source.disc) {
    for (const auto& [field, value] : source.disc->fields) Require(IsUtf8(value), "a disc title not UTF-8");
  }
}

void CheckPlan(const ti::TitleSource& source, uint8_t choices, const std::string& titleTemplate) {
  ti::DiscTitles disc;
  disc.disc = {"Disc", "ディスク"};
  disc.tracks = {{"One", ""}, {"", "二"}, {"ﾓｰﾄﾞ", "ﾓｰﾄﾞ"}};
  ti::PlanOptions options;
  options.width = static_cast<ti::WidthChoice>(choices & 3);
  options.partial = (choices & 4) != 0;
  options.titleTemplate = titleTemplate;
  const ti::Plan plan = ti::MakePlan(source, disc, options);
  CheckProblems(plan.problems);
  for (const ti::PlannedTitle& title : plan.titles) {
    Require(title.track <= 3, "a title planned for a track the disc lacks");
    Require(title.host.size() <= title.rules.maxBytes, "a planned title longer than the recorder keeps");
    Require(title.given.size() <= ti::kFormedTitleBytesMax + 4, "a title formed past the bound");
  }
  ti::PlanJson(plan).Dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view kinds = "TCJPVU";
  const size_t named = kinds.find(static_cast<char>(data[0]));
  const size_t kind = named != std::string_view::npos ? named : data[0] % kinds.size();
  const uint8_t choices = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  try {
    if (kind <= 2 || kind == 5) {
      // A CUE sheet is read by libcue in a child process of its own.
      const ti::SourceFormat formats[] = {ti::SourceFormat::kText, ti::SourceFormat::kCsv, ti::SourceFormat::kJson};
      const ti::TitleSource source = ti::ParseSource(bytes, kind == 5 ? ti::SourceFormat::kCue : formats[kind]);
      CheckSource(source);
      CheckPlan(source, choices, "");
    } else if (kind == 3) {
      const size_t newline = bytes.find('\n');
      const std::string titleTemplate(bytes.substr(0, newline));
      const ti::TitleSource source =
          ti::ParseSource(newline == std::string_view::npos ? "" : bytes.substr(newline + 1), ti::SourceFormat::kCsv);
      CheckSource(source);
      for (const ti::SourceEntry& entry : source.tracks) {
        std::string missing;
        const std::string formed = ti::FormTitle(titleTemplate, entry.fields, missing);
        Require(formed.size() <= ti::kFormedTitleBytesMax + 4, "a title formed past the bound");
        Require(missing.empty() || formed.empty(), "a title formed with a field missing");
      }
      CheckPlan(source, choices, titleTemplate);
    } else {
      size_t within = 0;
      for (const std::string_view entry : ti::VorbisCommentEntries(bytes)) {
        Require(entry.data() >= bytes.data() && entry.data() + entry.size() <= bytes.data() + bytes.size(),
                "a comment entry outside its block");
        within += entry.size() + 4;
      }
      Require(within <= bytes.size(), "comment entries longer than their block");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Require(false, "an exception out of a source");
  }
  return 0;
}
