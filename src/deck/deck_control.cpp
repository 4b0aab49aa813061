// SPDX-License-Identifier: MIT
#include "deck/deck_control.h"

#include "DervoAPI.h"
#include "avc/command.h"
#include "core/frame.h"

namespace dervo {

// 00 18 50 FF 01 00 00 00 00 th tl         th tl: track - 1
bool SearchTrack(DeviceHandle handle, uint32_t track) {
  // Track 1 goes out as 00 00, and track 300 as index 299, the bytes 01 2B.
  const uint16_t index = TrackIndex(track);
  return Transact(handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpPosition,
                                              {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, HighByte(index), LowByte(index)}));
}

// 00 18 50 FF 10 00 00 00 00 th tl         th tl: the track itself
bool AmsTrack(DeviceHandle handle, uint32_t track) {
  // No TrackIndex here: track 300 goes out as 01 2C, one higher than SearchTrack would send for
  // the same number.
  return Transact(handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpPosition,
                                              {0xFF, 0x10, 0x00, 0x00, 0x00, 0x00, HighByte(track), LowByte(track)}));
}

// 00 18 50 FF 00 00 00 00 00 th tl hh mm ss ff   th tl: track - 1; frames of 12 ms
bool AmsTrackTime(DeviceHandle handle, uint32_t track, int32_t ms) {
  const uint16_t index = TrackIndex(track);
  // Track 3 at 3,661,024 ms ends the frame with 00 02 01 01 01 02: index 2, then 1 h, 1 min, 1 s
  // and two frames for the remaining 24 ms.
  return Transact(handle, AvcCommand::Request(
                              kCtypeControl, kDiscSubunit, kOpPosition,
                              {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, HighByte(index), LowByte(index), MsToTimeCode(ms)}));
}

// 00 18 C3 FF mm 00 00 00
bool PlayCommand(DeviceHandle handle, uint32_t mode) {
  // Only the low byte of the mode is sent, so 0x175 and 0x75 give the same command.
  return Transact(handle,
                  AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpPlay, {0xFF, LowByte(mode), 0x00, 0x00, 0x00}));
}

// 00 18 C5 FF 00 00 mm 00
bool StopCommand(DeviceHandle handle, uint32_t mode) {
  // Playback and recording are stopped by the same opcode; the mode byte alone tells them apart,
  // 00 for kStopPlay and 01 for kStopRecord.
  return Transact(handle,
                  AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpStop, {0xFF, 0x00, 0x00, LowByte(mode), 0x00}));
}

// cc FF B2 pp          pp: 70 on, 60 off
bool PowerCommand(DeviceHandle handle, uint32_t on, int32_t control) {
  // Any nonzero value of on sends 70, not just 1.
  return Transact(handle,
                  AvcCommand::Request(CtypeForControl(control), kUnit, kOpPower, {on != 0 ? kPowerOn : kPowerOff}));
}

// 01 FF B2 7F, answered with the present state; then 00 FF B2 pp
bool PowerToggleCommand(DeviceHandle handle) {
  // A status request, so this first exchange asks for the state without changing it. The answer
  // itself is needed here, hence the Transact form that takes the expected answer and returns what
  // came back.
  static constexpr auto kQuery = FixedFrame(kCtypeStatus, kUnit, kOpPower, {kPowerQuery});
  const std::optional<AvcAnswer> state = Transact(handle, kQuery, ExpectedAnswer(kQuery));
  // Without a known state there is nothing to invert, so no power command is sent.
  if (!state) return false;
  // The state comes back in the operand where the request carried 7F: an answer of 70 leads to
  // sending 60, an answer of 60 to sending 70.
  const uint8_t next = state->Operand(0) == kPowerOn ? kPowerOff : kPowerOn;
  return Transact(handle, AvcCommand::Request(kCtypeControl, kUnit, kOpPower, {next}));
}

// cc 18 C1 FF 60 00
bool EjectCommand(DeviceHandle handle, int32_t control) {
  return Transact(handle, AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpEject, {0xFF, 0x60, 0x00}));
}

}  // namespace dervo

using namespace dervo;

namespace {
// DervoPlayNthAudioTrack tells its two steps apart.
constexpr int32_t kPlaying = 0;
// Also the value RunExport returns when the body throws, so -1 does not prove that the play
// command was sent.
constexpr int32_t kPlayFailed = -1;
// Returned before any play command goes out.
constexpr int32_t kSearchFailed = -2;
}  // namespace

extern "C" DERVO_API uint32_t DERVO_CALL DervoSearchAudioTrack(DeviceHandle h, uint32_t track) {
  return RunExport(kFlagFailure, [&] { return AsFlag(SearchTrack(h, track)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoAMSByTrack(DeviceHandle h, uint32_t track) {
  return RunExport(kFlagFailure, [&] { return AsFlag(AmsTrack(h, track)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoAMSByTrackHMSF(DeviceHandle h, uint32_t track, int32_t timeMs) {
  return RunExport(kFlagFailure, [&] { return AsFlag(AmsTrackTime(h, track, timeMs)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoPlayAudio(DeviceHandle h, uint32_t mode) {
  return RunExport(kFlagFailure, [&] { return AsFlag(PlayCommand(h, mode)); });
}

// The search and the play run as the two exports, each in its own frame
// inside this one's hold of ApiLock.
extern "C" DERVO_API int32_t DERVO_CALL DervoPlayNthAudioTrack(DeviceHandle h, uint32_t track) {
  // Each nested export resets the last error on entry, so the code the host reads afterwards
  // belongs to the last step that ran: the search if that failed, otherwise the play.
  return RunExport(kPlayFailed, [&] {
    // Stopping here keeps the recorder from starting to play at whatever position it had before.
    if (DervoSearchAudioTrack(h, track) == kFlagFailure) return kSearchFailed;
    // The conventions flip at this point: DervoPlayAudio reports success as 1, while this export
    // reports it as 0.
    return DervoPlayAudio(h, kPlayForward) != kFlagFailure ? kPlaying : kPlayFailed;
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoStopPlay(DeviceHandle h) {
  return RunExport(kFlagFailure, [&] { return AsFlag(StopCommand(h, kStopPlay)); });
}

// Success is 0 and failure 0x80004005, the reverse sense of DervoStopPlay, although both send the
// same opcode.
extern "C" DERVO_API uint32_t DERVO_CALL DervoStopRecord(DeviceHandle h) {
  return RunExport(kStatusFailure, [&] { return AsStatusCode(StopCommand(h, kStopRecord)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoPower(DeviceHandle h, uint32_t on, uint32_t control) {
  // The comparison reduces control to 0 or 1 before it becomes the signed parameter, so a value
  // such as 0x80000000 arrives as 1 and not as a negative number.
  return RunExport(kStatusFailure, [&] { return AsStatusCode(PowerCommand(h, on, control != 0)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoPowerToggle(DeviceHandle h) {
  return RunExport(kFlagFailure, [&] { return AsFlag(PowerToggleCommand(h)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoEject(DeviceHandle h, uint32_t control) {
  return RunExport(kStatusFailure, [&] { return AsStatusCode(EjectCommand(h, control != 0)); });
}
