// SPDX-License-Identifier: MIT
#include "app/title_import/plan.h"

#include <algorithm>
#include <optional>

#include "DervoAPI.h"
#include "app/disc_titles.h"
#include "app/failure.h"
#include "app/utf8.h"

namespace dervo::app::title_import {
namespace {

// The rules of a title the source sends to one width: half-width katakana are
// let into a half-width title when the title has them.
TitleRules RulesFor(TitleWidth width, std::string_view title, bool disc) {
  // A disc title has one limit whatever its width, while a track title's limit depends on the
  // width.
  const size_t limit = disc                         ? kDiscTitleBytes
                       : width == TitleWidth::kHalf ? kHalfTrackTitleBytes
                                                    : kFullTrackTitleBytes;
  return {width, width == TitleWidth::kHalf && HasHalfWidthKana(title), limit};
}

// Where a title goes when no width is named: the one decision of `rename`.
TitleRules AutoRules(std::string_view title, bool disc) {
  // Both limits go in because the width is not settled until PlaceTitle has seen the title; for
  // the disc the two are the same number.
  const TitleRules rules =
      PlaceTitle(title, disc ? kDiscTitleBytes : kHalfTrackTitleBytes, disc ? kDiscTitleBytes : kFullTrackTitleBytes)
          .rules;
  return rules;
}

// What the recorder would give back if `title` were written under `rules`
// (kana let in as the title needs), or nullopt when it cannot be written.
std::optional<std::string> Rewritten(const std::string& title, const TitleRules& rules) {
  // The kana flag is worked out anew from this title: `rules` was made for the new title, which
  // may hold no half-width katakana where the old one does. Width and size limit are taken over as
  // they are.
  const TitleRules own{rules.width, rules.width == TitleWidth::kHalf && HasHalfWidthKana(title), rules.maxBytes};
  const EncodedTitle encoded = EncodeTitle(title, own);
  if (!encoded.problem.empty()) return std::nullopt;
  return StoredTitle(encoded.host, own);
}

struct Target {
  TitleRules rules;
  std::string title;
  const char* from;  // the field it comes from
};

// The titles one entry sets, or problems when two of its fields set one title.
std::vector<Target> Targets(const SourceEntry& entry, const std::string* formed, WidthChoice choice,
                            std::vector<Problem>& problems) {
  std::vector<Target> targets;
  const bool disc = entry.track == 0;
  // Keeps at most one target per width. The same text from a second field is dropped without a
  // word; a different text is a problem, and the first one stays in the list, so the entry's other
  // checks still run.
  const auto add = [&](const TitleRules& rules, const std::string& title, const char* from) {
    const TitleWidth width = rules.width;
    for (const Target& other : targets) {
      if (other.rules.width == width && other.title != title) {
        problems.push_back({entry.where, entry.track, "",
                            std::string("the ") + WidthAdjective(width) + " title is given twice, by \"" + other.from +
                                "\" and by \"" + from + "\""});
        return;
      }
      if (other.rules.width == width) return;
    }
    targets.push_back({rules, title, from});
  };
  const auto to = [&](TitleWidth width, const std::string& title) { return RulesFor(width, title, disc); };
  const auto half = entry.fields.find(kHalfTitle);
  const auto full = entry.fields.find(kFullTitle);
  // A field that names its width is skipped when the choice is the other width; under kAuto and
  // kBoth both fields count.
  if (half != entry.fields.end() && choice != WidthChoice::kFull) {
    add(to(TitleWidth::kHalf, half->second), half->second, kHalfTitle);
  }
  if (full != entry.fields.end() && choice != WidthChoice::kHalf) {
    add(to(TitleWidth::kFull, full->second), full->second, kFullTitle);
  }
  // Comes after the two width fields, so in a clash these are named first. With half "A", title
  // "B" and kHalf, the message reads: given twice, by "half" and by "title".
  if (formed != nullptr) {
    switch (choice) {
      case WidthChoice::kAuto:
        add(AutoRules(*formed, disc), *formed, kTitle);
        break;
      case WidthChoice::kHalf:
        add(to(TitleWidth::kHalf, *formed), *formed, kTitle);
        break;
      case WidthChoice::kFull:
        add(to(TitleWidth::kFull, *formed), *formed, kTitle);
        break;
      case WidthChoice::kBoth:
        add(to(TitleWidth::kHalf, *formed), *formed, kTitle);
        add(to(TitleWidth::kFull, *formed), *formed, kTitle);
        break;
    }
  }
  // No two targets share a width here, so the order is fully settled by width although std::sort
  // is not stable.
  std::sort(targets.begin(), targets.end(),
            [](const Target& a, const Target& b) { return a.rules.width < b.rules.width; });
  return targets;
}

// Adds the titles of one entry to `plan`, or the problems that keep them out. It does not stop at
// the first bad title, so one run reports what is wrong with both widths.
void PlanEntry(const SourceEntry& entry, const TitlePair& now, const PlanOptions& options, bool useTemplate,
               Plan& plan) {
  std::string formed;
  const std::string* title = nullptr;
  if (const auto it = entry.fields.find(kTitle); it != entry.fields.end()) {
    formed = it->second;
    // Points at `formed`, not at the field, so the template's result below replaces the plain
    // title without another assignment. It stays null when the entry has no plain title.
    title = &formed;
  }
  // The template shapes the plain title alone: an entry with just "half" or "full" passes through
  // unformed and is not asked for the template's other fields.
  if (useTemplate && !options.titleTemplate.empty() && title != nullptr) {
    std::string missing;
    formed = FormTitle(options.titleTemplate, entry.fields, missing);
    if (!missing.empty()) {
      plan.problems.push_back(
          {entry.where, entry.track, "", "the template names {" + missing + "}, which the source does not give here"});
      return;
    }
  }
  for (const Target& target : Targets(entry, title, options.width, plan.problems)) {
    PlannedTitle planned;
    planned.track = entry.track;
    planned.where = entry.where;
    const TitleWidth width = target.rules.width;
    planned.rules = target.rules;
    planned.given = target.title;
    planned.old = width == TitleWidth::kHalf ? now.half : now.full;
    const EncodedTitle encoded = EncodeTitle(target.title, planned.rules);
    if (!encoded.problem.empty()) {
      // The encoder's message may name the width already; it is added only when it does not, since
      // an entry can set two titles and the reader must know which one failed.
      const bool named = encoded.problem.find(WidthAdjective(width)) != std::string::npos;
      plan.problems.push_back(
          {entry.where, entry.track, encoded.character,
           named ? encoded.problem : encoded.problem + " (the " + WidthAdjective(width) + " title)"});
      continue;
    }
    planned.host = encoded.host;
    // Decoded from the very bytes to be sent, so it can differ from `given`; comparisons with the
    // disc use this text, not the source's.
    planned.stored = StoredTitle(encoded.host, planned.rules);
    // The cheap comparison comes first; the old title is encoded again only if the texts differ.
    // An old title that cannot be encoded gives nullopt, which equals no string, so it counts as a
    // change.
    planned.changes = planned.stored != planned.old && Rewritten(planned.old, planned.rules) != planned.stored;
    plan.titles.push_back(std::move(planned));
  }
}

// Writes track numbers as runs, for messages: 1, 2, 3, 5, 6, 9 becomes "1 to 3, 5, 6, 9". The
// numbers must be ascending and without repeats, or runs are not found.
std::string Range(const std::vector<uint32_t>& tracks) {
  if (tracks.empty()) return "";
  std::string text;
  for (size_t i = 0; i < tracks.size();) {
    size_t j = i;
    while (j + 1 < tracks.size() && tracks[j + 1] == tracks[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(tracks[i]);
    // A run of two is written as a pair, "5, 6"; "to" starts at three.
    if (j > i) text += (j == i + 1 ? ", " : " to ") + std::to_string(tracks[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace

DiscTitles ReadAllTitles(const Recorder& recorder) {
  DiscTitles titles;
  const int32_t count = DervoFileCount(recorder.handle());
  // Must come before the loop: a negative count cast to uint32_t would be a loop over billions of
  // tracks.
  recorder.Check(count >= 0, "read the number of tracks");
  titles.disc = {ReadDiscTitle(recorder, TitleWidth::kHalf), ReadDiscTitle(recorder, TitleWidth::kFull)};
  for (uint32_t track = 1; track <= static_cast<uint32_t>(count); ++track) {
    titles.tracks.push_back(
        {ReadTrackTitle(recorder, track, TitleWidth::kHalf), ReadTrackTitle(recorder, track, TitleWidth::kFull)});
  }
  return titles;
}

size_t Plan::Changes() const {
  return static_cast<size_t>(
      std::count_if(titles.begin(), titles.end(), [](const PlannedTitle& t) { return t.Changes(); }));
}

std::string FormTitle(const std::string& templateText, const std::map<std::string, std::string>& fields,
                      std::string& missing) {
  std::string out;
  // Past the bound the title is too long for any, and it stops growing there
  // (cut at the next character); the names that follow are still checked.
  const auto append = [&out](std::string_view text) {
    // Also keeps the subtraction below from wrapping: past this line out.size() is at most the
    // bound, so the length taken is at least 4.
    if (out.size() > kFormedTitleBytesMax) return;
    // Up to the first byte past the bound, and the three a character may have after it.
    out += text.substr(0, kFormedTitleBytesMax + 1 - out.size() + 3);
    if (out.size() <= kFormedTitleBytesMax) return;
    // Moves the cut forward over UTF-8 continuation bytes, so a field's value is not split within
    // a character and the result is still longer than the bound.
    size_t cut = kFormedTitleBytesMax + 1;
    while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
    out.resize(cut);
  };
  for (size_t i = 0; i < templateText.size(); ++i) {
    const char c = templateText[i];
    // Doubled braces are tested before a field is looked for, so "{{{title}}}" gives "{", the
    // title and "}".
    if ((c == '{' || c == '}') && i + 1 < templateText.size() && templateText[i + 1] == c) {
      append(std::string_view(&c, 1));
      ++i;
    } else if (c == '{') {
      const size_t end = templateText.find('}', i);
      // Without a closing brace `end` is npos and the name runs to the end of the template; the
      // test below then reports it as missing.
      const std::string name = templateText.substr(i + 1, end - i - 1);
      const auto it = fields.find(name);
      if (end == std::string::npos || it == fields.end()) {
        missing = WellFormedUtf8(name);  // for a message; a template from the command line may be any bytes
        return "";
      }
      // The value goes in as it is and is not scanned again: braces inside a title are plain text.
      append(it->second);
      i = end;
    } else {
      // Literal text, and a single "}" that closes nothing, is copied byte by byte.
      append(std::string_view(&c, 1));
    }
  }
  return out;
}

void CheckTemplate(const std::string& templateText) {
  std::string missing;
  // With no fields to find, the first name in braces comes back as missing. "{{title}}" has braces
  // but names no field, so nothing is missing and it is refused.
  FormTitle(templateText, {}, missing);
  if (missing.empty() || templateText.find('{') == std::string::npos) {
    throw Failure("the template must name a field in braces, such as \"{performer} - {title}\"", FailureKind::kUsage);
  }
}

Plan MakePlan(const TitleSource& source, const DiscTitles& disc, const PlanOptions& options) {
  Plan plan;
  plan.problems = source.problems;
  plan.discTracks = static_cast<uint32_t>(disc.tracks.size());
  plan.sourceTracks = static_cast<uint32_t>(source.tracks.size());
  // The disc title is planned without the template, and a source without one is no problem, even
  // when `partial` is off.
  if (source.disc) PlanEntry(*source.disc, disc.disc, options, false, plan);

  std::vector<uint32_t> named, missing;
  for (const SourceEntry& entry : source.tracks) named.push_back(entry.track);
  for (uint32_t track = 1; track <= plan.discTracks; ++track) {
    // The binary search relies on the source's tracks being in ascending order, as FinishTracks
    // leaves them.
    if (!std::binary_search(named.begin(), named.end(), track)) missing.push_back(track);
  }
  for (const uint32_t track : named) {
    if (track > plan.discTracks) plan.leftOut.push_back(track);
  }
  if (!options.partial && (!missing.empty() || !plan.leftOut.empty())) {
    // For a source with tracks 1, 2 and 5 and a disc of four: "the source has titles for 3 tracks,
    // the disc has 4 tracks; none for tracks 3, 4; the disc has no track 5".
    std::string why = "the source has titles for " + std::to_string(named.size()) +
                      (named.size() == 1 ? " track" : " tracks") + ", the disc has " + std::to_string(plan.discTracks) +
                      (plan.discTracks == 1 ? " track" : " tracks");
    if (!missing.empty())
      why += std::string("; none for ") + (missing.size() == 1 ? "track " : "tracks ") + Range(missing);
    if (!plan.leftOut.empty()) {
      why +=
          std::string("; the disc has no ") + (plan.leftOut.size() == 1 ? "track " : "tracks ") + Range(plan.leftOut);
    }
    // Planning goes on after this problem, so the titles of the tracks both have are checked in
    // the same run.
    plan.problems.push_back({"", 0, "", why + " (--partial imports the tracks both have)"});
  }
  for (const SourceEntry& entry : source.tracks) {
    // Keeps the index within disc.tracks for tracks the disc lacks. Track numbers start at 1; a 0
    // here would wrap the index.
    if (entry.track <= plan.discTracks) PlanEntry(entry, disc.tracks[entry.track - 1], options, true, plan);
  }
  return plan;
}

std::string TitleOwner(const PlannedTitle& title) {
  return title.track == 0 ? "the disc" : "track " + std::to_string(title.track);
}

Json PlanJson(const Plan& plan) {
  Json problems = Json::Array();
  for (const Problem& problem : plan.problems) {
    Json item = Json::Object();
    // An empty place, track 0 and an empty character are each given as a default Json value, not
    // as "" or 0.
    item.Set("where", problem.where.empty() ? Json() : Json(problem.where));
    item.Set("track", problem.track == 0 ? Json() : Json(problem.track));
    item.Set("character", problem.character.empty() ? Json() : Json(problem.character));
    item.Set("why", problem.why);
    problems.Push(std::move(item));
  }
  Json changes = Json::Array();
  for (const PlannedTitle& title : plan.titles) {
    if (!title.Changes()) continue;
    Json item = Json::Object();
    item.Set("track", title.track == 0 ? Json() : Json(title.track))
        .Set("width", WidthWord(title.rules.width))
        .Set("old", title.old)
        .Set("new", title.stored);
    changes.Push(std::move(item));
  }
  Json leftOut = Json::Array();
  for (const uint32_t track : plan.leftOut) leftOut.Push(track);
  Json json = Json::Object();
  // "titles" counts every planned title, "unchanged" those left out of "changes"; "new" there is
  // the text read back, not the one the source gave.
  json.Set("discTracks", plan.discTracks)
      .Set("sourceTracks", plan.sourceTracks)
      .Set("titles", plan.titles.size())
      .Set("unchanged", plan.titles.size() - plan.Changes());
  json.Set("changes", std::move(changes));
  json.Set("leftOut", std::move(leftOut));
  json.Set("problems", std::move(problems));
  return json;
}

}  // namespace dervo::app::title_import
