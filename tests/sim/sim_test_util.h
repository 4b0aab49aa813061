/* SPDX-License-Identifier: MIT */
// Helpers shared by the simulator's tests: frames in hex, and a small disc
// whose answers can be written out by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "simulator/device_text.h"
#include "simulator/recorder.h"
#include "simulator/state.h"

namespace dervo::sim::test {

inline Bytes B(std::string_view hex) {
  auto bytes = ParseHex(hex);
  if (!bytes) ADD_FAILURE() << "bad hex in the test: " << hex;
  return bytes.value_or(Bytes{});
}

// Three tracks:
//   1  0x90 stereo  0:03:25 + 10 frames (17667)  "ABC" / "A" (F8 61)
//   2  0x92         0:00:01 (86)                 "LP:XY" / -
//   3  0x93 mono    0:01:00 + 5 frames (5172)    - / -, attribute 0x01
// disc title "Disc" / 83 41, character codes 0x01 / none, recording mode
// 0x90 stereo with mode word 0x1234, playing position track 2 at 43 frames.
inline RecorderState SmallState() {
  RecorderState s;
  s.disc.halfTitle = B("44 69 73 63");
  s.disc.fullTitle = B("83 41");
  s.disc.halfCharacterCode = 0x01;
  s.disc.tracks = {
      Track{kFormatFullRate, 0, 17667, 0x00, B("41 42 43"), B("F8 61")},
      Track{kFormatLongPlay132, 0, 86, 0x00, B("4C 50 3A 58 59"), {}},
      Track{kFormatLongPlay66, 1, 5172, 0x01, {}, {}},
  };
  s.recordingMode = RecordingMode{kFormatFullRate, 0, 0x1234};
  s.playback = Playback{1, 43, kModeStopped};
  s.deviceText = B("44 45 52 56 4F");
  return s;
}

// The demo disc with its tracks repeated until its disc file is larger than
// a file saved after every change (save_pacer.h): its saves wait.
RecorderState LargeState();
// The disc's half-width title as the disc file at `path` holds it now; "" when
// it cannot be read.
std::string SavedTitle(const std::string& path);

// What the platforms do differently, for the tests (main.cpp).
int ProcessId();
// Sets `name` for the code under test; nullptr unsets it.
void SetEnvironment(const char* name, const char* value);
// Exit codes of this program run as another process that opens a disc file.
inline constexpr int kOpened = 0;
inline constexpr int kLocked = 3;
inline constexpr int kRefused = 4;
inline constexpr int kOpenedReadOnly = 5;
// Opens the disc file `path` in another process: its exit code, or -1 when
// that process could not be run. `asAnotherUser`: when this one is root on
// POSIX, that process runs as nobody.
int OpenInAnotherProcess(const std::string& path, bool asAnotherUser = false);
// Run as this program's only argument, it writes what the transport makes of
// DERVO_SIM, DERVO_USB_TRACE and DERVO_USB_IDS to standard output.
// Run with this and a disc file, it opens the file through the transport,
// sets the disc title to kEndedTitle and ends itself with SIGTERM (POSIX).
inline constexpr const char* kChangeAndEnd = "--change-and-end";
inline constexpr const char* kEndedTitle = "Ended by a signal";
inline constexpr const char* kReportEnvironment = "--report-transport-environment";
int ReportTransportEnvironment();

// A model to which a test speaks in hex.
class ModelTest : public ::testing::Test {
 protected:
  std::string Send(std::string_view request) { return ToHex(recorder.Execute(B(request))); }
  Recorder recorder{SmallState()};
};

}  // namespace dervo::sim::test
