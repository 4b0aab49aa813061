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

std::string FormatName(const DiscReport& report) {
  if (report.codec.empty()) return "unknown to this library";
  return VisibleText(report.codec) + ", " + (report.channels == 1 ? "mono" : "stereo") + ", " +
         std::to_string(report.bitRate / 1000) + " kbit/s";
}

std::string SpaceText(const Space& space) {
  std::string text = FormatTime(space.ms);
  if (space.bytes) {
    text += ", " + FormatBytes(*space.bytes);
    if (*space.bytes >= 1024) text += " (" + std::to_string(*space.bytes) + " bytes)";
  }
  return text;
}

}  // namespace

std::string RenderDisc(const DiscReport& report, bool terminal, size_t columns) {
  std::string out;
  auto field = [&](const char* name, const std::string& value) { out += FitCell(name, 11) + value + "\n"; };
  field("Title", TitleOrNone(report.title));
  field("Full-width", TitleOrNone(report.fullTitle));
  field("Format", FormatName(report));
  field("Free", SpaceText(report.freeSpace));
  field("Disc space", SpaceText(report.discSpace));
  field("Protected", report.writeProtected ? "yes" : "no");
  if (!report.deviceText.empty()) field("Device", VisibleText(report.deviceText));
  out += "\n";

  if (report.tracks.empty()) {
    out += "No tracks.\n";
  } else {
    std::vector<Column> table = {{"#", Align::kRight},
                                 {"Title", Align::kLeft, 28},
                                 {"Full-width title", Align::kLeft, 28},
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
    out += FormatTable(table, rows, terminal ? columns : 0);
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
