/* SPDX-License-Identifier: MIT */
// The same edits of a disc file through DervoAPI, on Windows and on Linux, so
// that the two disc files they leave can be compared byte for byte: a
// disc file must read and save alike on both.
#pragma once

#include <string>

#include "DervoAPI.h"

namespace dervo::windows_test {

// The exports the edits use, as the host has them: linked (Linux) or found by
// their decorated names (Windows).
struct EditExports {
  decltype(&DervoOpen) open;
  decltype(&DervoClose) close;
  decltype(&DervoSetDiscName) setDiscName;
  decltype(&DervoChangeMusicTitle) changeMusicTitle;
  decltype(&DervoDivideAudioTrack) divideAudioTrack;
  decltype(&DervoMoveAudioTrack) moveAudioTrack;
  decltype(&DervoDeleteFile) deleteFile;
  decltype(&DervoPutCharacterCode) putCharacterCode;
};

// Opens `deviceName` (a "sim:FILE" holding the demo disc), edits titles in
// both widths (Shift-JIS kanji, kana and ASCII) and the track list, and
// closes it: "" when every step did what it should, else the first that did
// not.
std::string EditDisc(const EditExports& exports, const std::string& deviceName);

// The whole file as it is on the disk; "" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace dervo::windows_test
