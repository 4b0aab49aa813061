// SPDX-License-Identifier: MIT
#include "app/deck.h"

#include <iterator>
#include <string>

#include "DervoAPI.h"
#include "app/exchange.h"
#include "app/failure.h"
#include "app/time_text.h"

namespace dervo::app {

// Drives the deck through the Dervo calls and turns each result into an Outcome, a note for people
// and JSON for programs, or into a Failure. The calls do not agree on what success looks like:
// some return nonzero, some DERVO_S_OK, and playing a numbered track returns 0, so each comparison
// belongs to its own call. Stopping a recording first reads the status, and loading first asks
// whether a disc is in. The status words serve both the JSON and the decision in Stop.
Outcome Play(const Recorder& recorder, uint32_t track) {
  const DeviceHandle h = recorder.handle();
  Outcome outcome;
  if (track == 0) {
    recorder.Check(DervoPlayAudio(h, kPlayMode) != 0, "play");
    outcome.note = "Playing.";
  } else {
    const int32_t result = DervoPlayNthAudioTrack(h, track);
    // -2: the search for the track failed, which says why where it can.
    recorder.CheckChange(result != -2, "find " + TrackName(track), {.track = track});
    // Any other nonzero result is reported as a failure to play, not to find, so this check has to
    // follow the one for -2.
    recorder.Check(result == 0, "play " + TrackName(track));
    outcome.note = "Playing track " + std::to_string(track) + ".";
    outcome.json.Set("track", track);
  }
  outcome.json.Set("playing", true);
  return outcome;
}

Outcome Stop(const Recorder& recorder, bool recording) {
  Outcome outcome;
  if (recording) {
    // A deck that says it does something else records nothing to stop.
    const char* state = OperatingStatusName(ReadStatus(recorder).status);
    // Only a known state other than recording holds the command back. Status 0x01 gives "playing"
    // and nothing is sent; an unknown byte gives null, and the stop is sent because the deck may
    // be recording.
    if (state != nullptr && std::string(state) != "recording") {
      outcome.note = std::string("Nothing was recording (the deck is ") + state + ").";
      // A null "stopped" with the state beside it tells a program that nothing was stopped,
      // without making it an error.
      outcome.json.Set("stopped", Json()).Set("state", state);
      return outcome;
    }
    recorder.Check(DervoStopRecord(recorder.handle()) == DERVO_S_OK, "stop recording");
    outcome.note = "Recording stopped.";
  } else {
    recorder.Check(DervoStopPlay(recorder.handle()) != 0, "stop playing");
    outcome.note = "Stopped.";
  }
  outcome.json.Set("stopped", recording ? "recording" : "playing");
  return outcome;
}

Outcome Seek(const Recorder& recorder, uint32_t track, std::optional<int32_t> timeMs) {
  const DeviceHandle h = recorder.handle();
  Outcome outcome;
  // Tests whether a time was given, not its value: a time of 0 still goes to the call that takes a
  // time.
  if (timeMs) {
    const std::string at = FormatTime(static_cast<uint32_t>(*timeMs));
    recorder.CheckChange(DervoAMSByTrackHMSF(h, track, *timeMs) != 0, "go to " + at + " in " + TrackName(track),
                         {.track = track, .timeMs = timeMs});
    outcome.note = "At " + at + " in track " + std::to_string(track) + ".";
    outcome.json.Set("positionMs", *timeMs);
  } else {
    recorder.CheckChange(DervoSearchAudioTrack(h, track) != 0, "find " + TrackName(track), {.track = track});
    outcome.note = "At track " + std::to_string(track) + ".";
  }
  outcome.json.Set("track", track);
  return outcome;
}

namespace {

// Takes the word from the table of command words, so the documents and the commands spell it
// alike.
const char* PowerWord(bool on) { return WordOf(kPowerWords, on ? PowerChange::kOn : PowerChange::kOff); }

}  // namespace

Outcome SetPower(const Recorder& recorder, PowerChange change) {
  const DeviceHandle h = recorder.handle();
  Outcome outcome;
  if (change == PowerChange::kToggle) {
    recorder.Check(DervoPowerToggle(h) != 0, "toggle the power");
    // The toggle does not say which way it went, so the recorder is asked afterwards. If it cannot
    // tell, the toggle still counts as done and "power" is null.
    const std::optional<bool> on = recorder.PoweredOn();
    const char* now = on ? PowerWord(*on) : nullptr;
    outcome.note = on ? std::string("Power toggled: the recorder is now ") + now + "." : "Power toggled.";
    outcome.json.Set("power", on ? Json(now) : Json()).Set("toggled", true);
  } else {
    const bool on = change == PowerChange::kOn;
    recorder.Check(DervoPower(h, on ? 1 : 0, 1) == DERVO_S_OK, std::string("switch the power ") + PowerWord(on));
    outcome.note = std::string("Power switched ") + PowerWord(on) + ".";
    outcome.json.Set("power", PowerWord(on));
  }
  return outcome;
}

bool DiscLoaded(const Recorder& recorder) {
  // A negative count is a failed question, not an empty recorder: 0 answers false, 1 answers true,
  // and -1 goes to Check as a failure.
  const int32_t discs = DervoGetDiscCount(recorder.handle());
  recorder.Check(discs >= 0, "ask whether a disc is loaded");
  return discs > 0;
}

Outcome Eject(const Recorder& recorder) {
  if (DervoEject(recorder.handle(), 1) != DERVO_S_OK) {
    // Taken before the disc count below is asked for, so that the code is the one the eject left.
    const uint32_t code = DervoGetLastError();
    std::string message = FailureMessage("eject the disc", code);
    // The count is compared directly because DiscLoaded would throw on a negative one, and that
    // failure would hide the reason the eject was refused.
    if (code == DERVO_ERROR_REJECTED && DervoGetDiscCount(recorder.handle()) == 0) message += "; no disc is loaded";
    throw Failure(message, FailureKind::kRefused, code);
  }
  Outcome outcome;
  outcome.note = "Disc ejected.";
  outcome.json.Set("ejected", true);
  return outcome;
}

Outcome LoadDisc(const Recorder& recorder) {
  // Asked before the frame is sent, so a recorder that already holds a disc never gets the load
  // command.
  if (DiscLoaded(recorder))
    throw Failure("a disc is loaded already in \"" + recorder.name() + "\"", FailureKind::kRefused);
  // LOAD MEDIUM, as eject (00 18 C1 FF 60 00) with the load operand.
  const uint8_t frame[] = {0x00, 0x18, 0xC1, 0xFF, 0x70, 0x00};
  const std::vector<uint8_t> answer = Exchange(recorder, frame, "the load command");
  // The first byte of the answer is the verdict. An empty answer counts as a rejection and is
  // tested first, so that no byte is read from it.
  if (answer.empty() || answer[0] != kAccepted) {
    const bool notImplemented = !answer.empty() && answer[0] == kNotImplemented;
    throw Failure(std::string("load the disc: the recorder ") +
                      (notImplemented ? "does not implement it" : "rejected it") +
                      "; a real recorder loads a disc when one is inserted",
                  FailureKind::kRefused);
  }
  Outcome outcome;
  outcome.note = "Disc loaded.";
  outcome.json.Set("loaded", true);
  return outcome;
}

// The status byte is the index, so the order of the names is the mapping: 3 is "recording" and 5
// or more gives null. Stop compares against that word, so changing it here changes what Stop does.
const char* OperatingStatusName(uint8_t status) {
  static const char* const kNames[] = {"stopped", "playing", "paused", "recording", "no disc"};
  return status < std::size(kNames) ? kNames[status] : nullptr;
}

// Position and status come from two separate calls, so a deck in motion may change between them.
// If either fails, no status is returned.
PlayStatus ReadStatus(const Recorder& recorder) {
  PlayStatus status;
  recorder.Check(DervoGetPlayCounter(recorder.handle(), &status.track, &status.positionMs) != 0,
                 "read the play position");
  recorder.Check(DervoGetDiscOperatingModeStatus(recorder.handle(), &status.status) != 0, "read the operating status");
  return status;
}

Json StatusJson(const PlayStatus& status) {
  Json json = Json::Object();
  json.Set("track", status.track)
      .Set("positionMs", status.positionMs)
      .Set("position", FormatTime(status.positionMs))
      .Set("status", status.status);
  const char* state = OperatingStatusName(status.status);
  // An unknown status byte gives a null state, while the byte itself stays readable in "status".
  json.Set("state", state != nullptr ? Json(state) : Json());
  return json;
}

}  // namespace dervo::app
