// SPDX-License-Identifier: MIT
#include "disc_edits.h"

#include <fstream>
#include <sstream>

namespace dervo::windows_test {

// Runs a fixed series of title and track edits on one device through the caller's export table, so
// the same code drives linked and loaded exports, and reads the resulting file back as raw bytes
// for comparison.
std::string EditDisc(const EditExports& e, const std::string& deviceName) {
  DeviceHandle h = 0;
  if (e.open(deviceName.c_str(), &h) != 1) return "open " + deviceName;
  // "夏の夜ドライブ" and "海岸通り" in Shift-JIS.
  const char* fullDiscName = "\x89\xC4\x82\xCC\x96\xE9\x83\x68\x83\x89\x83\x43\x83\x75";
  const char* fullTrackTitle = "\x8A\x43\x8A\xDD\x92\xCA\x82\xE8";
  // The braces call the exports in written order, and later edits still run after one fails. Order
  // matters: dividing turns the demo disc's 12 tracks into 13, which gives the move its track 13.
  struct Step {
    const char* what;
    bool done;
  } steps[] = {
      {"half-width disc name", e.setDiscName(h, "Night Drive", 1, 0) == 1},
      {"full-width disc name", e.setDiscName(h, fullDiscName, 0, 0) == 1},
      {"full-width title of track 2", e.changeMusicTitle(h, 2, fullTrackTitle, 0, 0) == 1},
      {"half-width title of track 4", e.changeMusicTitle(h, 4, "Night Highway (edit)", 1, 0) == 1},
      {"divide track 1 at 1:00", e.divideAudioTrack(h, 1, 60000, 1) == 0},
      {"move track 13 to 1", e.moveAudioTrack(h, 13, 1) == 1},
      {"delete track 5", e.deleteFile(h, 5) == 0},
      {"full-width character code", e.putCharacterCode(h, 0x03, 0) == 1},
  };
  for (const Step& step : steps) {
    if (!step.done) {
      e.close(h);
      return step.what;
    }
  }
  return e.close(h) == 1 ? "" : "close";
}

// Binary mode stops Windows from translating line ends, which would hide byte differences. An
// empty file also gives "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace dervo::windows_test
