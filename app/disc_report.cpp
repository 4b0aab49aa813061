// SPDX-License-Identifier: MIT
#include "app/disc_report.h"

#include <cstring>

#include "app/disc_titles.h"
#include "app/failure.h"
#include "app/recording.h"
#include "app/time_text.h"

namespace dervo::app {
namespace {

// Reads a disc once into plain values and turns those values into JSON, so the JSON step needs no
// recorder. ReadDisc asks the device in a fixed order, and a failed check throws before a
// half-filled report can be returned. The recording format has to be read before the space,
// because BytesPerFrame and SpaceOf need it to tell bytes from frames. DiscJson then works from
// the finished report and the caller's track ids, with null where the codec or a byte count is
// unknown.
Json SpaceJson(const Space& space) {
  Json json = Json::Object();
  json.Set("durationMs", space.ms).Set("duration", FormatTime(space.ms));
  json.Set("bytes", space.bytes ? Json(*space.bytes) : Json());
  return json;
}

}  // namespace

// VX1 is decided by the channels and VX3 by the bit rate. Any channel count but 1 takes the stereo
// size, and any VX3 rate but 132000 takes 106. As a check, 424 bytes a frame make 424 * 8 * 44100
// / 512, about 292 kbit/s.
uint32_t BytesPerFrame(const std::string& codec, uint32_t channels, uint32_t bitRate) {
  if (codec == "VX1") return channels == 1 ? 212 : 424;
  if (codec == "VX3") return bitRate == 132000 ? 212 : 106;
  return 0;
}

Space SpaceOf(uint32_t figure, uint32_t bytesPerFrame) {
  Space space;
  const uint64_t frames = bytesPerFrame == 0 ? figure : figure / bytesPerFrame;
  // Multiplying first keeps the precision, and the 64-bit `frames` keeps the product from
  // overflowing. A figure of 42400 at 424 bytes a frame is 100 frames, so 51200000 / 44100 gives
  // 1160 ms, rounded down.
  space.ms = frames * 512 * 1000 / 44100;
  // A figure in frames is no byte count, so `bytes` stays empty and SpaceJson writes null instead
  // of a wrong number.
  if (bytesPerFrame != 0) space.bytes = figure;
  return space;
}

DiscReport ReadDisc(const Recorder& recorder) {
  const DeviceHandle h = recorder.handle();
  DiscReport report;
  report.device = recorder.name();
  const int32_t discs = DervoGetDiscCount(h);
  // A negative count is a failed call, while zero is a good answer about an empty recorder, so the
  // two are reported apart.
  recorder.Check(discs >= 0, "ask whether a disc is loaded");
  if (discs == 0) throw Failure("no disc is loaded in \"" + recorder.name() + "\"", FailureKind::kRefused);

  report.title = ReadDiscTitle(recorder, TitleWidth::kHalf);
  report.fullTitle = ReadDiscTitle(recorder, TitleWidth::kFull);

  char codec[4] = {};
  uint16_t modeWord = 0;
  recorder.Check(DervoGetRecordingParameters(h, codec, &report.channels, &report.bitRate, &modeWord),
                 "read the recording format");
  // A codec name may fill all four bytes with no terminator, so the length is bounded by the
  // array.
  report.codec.assign(codec, strnlen(codec, sizeof codec));

  DeviceInfo space = {};
  recorder.Check(DervoGetDeviceInfo(h, &space), "read the disc space");
  const uint32_t bytesPerFrame = BytesPerFrame(report.codec, report.channels, report.bitRate);
  report.discSpace = SpaceOf(space.discSpace, bytesPerFrame);
  report.freeSpace = SpaceOf(space.freeSpace, bytesPerFrame);

  uint32_t isProtected = 0;
  recorder.Check(DervoWriteProtected(h, &isProtected), "read the write protection");
  report.writeProtected = isProtected != 0;

  char text[DERVO_DEVICE_TEXT_SIZE] = {};
  uint32_t number1 = 0, number2 = 0;
  DervoGetAVDeviceInfo(h, text, &number1, &number2);  // always 1: an empty text when unreadable
  report.deviceText = HostToUtf8(std::string_view(text, strnlen(text, sizeof text)));

  const int32_t count = DervoFileCount(h);
  recorder.Check(count >= 0, "read the number of tracks");
  // The check above rules out a negative count, which this cast would turn into a huge one. A
  // count of zero leaves the track list empty.
  for (uint32_t number = 1; number <= static_cast<uint32_t>(count); ++number) {
    MusicInfo info = {};
    recorder.Check(DervoGetMusicAttribution(h, number, &info), "read track " + std::to_string(number));
    TrackReport track;
    track.number = number;
    track.codec.assign(info.codecName, strnlen(info.codecName, sizeof info.codecName));
    track.kbps = info.bitRate;
    track.halfRate = info.halfRate != 0;
    track.durationMs = info.duration;
    track.bytes = info.size;
    track.attribute = info.attributeFlag;
    track.title = ReadTrackTitle(recorder, number, TitleWidth::kHalf);
    track.fullTitle = ReadTrackTitle(recorder, number, TitleWidth::kFull);
    report.tracks.push_back(std::move(track));
  }
  return report;
}

std::string RecordingWordsOf(const DiscReport& report) {
  if (report.codec.empty()) return "";
  return RecordingWords(RecordingFormat{report.codec, report.channels, report.bitRate / 1000});
}

Json DiscJson(const DiscReport& report, const std::vector<uint64_t>& trackIds) {
  Json format = Json::Object();
  format.Set("codec", report.codec.empty() ? Json() : Json(report.codec));
  format.Set("channels", report.channels);
  format.Set("kbps", report.codec.empty() ? Json() : Json(report.bitRate / 1000));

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
    // The index comes from the address of the element, so the loop must go on binding a reference
    // into report.tracks; a copy would give a meaningless difference.
    const size_t index = static_cast<size_t>(&track - report.tracks.data());
    // Ids are matched by position, and tracks past the end of `trackIds` get no "id" at all.
    if (index < trackIds.size()) entry.Set("id", trackIds[index]);
    tracks.Push(std::move(entry));
  }

  Json json = Json::Object();
  json.Set("schemaVersion", kJsonSchemaVersion)
      .Set("device", report.device)
      .Set("title", report.title)
      .Set("fullWidthTitle", report.fullTitle)
      // cppcheck-suppress accessMoved ; the one use of format: cppcheck misreads the chain
      .Set("recordingFormat", std::move(format))
      .Set("recordingWords", report.codec.empty() ? Json() : Json(RecordingWordsOf(report)))
      .Set("freeSpace", SpaceJson(report.freeSpace))
      .Set("discSpace", SpaceJson(report.discSpace))
      .Set("writeProtected", report.writeProtected)
      .Set("deviceText", report.deviceText)
      .Set("tracks", std::move(tracks));
  return json;
}

}  // namespace dervo::app
