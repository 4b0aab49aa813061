// SPDX-License-Identifier: MIT
// The Linux half of the check that disc files are alike on both platforms:
//   dervo_disc_file_check FILE
// FILE is the disc file the Windows DLLs left under Wine after EditDisc. It
// must read on Linux and save again byte for byte as it is, and be byte for
// byte the file the same edits leave here. Exits 0 when both hold.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "DervoAPI.h"
#include "disc_edits.h"
#include "simulator/disc_file.h"

namespace {

namespace fs = std::filesystem;

// Where two texts part, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + ":\n  Windows: ..." + a.substr(from, 80) + "\n  Linux:   ..." +
         b.substr(from, 80);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DISC_FILE_FROM_WINDOWS\n", argv[0]);
    return 2;
  }
  const std::string windows = dervo::windows_test::ReadFile(argv[1]);
  if (windows.empty()) return Fail(std::string("no disc file at ") + argv[1]);
  try {
    const std::string again = dervo::sim::DiscToJson(dervo::sim::DiscFromJson(windows, argv[1]));
    if (again != windows) return Fail("read and saved on Linux, it changes " + FirstDifference(windows, again));
  } catch (const dervo::sim::DiscFileError& e) {
    return Fail(std::string("Linux refuses it: ") + e.what());
  }

  const fs::path dir = fs::temp_directory_path() / ("dervo-disc-check-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path native = dir / "disc.json";
  const dervo::windows_test::EditExports exports = {
      &DervoOpen,           &DervoClose,      &DervoSetDiscName,     &DervoChangeMusicTitle, &DervoDivideAudioTrack,
      &DervoMoveAudioTrack, &DervoDeleteFile, &DervoPutCharacterCode};
  const std::string failed = dervo::windows_test::EditDisc(exports, "sim:" + native.string());
  const std::string here = dervo::windows_test::ReadFile(native.string());
  fs::remove_all(dir);
  if (!failed.empty()) return Fail("the edits failed on Linux: " + failed);
  if (here != windows) return Fail("the same edits leave another file on Linux, " + FirstDifference(windows, here));
  std::printf("the disc file from Windows reads and saves alike on Linux, and is the one Linux writes (%zu bytes)\n",
              windows.size());
  return 0;
}
