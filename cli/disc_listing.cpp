// SPDX-License-Identifier: MIT
#include "cli/disc_listing.h"

#include <algorithm>
#include <vector>

#include "app/time_text.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

using app::DiscReport;
using app::FormatTime;
using app::Space;
using app::TrackReport;

std::string TitleOrNone(const std::string& title) { return title.empty() ? "(none)" : VisibleText(title); }

std::string RecordingFormatText(const DiscReport& report) {
  const std::string words = app::RecordingWordsOf(report);
  return words.empty() ? "unknown to this library" : VisibleText(words);
}

std::string SpaceText(const Space& space) {
  std::string text = FormatTime(space.ms);
  if (space.bytes) {
    text += ", " + FormatBytes(*space.bytes);
    if (*space.bytes >= 1024) text += " (" + std::to_string(*space.bytes) + " bytes)";
  }
  return text;
}

// The room a title keeps before columns are dropped for it.
constexpr size_t kTitleRoom = 12;

// Leaves out the columns of least use, one at a time, while the table would
// leave a title less than kTitleRoom columns (or less than it needs).
void DropColumnsToFit(std::vector<Column>& table, std::vector<std::vector<std::string>>& rows, size_t lineWidth,
                      bool ambiguousWide) {
  static const char* const kDropOrder[] = {"Attr", "Bytes", "Codec", "kbit/s", "Full-width title", "Length"};
  const auto needed = [&] {
    size_t total = 2 * (table.size() - 1);
    for (size_t c = 0; c < table.size(); ++c) {
      size_t width = DisplayWidth(table[c].heading, ambiguousWide);
      for (const auto& row : rows) width = std::max(width, DisplayWidth(row[c], ambiguousWide));
      total += table[c].shrinks ? std::min(width, std::max(kTitleRoom, DisplayWidth(table[c].heading))) : width;
    }
    return total;
  };
  for (const char* heading : kDropOrder) {
    if (needed() <= lineWidth) return;
    const auto it = std::find_if(table.begin(), table.end(), [&](const Column& c) { return c.heading == heading; });
    const auto index = static_cast<size_t>(it - table.begin());
    table.erase(it);
    for (auto& row : rows) row.erase(row.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

}  // namespace

std::string RenderDisc(const DiscReport& report, bool terminal, size_t columns, bool ambiguousWide) {
  std::string out;
  auto field = [&](const char* name, const std::string& value) { out += FitCell(name, 11) + value + "\n"; };
  field("Title", TitleOrNone(report.title));
  field("Full-width", TitleOrNone(report.fullTitle));
  field("Format", RecordingFormatText(report));
  field("Free", SpaceText(report.freeSpace));
  field("Disc space", SpaceText(report.discSpace));
  field("Protected", report.writeProtected ? "yes" : "no");
  if (!report.deviceText.empty()) field("Device", VisibleText(report.deviceText));
  out += "\n";

  if (report.tracks.empty()) {
    out += "No tracks.\n";
  } else {
    std::vector<Column> table = {{"#", Align::kRight},
                                 {"Title", Align::kLeft, true},
                                 {"Full-width title", Align::kLeft, true},
                                 {"Codec"},
                                 {"kbit/s", Align::kRight},
                                 {"Length", Align::kRight},
                                 {"Bytes", Align::kRight},
                                 {"Attr", Align::kRight}};
    std::vector<std::vector<std::string>> rows;
    uint64_t totalMs = 0;
    for (const TrackReport& track : report.tracks) {
      rows.push_back({std::to_string(track.number), VisibleText(track.title), VisibleText(track.fullTitle),
                      VisibleText(track.codec), std::to_string(track.kbps), FormatTime(track.durationMs),
                      std::to_string(track.bytes), std::to_string(track.attribute)});
      totalMs += track.durationMs;
    }
    if (terminal) DropColumnsToFit(table, rows, columns, ambiguousWide);
    out += FormatTable(table, rows, terminal ? columns : 0, ambiguousWide);
    out += std::to_string(report.tracks.size()) + (report.tracks.size() == 1 ? " track, " : " tracks, ") +
           FormatTime(totalMs) + "\n";
  }

  if (terminal && report.freeSpace.bytes) {
    std::vector<uint64_t> sizes;
    uint64_t used = 0;
    for (const TrackReport& track : report.tracks) {
      sizes.push_back(track.bytes);
      used += track.bytes;
    }
    const uint64_t total = used + *report.freeSpace.bytes;
    const unsigned freePercent =
        total == 0 ? 100 : static_cast<unsigned>(uint64_t{*report.freeSpace.bytes} * 100 / total);
    const std::string legend = "  " + std::to_string(freePercent) + "% free";
    const size_t width = std::clamp<size_t>(columns > legend.size() + 2 ? columns - legend.size() - 2 : 10, 10, 72);
    out += "\n" + UsageBar(sizes, *report.freeSpace.bytes, width) + legend + "\n";
  }
  return out;
}

}  // namespace dervo::cli
