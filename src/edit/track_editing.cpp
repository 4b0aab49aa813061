// SPDX-License-Identifier: MIT
#include "edit/track_editing.h"

#include "DervoAPI.h"
#include "avc/command.h"
#include "avc/descriptor.h"
#include "core/frame.h"

namespace dervo {

// 00 18 40 FF 01 00 20 10 01 th tl
bool DeleteTrack(DeviceHandle handle, uint32_t track) {
  // The 01 after FF goes with a track specifier naming the one track to erase; DeleteAllTracks
  // sends 00 there and names none.
  return Transact(
      handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpDelete, {0xFF, 0x01, 0x00, TrackSpecifier(track)}));
}

// 00 18 40 FF 00 00
bool DeleteAllTracks(DeviceHandle handle) {
  return Transact(handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpDelete, {0xFF, 0x00, 0x00}));
}

// 00 18 43 FF 00 00 20 10 01 fh fl 20 10 01 th tl
bool MoveTrack(DeviceHandle handle, uint32_t fromTrack, uint32_t toTrack) {
  static constexpr auto kMove =
      FixedFrame(kCtypeControl, kDiscSubunit, kOpMove,
                 {0xFF, 0x00, 0x00, 0x20, 0x10, 0x01, 0x00, 0x00, 0x20, 0x10, 0x01, 0x00, 0x00});
  // The constant frame is shared by all calls, so the track numbers are written into a local copy.
  auto frame = kMove;
  // Offsets count from the start of the frame, not from the operands: bytes 0-2 are type, subunit
  // and opcode, and 6-8 hold 20 10 01, so the source track fills 9-10.
  PutTrack(frame, 9, fromTrack);
  // The second 20 10 01 sits at 11-13, which puts the destination at 14-15, the last two bytes of
  // the frame.
  PutTrack(frame, 14, toTrack);
  return Transact(handle, frame);
}

// cc 18 42 FF 00 00 20 10 01 th tl 00 hh mm ss fr     frames of 12 ms
bool DivideTrack(DeviceHandle handle, uint32_t track, int32_t ms, int32_t control) {
  // A time of 65,036 ms ends the frame with 00 01 05 03: 1 min, 5 s and three frames for the last
  // 36 ms.
  return Transact(handle, AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpDivide,
                                              {0xFF, 0x00, 0x00, TrackSpecifier(track), 0x00, MsToTimeCode(ms)}));
}

// cc 18 41 FF 00 00 20 10 01 ah al 20 10 01 bh bl
bool CombineTracks(DeviceHandle handle, uint32_t firstTrack, uint32_t secondTrack, int32_t control) {
  // The specifiers go out in argument order, so swapping the two tracks makes a different request.
  return Transact(handle,
                  AvcCommand::Request(CtypeForControl(control), kDiscSubunit, kOpCombine,
                                      {0xFF, 0x00, 0x00, TrackSpecifier(firstTrack), TrackSpecifier(secondTrack)}));
}

}  // namespace dervo

using namespace dervo;

// Returns 0 on success and -1 on failure, so a host must not test it like the 1 or 0 of
// DervoAllDelete.
extern "C" DERVO_API int32_t DERVO_CALL DervoDeleteFile(DeviceHandle h, uint32_t track) {
  return RunExport(kMinusOne, [&] { return AsZeroOrMinusOne(DeleteTrack(h, track)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoAllDelete(DeviceHandle h) {
  return RunExport(kFlagFailure, [&] { return AsFlag(DeleteAllTracks(h)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoMoveAudioTrack(DeviceHandle h, uint32_t fromTrack, uint32_t toTrack) {
  return RunExport(kFlagFailure, [&] { return AsFlag(MoveTrack(h, fromTrack, toTrack)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoDivideAudioTrack(DeviceHandle h, uint32_t track, int32_t timeMs,
                                                               int32_t control) {
  // Here control is handed on as given, and success is 0, unlike DervoMoveAudioTrack, which
  // returns 1.
  return RunExport(kStatusFailure, [&] { return AsStatusCode(DivideTrack(h, track, timeMs, control)); });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoCombineAudioTrack(DeviceHandle h, uint32_t firstTrack,
                                                                uint32_t secondTrack, int32_t control) {
  return RunExport(kStatusFailure, [&] { return AsStatusCode(CombineTracks(h, firstTrack, secondTrack, control)); });
}
