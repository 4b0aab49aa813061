// SPDX-License-Identifier: MIT
#include "edit/recording_setup.h"

#include <array>

#include "DervoAPI.h"
#include "avc/command.h"
#include "core/frame.h"
#include "info/recording_format.h"

namespace dervo {
namespace {

inline constexpr uint8_t kRehearsalFourPositions = 0x02;

// 00 th tl hh mm ss fr: the track index, then the time as frames of 12 ms.
OperandBytes Position(TrackTime position) {
  const uint16_t index = TrackIndex(position.track);
  return Operands({0x00, HighByte(index), LowByte(index), MsToTimeCode(position.ms)});
}

}  // namespace

// cc 18 C2 FF mo 00 01 00 FF FF; the answer carries the new track's index in
// its operand bytes 5-6.
bool RecordTrack(DeviceHandle handle, uint32_t mode, uint32_t& newTrack, int32_t control) {
  const AvcCommand request = AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpRecord,
                                                 {0xFF, LowByte(mode), 0x00, 0x01, 0x00, 0xFF, 0xFF});
  const std::optional<AvcAnswer> answer = Transact(handle, request, ExpectedAnswer(request));
  if (!answer) return false;
  newTrack = uint32_t{answer->Operand16(5)} + 1u;
  return true;
}

// cc 18 C7 FF mo 00 00 00 [position A] [position B]
bool RehearsalPart1(DeviceHandle handle, TrackTime a, TrackTime b, uint32_t mode, int32_t control) {
  return Transact(handle, AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpRehearsal,
                                              {0xFF, LowByte(mode), 0x00, 0x00, 0x00, Position(a), Position(b)}));
}

// cc 18 C7 FF nn 00 00 00 [position A] [position B] [position C] [position D]
bool RehearsalPart2(DeviceHandle handle, TrackTime a, TrackTime b, TrackTime c, TrackTime d, uint32_t mode,
                    int32_t control) {
  return Transact(handle, AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpRehearsal,
                                              {0xFF, LowByte(mode | kRehearsalFourPositions), 0x00, 0x00, 0x00,
                                               Position(a), Position(b), Position(c), Position(d)}));
}

// cc 18 D1 FF 01 00 00 00 88 08 x1 x2 00
bool ConfigureSource(DeviceHandle handle, uint32_t value1, uint32_t value2, int32_t control) {
  return Transact(
      handle, AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpConfigurePlug,
                                  {0xFF, 0x01, 0x00, 0x00, 0x00, 0x88, 0x08, LowByte(value1), LowByte(value2), 0x00}));
}

// cc 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 fc mb wh wl
//   fc format code, mb 01 for one channel (else 00), wh wl the mode word
bool ConfigureDestination(DeviceHandle handle, const char* codecName, uint32_t channels, int32_t bitRate,
                          uint32_t modeWord, int32_t control) {
  const uint8_t formatCode = FormatCodeFor(codecName, static_cast<uint32_t>(bitRate));
  const uint8_t mono = channels == 1 ? 0x01 : 0x00;
  return Transact(handle, AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpConfigurePlug,
                                              {0xFF, 0x01, 0x00, 0x01, 0x00, 0x88, 0x07, 0x80, 0xE0, 0x01, 0x10,
                                               formatCode, mono, HighByte(modeWord), LowByte(modeWord)}));
}

// 00 FF 01 pp FF FF FF FF FF FF FF FF FF FF FF FF: RESERVE with its twelve
// text bytes all FF
constexpr std::array<uint8_t, 12> kReserveText = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
bool ReserveUnit(DeviceHandle handle, uint32_t priority) {
  return Transact(handle, AvcCommand::Request(kCtypeControl, kUnit, kOpReserve, {LowByte(priority), kReserveText}));
}

}  // namespace dervo

using namespace dervo;

// The two exports with an out-pointer or a text fail on a null one before
// anything is sent.
extern "C" DERVO_API uint32_t DERVO_CALL DervoRecordNewTrack(DeviceHandle h, uint32_t mode, uint32_t* newTrack,
                                                             int32_t control) {
  return RunExport(kStatusFailure,
                   [&] { return AsStatusCode(newTrack != nullptr && RecordTrack(h, mode, *newTrack, control)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoEnterRehearsalModePart1(DeviceHandle h, uint32_t trackA, int32_t timeA,
                                                                      uint32_t trackB, int32_t timeB, uint32_t mode,
                                                                      int32_t control) {
  return RunExport(kStatusFailure, [&] {
    return AsStatusCode(RehearsalPart1(h, {trackA, timeA}, {trackB, timeB}, mode, control));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoEnterRehearsalModePart2(DeviceHandle h, uint32_t trackA, int32_t timeA,
                                                                      uint32_t trackB, int32_t timeB, uint32_t trackC,
                                                                      int32_t timeC, uint32_t trackD, int32_t timeD,
                                                                      uint32_t mode, int32_t control) {
  return RunExport(kStatusFailure, [&] {
    return AsStatusCode(
        RehearsalPart2(h, {trackA, timeA}, {trackB, timeB}, {trackC, timeC}, {trackD, timeD}, mode, control));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoConfigureSourcePlug(DeviceHandle h, uint32_t value1, uint32_t value2,
                                                                  int32_t control) {
  return RunExport(kStatusFailure, [&] { return AsStatusCode(ConfigureSource(h, value1, value2, control)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoConfigureDestinationPlug(DeviceHandle h, const char* codecName,
                                                                       uint32_t channels, int32_t bitRate,
                                                                       uint32_t modeWord, int32_t control) {
  return RunExport(kStatusFailure, [&] {
    return AsStatusCode(codecName != nullptr &&
                        ConfigureDestination(h, codecName, channels, bitRate, modeWord, control));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoExclusiveLogIn(DeviceHandle h, uint32_t priority) {
  return RunExport(kFlagFailure, [&] { return AsFlag(ReserveUnit(h, priority)); });
}
