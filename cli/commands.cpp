/*
 * Carries out one parsed command and returns a Reply with text to print, the same result as JSON,
 * and a note or hint. RunCommand deals first with what needs no recorder, then opens one Recorder,
 * passes it to the function for that command or group of commands, and closes it. Those functions
 * call the library through the recorder's handle and give most results to Check or CheckChange
 * with a phrase saying what was tried. Code after such a check relies on the call having
 * succeeded. The functions keep no state between calls.
 */
#include "cli/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "DervoAPI.h"
#include "cli/disc_report.h"
#include "cli/failure.h"
#include "cli/recorder.h"
#include "cli/text_layout.h"
#include "cli/time_text.h"
#include "cli/title_text.h"

namespace dervo::cli {
namespace {

const char* WidthName(bool full) { return full ? "full-width" : "half-width"; }
std::string TrackName(uint32_t track) { return "track " + std::to_string(track); }

// The library's last argument picks the width, 0 for full and 1 for half, the reverse of the bool
// here. The buffer starts zeroed and strnlen stops at its end, so a title that fills it without a
// terminator is still read within bounds.
std::string ReadDiscTitle(const Recorder& recorder, bool full) {
  char buffer[DERVO_TITLE_BUFFER_SIZE] = {};
  recorder.Check(DervoGetDiscName(recorder.handle(), buffer, full ? 0 : 1),
                 std::string("read the ") + WidthName(full) + " disc title");
  return HostToUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

std::string ReadTrackTitle(const Recorder& recorder, uint32_t track, bool full) {
  char buffer[DERVO_TITLE_BUFFER_SIZE] = {};
  recorder.Check(DervoGetMusicTitle(recorder.handle(), track, buffer, full ? 0 : 1),
                 std::string("read the ") + WidthName(full) + " title of " + TrackName(track));
  return HostToUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

// The Shift-JIS form of a title the recorder can hold, or a usage failure
// saying why it cannot; nothing has been sent at that point.
std::string EncodeOrFail(const Invocation& invocation, const std::string& what, size_t halfLimit, size_t fullLimit) {
  const TitleRules rules{invocation.full ? TitleWidth::kFull : TitleWidth::kHalf, invocation.kana,
                         invocation.full ? fullLimit : halfLimit};
  EncodedTitle encoded = EncodeTitle(*invocation.text, rules);
  if (!encoded.problem.empty()) throw Failure("cannot set " + what + ": " + encoded.problem, kExitUsage);
  return encoded.host;
}

Reply Devices() {
  Reply reply;
  const int32_t count = DervoEnumerateDevice();
  Json names = Json::Array();
  // A count of zero or below skips the loop, leaving an empty JSON list and, further down, the
  // hint.
  for (int32_t i = 0; i < count; ++i) {
    char name[DERVO_DEVICE_NAME_MAX] = {};
    if (!DervoGetDeviceName(static_cast<uint32_t>(i), name)) continue;  // gone since the count
    const std::string text(name, strnlen(name, sizeof name));
    // People see the name through VisibleText, while the JSON keeps the text as the library gave
    // it, so that a script can pass it back as a device name.
    reply.text += VisibleText(text) + "\n";
    names.Push(text);
  }
  reply.json.Set("devices", std::move(names));
  if (count < 1) {
    reply.hint = "no recorder found; try the simulated one with 'dervo --sim info', or DERVO_SIM=sim:FILE to list one";
  }
  return reply;
}

// Gathers everything the info command shows, in a series of separate requests. The first result
// that fails its check ends it, so a report is returned whole or not at all; the device text is
// the one part allowed to be missing.
DiscReport ReadDisc(const Recorder& recorder) {
  const DeviceHandle h = recorder.handle();
  DiscReport report;
  report.device = recorder.name();
  const int32_t discs = DervoGetDiscCount(h);
  // A negative count means the question failed, and zero means the recorder answered that it is
  // empty; the two get different messages.
  recorder.Check(discs >= 0, "ask whether a disc is loaded");
  if (discs == 0) throw Failure("no disc is loaded in \"" + recorder.name() + "\"");

  report.title = ReadDiscTitle(recorder, false);
  report.fullTitle = ReadDiscTitle(recorder, true);

  char codec[4] = {};
  uint16_t modeWord = 0;
  recorder.Check(DervoGetRecordingParameters(h, codec, &report.channels, &report.bitRate, &modeWord),
                 "read the recording format");
  // A codec name may fill all four bytes and leave no room for a terminator, so its length is
  // bounded by the array.
  report.codec.assign(codec, strnlen(codec, sizeof codec));

  DeviceInfo space = {};
  recorder.Check(DervoGetDeviceInfo(h, &space), "read the disc space");
  // Both space figures are worked out from the codec, channels and bit rate just read, so the
  // recording format has to be read before them. They describe the room at the current recording
  // format, not at that of the tracks on the disc.
  const uint32_t bytesPerFrame = BytesPerFrame(report.codec, report.channels, report.bitRate);
  report.discSpace = SpaceOf(space.discSpace, bytesPerFrame);
  report.freeSpace = SpaceOf(space.freeSpace, bytesPerFrame);

  uint32_t isProtected = 0;
  recorder.Check(DervoWriteProtected(h, &isProtected), "read the write protection");
  report.writeProtected = isProtected != 0;

  char text[256] = {};
  uint32_t number1 = 0, number2 = 0;
  DervoGetAVDeviceInfo(h, text, &number1, &number2);  // always 1: an empty text when unreadable
  report.deviceText = HostToUtf8(std::string_view(text, strnlen(text, sizeof text)));

  const int32_t count = DervoFileCount(h);
  // Must come before the cast in the loop below: a count of -1 would turn into 4294967295 tracks.
  recorder.Check(count >= 0, "read the number of tracks");
  // The library counts tracks from 1, so the last one has the number count itself.
  for (uint32_t number = 1; number <= static_cast<uint32_t>(count); ++number) {
    MusicInfo info = {};
    recorder.Check(DervoGetMusicAttribution(h, number, &info), "read " + TrackName(number));
    TrackReport track;
    track.number = number;
    track.codec.assign(info.codecName, strnlen(info.codecName, sizeof info.codecName));
    track.kbps = info.bitRate;
    track.halfRate = info.halfRate != 0;
    track.durationMs = info.duration;
    track.bytes = info.size;
    track.attribute = info.attributeFlag;
    // Two further requests for each track, one per width: a disc of 10 tracks takes 30 calls in
    // this loop.
    track.title = ReadTrackTitle(recorder, number, false);
    track.fullTitle = ReadTrackTitle(recorder, number, true);
    report.tracks.push_back(std::move(track));
  }
  return report;
}

// Without a text this reads the title, and with one it sets it. An empty text still counts as
// given, because the test is whether the option holds a value.
Reply Title(const Invocation& invocation, const Recorder& recorder) {
  Reply reply;
  const std::string what = std::string("the ") + WidthName(invocation.full) + " disc title";
  if (!invocation.text) {
    const std::string title = ReadDiscTitle(recorder, invocation.full);
    reply.text = VisibleText(title) + "\n";
    reply.json.Set("width", invocation.full ? "full" : "half").Set("title", title);
    return reply;
  }
  // The disc title has one byte limit for both widths, unlike the track titles in Rename.
  const std::string host = EncodeOrFail(invocation, what, kDiscTitleBytes, kDiscTitleBytes);
  recorder.CheckChange(
      DervoSetDiscName(recorder.handle(), host.c_str(), invocation.full ? 0 : 1, invocation.kana ? 1 : 0),
      "set " + what);
  reply.json.Set("width", invocation.full ? "full" : "half").Set("title", *invocation.text);
  reply.note = "Disc title set to \"" + *invocation.text + "\".";
  return reply;
}

// Unlike Title it has no reading form, so invocation.text must be present; EncodeOrFail
// dereferences it at once.
Reply Rename(const Invocation& invocation, const Recorder& recorder) {
  Reply reply;
  const std::string what =
      std::string("the ") + WidthName(invocation.full) + " title of " + TrackName(invocation.track);
  const std::string host = EncodeOrFail(invocation, what, kHalfTrackTitleBytes, kFullTrackTitleBytes);
  recorder.CheckChange(DervoChangeMusicTitle(recorder.handle(), invocation.track, host.c_str(), invocation.full ? 0 : 1,
                                             invocation.kana ? 1 : 0),
                       "set " + what, invocation.track);
  reply.json.Set("track", invocation.track)
      .Set("width", invocation.full ? "full" : "half")
      .Set("title", *invocation.text);
  reply.note = "Track " + std::to_string(invocation.track) + " renamed to \"" + *invocation.text + "\".";
  return reply;
}

// Sets the code when one was given, otherwise reads it. Both ways show it as two hex digits, so
// 0x5 appears as 0x05; the JSON carries it as a number.
Reply Charcode(const Invocation& invocation, const Recorder& recorder) {
  Reply reply;
  char hex[8];
  const std::string what = std::string("character code of the ") + WidthName(invocation.full) + " disc title";
  reply.json.Set("width", invocation.full ? "full" : "half");
  if (invocation.code) {
    recorder.CheckChange(DervoPutCharacterCode(recorder.handle(), *invocation.code, invocation.full ? 0 : 1),
                         "set the " + what);
    std::snprintf(hex, sizeof hex, "0x%02X", *invocation.code);
    reply.json.Set("code", *invocation.code);
    reply.note = "The " + what + " is now " + hex + ".";
    return reply;
  }
  uint8_t code = 0;
  recorder.Check(DervoGetCharacterCode(recorder.handle(), &code, invocation.full ? 0 : 1), "read the " + what);
  std::snprintf(hex, sizeof hex, "0x%02X", code);
  // The recorder reports 0xFF when the entry holds no code.
  reply.text = std::string(hex) + (code == 0xFF ? " (none)" : "") + "\n";
  // "present" spares a reader of the JSON from knowing that 255 stands for no code.
  reply.json.Set("code", code).Set("present", code != 0xFF);
  return reply;
}

// A change that the recorder carries out, or with --dry-run only judges.
Reply Change(const Invocation& invocation, const std::string& done, const std::string& would) {
  Reply reply;
  reply.json.Set("dryRun", invocation.dryRun);
  reply.note = invocation.dryRun ? "The recorder would " + would + " (nothing was changed)." : done;
  return reply;
}

// Runs the commands that change the tracks. Of these only divide and combine can be asked as a dry
// run, since the calls for delete, erase and move take no control argument.
Reply Edit(const Invocation& invocation, const Recorder& recorder) {
  const DeviceHandle h = recorder.handle();
  const uint32_t a = invocation.track, b = invocation.secondTrack;
  const int32_t control = invocation.dryRun ? 0 : 1;  // 0: SPECIFIC INQUIRY, the recorder only answers
  Reply reply;
  switch (invocation.command) {
    case Command::kDelete:
      // The library's calls do not agree on success: here it is 0, for erase and move it is
      // anything but 0, and for divide and combine it is DERVO_S_OK. Each comparison has to stay
      // with its own call.
      recorder.CheckChange(DervoDeleteFile(h, a) == 0, "delete " + TrackName(a), a);
      reply.note = "Deleted track " + std::to_string(a) + ".";
      reply.json.Set("deleted", a);
      return reply;
    case Command::kErase:
      recorder.CheckChange(DervoAllDelete(h) != 0, "delete every track");
      reply.note = "Deleted every track.";
      reply.json.Set("erased", true);
      return reply;
    case Command::kMove:
      recorder.CheckChange(DervoMoveAudioTrack(h, a, b) != 0,
                           "move " + TrackName(a) + " to position " + std::to_string(b), a, b);
      reply.note = "Moved track " + std::to_string(a) + " to position " + std::to_string(b) + ".";
      reply.json.Set("from", a).Set("to", b);
      return reply;
    case Command::kDivide: {
      // The time must have been given, as it is dereferenced without a test here and in the calls
      // below.
      const std::string at = FormatTime(static_cast<uint32_t>(*invocation.timeMs));
      recorder.CheckChange(
          DervoDivideAudioTrack(h, a, *invocation.timeMs, control) == DERVO_S_OK,
          std::string(invocation.dryRun ? "ask about dividing " : "divide ") + TrackName(a) + " at " + at, a, 0,
          invocation.timeMs);
      // Change returns a new Reply that replaces the one above, so fields set before this point
      // would be lost; the JSON fields are added after it.
      reply = Change(invocation, "Divided track " + std::to_string(a) + " at " + at + ".",
                     "divide track " + std::to_string(a) + " at " + at);
      reply.json.Set("track", a).Set("atMs", *invocation.timeMs).Set("at", at);
      return reply;
    }
    case Command::kCombine:
      recorder.CheckChange(DervoCombineAudioTrack(h, a, b, control) == DERVO_S_OK,
                           std::string(invocation.dryRun ? "ask about combining " : "combine ") + "tracks " +
                               std::to_string(a) + " and " + std::to_string(b),
                           a, b, std::nullopt, true);
      reply = Change(invocation, "Combined tracks " + std::to_string(a) + " and " + std::to_string(b) + ".",
                     "combine tracks " + std::to_string(a) + " and " + std::to_string(b));
      reply.json.Set("first", a).Set("second", b);
      return reply;
    default:
      // Reached only when RunCommand sends a command here that has no case above: a mistake in the
      // program, not in its use.
      throw std::logic_error("not an editing command");
  }
}

Reply Deck(const Invocation& invocation, const Recorder& recorder) {
  const DeviceHandle h = recorder.handle();
  const uint32_t track = invocation.track;
  Reply reply;
  switch (invocation.command) {
    case Command::kPlay:
      // Track 0 stands for no track named, which is free for this because tracks count from 1.
      if (track == 0) {
        recorder.Check(DervoPlayAudio(h, 0x75) != 0, "play");  // the play mode the library's own play uses
        reply.note = "Playing.";
      } else {
        const int32_t result = DervoPlayNthAudioTrack(h, track);
        // Taken right after the call, before another library call can replace it; both failure
        // messages below use it.
        const uint32_t code = DervoGetLastError();
        // -2 means that the track could not be found, and other nonzero results that playing it
        // failed, so -2 has to be tested first.
        if (result == -2) throw Failure(FailureMessage("find " + TrackName(track), code));
        if (result != 0) throw Failure(FailureMessage("play " + TrackName(track), code));
        reply.note = "Playing track " + std::to_string(track) + ".";
        reply.json.Set("track", track);
      }
      reply.json.Set("playing", true);
      return reply;
    case Command::kStop:
      // Ending a recording and ending playback are different calls with opposite tests for
      // success: DERVO_S_OK for the first, nonzero for the second.
      if (invocation.stopRecording) {
        recorder.Check(DervoStopRecord(h) == DERVO_S_OK, "stop recording");
        reply.note = "Recording stopped.";
      } else {
        recorder.Check(DervoStopPlay(h) != 0, "stop playing");
        reply.note = "Stopped.";
      }
      reply.json.Set("stopped", invocation.stopRecording ? "recording" : "playing");
      return reply;
    case Command::kSeek:
      // With a time the recorder is sent to that point within the track, otherwise just to the
      // track. The JSON has "positionMs" only in the first case.
      if (invocation.timeMs) {
        const std::string at = FormatTime(static_cast<uint32_t>(*invocation.timeMs));
        recorder.CheckChange(DervoAMSByTrackHMSF(h, track, *invocation.timeMs) != 0,
                             "go to " + at + " in " + TrackName(track), track, 0, invocation.timeMs);
        reply.note = "At " + at + " in track " + std::to_string(track) + ".";
        reply.json.Set("positionMs", *invocation.timeMs);
      } else {
        recorder.CheckChange(DervoSearchAudioTrack(h, track) != 0, "find " + TrackName(track), track);
        reply.note = "At track " + std::to_string(track) + ".";
      }
      reply.json.Set("track", track);
      return reply;
    case Command::kStatus: {
      uint32_t current = 0, positionMs = 0;
      uint8_t status = 0;
      // The position and the status come from two requests, so on a moving recorder they may
      // belong to slightly different moments.
      recorder.Check(DervoGetPlayCounter(h, &current, &positionMs) != 0, "read the play position");
      recorder.Check(DervoGetDiscOperatingModeStatus(h, &status) != 0, "read the operating status");
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", status);
      reply.text = "Track     " + std::to_string(current) + "\nPosition  " + FormatTime(positionMs) + "\nStatus    " +
                   hex + "\n";
      reply.json.Set("track", current).Set("positionMs", positionMs).Set("position", FormatTime(positionMs));
      reply.json.Set("status", status);
      return reply;
    }
    case Command::kPower:
      if (invocation.power == PowerChange::kToggle) {
        recorder.Check(DervoPowerToggle(h) != 0, "toggle the power");
        reply.note = "Power toggled.";
        reply.json.Set("power", "toggled");
      } else {
        // The toggle is dealt with above, so whatever is not kOn here means off.
        const bool on = invocation.power == PowerChange::kOn;
        recorder.Check(DervoPower(h, on ? 1 : 0, 1) == DERVO_S_OK,
                       std::string("switch the power ") + (on ? "on" : "off"));
        reply.note = std::string("Power switched ") + (on ? "on." : "off.");
        reply.json.Set("power", on ? "on" : "off");
      }
      return reply;
    case Command::kEject:
      recorder.Check(DervoEject(h, 1) == DERVO_S_OK, "eject the disc");
      reply.note = "Disc ejected.";
      reply.json.Set("ejected", true);
      return reply;
    // RunCommand sends every command without a case of its own to this function, so one added to
    // the enum but not handled ends up here.
    default:
      throw std::logic_error("not a deck command");
  }
}

// Sets the format first and then starts the new track, which is to be recorded in it. If the
// second call fails, nothing here puts the former format back. With --dry-run both calls are made
// with control 0, as inquiries.
Reply Record(const Invocation& invocation, const Recorder& recorder) {
  const DeviceHandle h = recorder.handle();
  const int32_t control = invocation.dryRun ? 0 : 1;
  const std::string format = invocation.codec + ", " + (invocation.channels == 1 ? "mono" : "stereo") + ", " +
                             std::to_string(invocation.kbps) + " kbit/s";
  recorder.CheckChange(
      DervoConfigureDestinationPlug(h, invocation.codec.c_str(), invocation.channels,
                                    static_cast<int32_t>(invocation.kbps * 1000), 0, control) == DERVO_S_OK,
      std::string(invocation.dryRun ? "ask about recording in " : "set the recording format to ") + format);
  uint32_t newTrack = 0;
  recorder.CheckChange(DervoRecordNewTrack(h, 0, &newTrack, control) == DERVO_S_OK,
                       invocation.dryRun ? "ask about recording a new track" : "start recording a new track");
  Reply reply = Change(invocation, "Recording track " + std::to_string(newTrack) + " (" + format + ").",
                       "record a new track in " + format);
  reply.json.Set("codec", invocation.codec).Set("channels", invocation.channels).Set("kbps", invocation.kbps);
  if (!invocation.dryRun) reply.json.Set("track", newTrack);  // an inquiry's answer names no track
  return reply;
}

// Works out how large a file would be on the recorder, from a number of bytes or from a file's
// size. It needs no open device, so RunCommand calls it before choosing one. Trouble with the
// named file counts as bad usage.
Reply Size(const Invocation& invocation) {
  uint64_t bytes = 0;
  if (invocation.sizeBytes) {
    bytes = *invocation.sizeBytes;
  } else {
    struct stat info {};
    if (stat(invocation.sizeFile.c_str(), &info) != 0) {
      throw Failure("cannot read \"" + invocation.sizeFile + "\": " + std::strerror(errno), kExitUsage);
    }
    if (!S_ISREG(info.st_mode)) throw Failure("\"" + invocation.sizeFile + "\" is not a file", kExitUsage);
    bytes = static_cast<uint64_t>(info.st_size);
    // Tested on the 64-bit value, because the library takes 32 bits: a file of 4294967296 bytes
    // would be passed on as 0. One byte less still fits.
    if (bytes > 0xFFFFFFFFull) throw Failure("\"" + invocation.sizeFile + "\" is 4 GiB or larger", kExitUsage);
  }
  const int32_t result =
      DervoCalcFileSizeOnDervo(static_cast<uint32_t>(bytes), 0, invocation.codec.c_str(), 0, invocation.kbps);
  // The error value has to be tested before the cast to unsigned, after which -1 would read as
  // 4294967295 bytes. Other negative results are sizes of 2 GiB and up: -2147483648 stands for
  // 2147483648.
  if (result == -1) {
    throw Failure("the library gives no size for " + std::to_string(bytes) + " bytes of " + invocation.codec +
                  (invocation.codec == "PCM" ? " (a PCM file has a 16-byte header)" : ""));
  }
  const auto onRecorder = static_cast<uint32_t>(result);  // wraps at 32 bits: read unsigned
  Reply reply;
  reply.text = std::to_string(onRecorder) + "\n";
  reply.note = FormatBytes(onRecorder) + " on the recorder for " + std::to_string(bytes) + " bytes of " +
               invocation.codec +
               (invocation.codec == "VX3" ? " at " + std::to_string(invocation.kbps) + " kbit/s" : "") + ".";
  reply.json.Set("fileBytes", bytes).Set("codec", invocation.codec);
  // A rate of 0 means that none applies, so the JSON gets an empty value there and not the number
  // 0.
  reply.json.Set("kbps", invocation.kbps == 0 ? Json() : Json(invocation.kbps)).Set("bytesOnRecorder", onRecorder);
  return reply;
}

// Names the AV/C response code in an answer's first byte. Codes without a case, 0x0E among them,
// get the default text, so the result is never null.
const char* ResponseName(uint8_t code) {
  switch (code) {
    case 0x08:
      return "NOT IMPLEMENTED";
    case 0x09:
      return "ACCEPTED";
    case 0x0A:
      return "REJECTED";
    case 0x0B:
      return "IN TRANSITION";
    case 0x0C:
      return "IMPLEMENTED/STABLE";
    case 0x0D:
      return "CHANGED";
    case 0x0F:
      return "INTERIM";
    default:
      return "not a response code";
  }
}

// Sends the frame as given and reads one answer. An INTERIM answer is reported like the others,
// and no second read follows for the final one.
Reply Raw(const Invocation& invocation, const Recorder& recorder) {
  const DeviceHandle h = recorder.handle();
  const auto length = static_cast<uint32_t>(invocation.frame.size());
  recorder.Check(DervoUsbAvcSend(h, invocation.frame.data(), length) != 0, "send the frame");
  uint8_t answer[512] = {};
  uint32_t received = 0;
  recorder.Check(DervoUsbAvcRecv(h, answer, sizeof answer, &received) != 0, "read the answer");
  // Keeps a reported length above 512 from making HexBytes read past the end of the buffer.
  received = std::min<uint32_t>(received, sizeof answer);
  Reply reply;
  const std::string hex = HexBytes(answer, received);
  reply.text = hex + "\n";
  reply.json.Set("sent", HexBytes(invocation.frame.data(), invocation.frame.size())).Set("received", hex);
  // With nothing received, answer[0] is only the zero the buffer started with, so no name is
  // derived from it.
  reply.json.Set("response", received > 0 ? Json(ResponseName(answer[0])) : Json());
  reply.note = received > 0 ? std::string(ResponseName(answer[0])) + ", " + std::to_string(received) + " bytes"
                            : "an empty answer";
  return reply;
}

}  // namespace

// Runs the command in two steps: the first switch settles what can be answered or refused without
// a recorder, the second needs one open. Failures leave as exceptions. The terminal flag and the
// columns matter only to the layout of info.
Reply RunCommand(const Invocation& invocation, bool terminal, size_t columns) {
  switch (invocation.command) {
    case Command::kDevices:
      return Devices();
    case Command::kSize:
      return Size(invocation);
    case Command::kErase:
      // Asked before the device is chosen, so an erase without --yes is refused even when no
      // recorder is connected, and nothing is sent.
      if (!invocation.yes) {
        throw Failure("erase deletes every track on the disc; to go ahead, run 'dervo erase --yes'", kExitUsage);
      }
      break;
    default:
      break;
  }

  // One recorder serves the whole command, so the several requests of info or record go through
  // the same handle.
  Recorder recorder(ChooseDevice(invocation.device), invocation.trace);
  Reply reply;
  switch (invocation.command) {
    case Command::kInfo: {
      const DiscReport report = ReadDisc(recorder);
      reply.text = RenderDisc(report, terminal, columns);
      reply.json = DiscJson(report);
      break;
    }
    case Command::kTitle:
      reply = Title(invocation, recorder);
      break;
    case Command::kRename:
      reply = Rename(invocation, recorder);
      break;
    case Command::kCharcode:
      reply = Charcode(invocation, recorder);
      break;
    case Command::kDelete:
    case Command::kErase:
    case Command::kMove:
    case Command::kDivide:
    case Command::kCombine:
      reply = Edit(invocation, recorder);
      break;
    case Command::kRecord:
      reply = Record(invocation, recorder);
      break;
    case Command::kRaw:
      reply = Raw(invocation, recorder);
      break;
    // The deck commands have no cases of their own. A new command that belongs elsewhere needs one
    // above, or it ends in Deck's logic_error with the recorder already open.
    default:
      reply = Deck(invocation, recorder);
      break;
  }
  // Reached only when the command succeeded; an exception from above passes it by and leaves the
  // recorder to its destructor.
  recorder.Close();
  return reply;
}

}  // namespace dervo::cli
