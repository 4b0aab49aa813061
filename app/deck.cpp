#include "app/deck.h"

#include <algorithm>

#include "DervoAPI.h"
#include "app/failure.h"
#include "app/time_text.h"

namespace dervo::app {
namespace {
std::string TrackName(uint32_t track) { return "track " + std::to_string(track); }
}  // namespace

const char* OperatingStatusName(uint8_t status) {
  static const char* const kNames[] = {"stopped", "playing", "paused", "recording", "no disc"};
  return status < std::size(kNames) ? kNames[status] : nullptr;
}

DeckStatus ReadDeckStatus(const Recorder& recorder) {
  DeckStatus deck;
  recorder.Check(DervoGetPlayCounter(recorder.handle(), &deck.track, &deck.positionMs) != 0,
                 "read the play position");
  recorder.Check(DervoGetDiscOperatingModeStatus(recorder.handle(), &deck.status) != 0, "read the operating status");
  return deck;
}

void Play(const Recorder& recorder, uint32_t track) {
  if (track == 0) {
    recorder.Check(DervoPlayAudio(recorder.handle(), kPlayMode) != 0, "play");
    return;
  }
  const int32_t result = DervoPlayNthAudioTrack(recorder.handle(), track);
  // -2: the search for the track failed, which says why where it can.
  recorder.CheckChange(result != -2, "find " + TrackName(track), track);
  recorder.Check(result == 0, "play " + TrackName(track));
}

void StopPlaying(const Recorder& recorder) {
  recorder.Check(DervoStopPlay(recorder.handle()) != 0, "stop playing");
}

void StopRecording(const Recorder& recorder) {
  recorder.Check(DervoStopRecord(recorder.handle()) == DERVO_S_OK, "stop recording");
}

void Seek(const Recorder& recorder, uint32_t track, std::optional<int32_t> timeMs) {
  if (timeMs) {
    recorder.CheckChange(DervoAMSByTrackHMSF(recorder.handle(), track, *timeMs) != 0,
                         "go to " + FormatTime(static_cast<uint32_t>(*timeMs)) + " in " + TrackName(track), track, 0,
                         timeMs);
  } else {
    recorder.CheckChange(DervoSearchAudioTrack(recorder.handle(), track) != 0, "find " + TrackName(track), track);
  }
}

void SwitchPower(const Recorder& recorder, PowerChange change) {
  if (change == PowerChange::kToggle) {
    recorder.Check(DervoPowerToggle(recorder.handle()) != 0, "toggle the power");
    return;
  }
  const bool on = change == PowerChange::kOn;
  recorder.Check(DervoPower(recorder.handle(), on ? 1 : 0, 1) == DERVO_S_OK,
                 std::string("switch the power ") + (on ? "on" : "off"));
}

bool DiscLoaded(const Recorder& recorder) {
  const int32_t discs = DervoGetDiscCount(recorder.handle());
  recorder.Check(discs >= 0, "ask whether a disc is loaded");
  return discs > 0;
}

void Eject(const Recorder& recorder) {
  if (DervoEject(recorder.handle(), 1) == DERVO_S_OK) return;
  const uint32_t code = DervoGetLastError();
  std::string message = FailureMessage("eject the disc", code);
  if (code == DERVO_ERROR_REJECTED && DervoGetDiscCount(recorder.handle()) == 0) message += "; no disc is loaded";
  throw Failure(message, kExitFailure, code);
}

void LoadDisc(const Recorder& recorder) {
  if (DiscLoaded(recorder)) throw Failure("a disc is loaded already in \"" + recorder.name() + "\"");
  // LOAD MEDIUM, as eject (00 18 C1 FF 60 00) with the load operand.
  const uint8_t frame[] = {0x00, 0x18, 0xC1, 0xFF, 0x70, 0x00};
  const DeviceHandle h = recorder.handle();
  recorder.Check(DervoUsbAvcSend(h, frame, sizeof frame) != 0, "send the load command");
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE] = {};
  uint32_t received = 0;
  recorder.Check(DervoUsbAvcRecv(h, answer, sizeof answer, &received) != 0, "read the answer to the load command");
  if (received < 1 || answer[0] != 0x09) {
    const bool notImplemented = received >= 1 && answer[0] == 0x08;
    throw Failure(std::string("load the disc: the recorder ") +
                  (notImplemented ? "does not implement it" : "rejected it") +
                  "; a real recorder loads a disc when one is inserted");
  }
}

}  // namespace dervo::app
