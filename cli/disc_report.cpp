#include "cli/disc_report.h"

#include <algorithm>

#include "cli/text_layout.h"
#include "cli/time_text.h"

namespace dervo::cli {
namespace {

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

Json SpaceJson(const Space& space) {
  Json json = Json::Object();
  json.Set("ms", space.ms).Set("time", FormatTime(space.ms));
  json.Set("bytes", space.bytes ? Json(*space.bytes) : Json());
  return json;
}

}  // namespace

uint32_t BytesPerFrame(const std::string& codec, uint32_t channels, uint32_t bitRate) {
  if (codec == "VX1") return channels == 1 ? 212 : 424;
  if (codec == "VX3") return bitRate == 132000 ? 212 : 106;
  return 0;
}

Space SpaceOf(uint32_t figure, uint32_t bytesPerFrame) {
  Space space;
  const uint64_t frames = bytesPerFrame == 0 ? figure : figure / bytesPerFrame;
  space.ms = frames * 512 * 1000 / 44100;
  if (bytesPerFrame != 0) space.bytes = figure;
  return space;
}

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

Json DiscJson(const DiscReport& report) {
  Json format = Json::Object();
  format.Set("codec", report.codec.empty() ? Json() : Json(report.codec));
  format.Set("channels", report.channels);
  format.Set("bitRate", report.codec.empty() ? Json() : Json(report.bitRate));

  Json tracks = Json::Array();
  for (const TrackReport& track : report.tracks) {
    Json entry = Json::Object();
    entry.Set("number", track.number)
        .Set("title", track.title)
        .Set("fullWidthTitle", track.fullTitle)
        .Set("codec", track.codec)
        .Set("kbps", track.kbps)
        .Set("halfRate", track.halfRate)
        .Set("durationMs", track.durationMs)
        .Set("duration", FormatTime(track.durationMs))
        .Set("bytes", track.bytes)
        .Set("attribute", track.attribute);
    tracks.Push(std::move(entry));
  }

  Json json = Json::Object();
  json.Set("device", report.device)
      .Set("title", report.title)
      .Set("fullWidthTitle", report.fullTitle)
      // cppcheck-suppress accessMoved ; the one use of format: cppcheck misreads the chain
      .Set("recordingFormat", std::move(format))
      .Set("freeSpace", SpaceJson(report.freeSpace))
      .Set("discSpace", SpaceJson(report.discSpace))
      .Set("writeProtected", report.writeProtected)
      .Set("deviceText", report.deviceText)
      .Set("tracks", std::move(tracks));
  return json;
}

}  // namespace dervo::cli
