// SPDX-License-Identifier: MIT
// The simulator's disc-file loader: any text is a disc file or is refused with
// a DiscFileError, never a crash or another exception. A file it accepts
// saves and loads back to the same state, and the recorder runs on it: every
// read the library makes, then the edits, each answered within 512 bytes.
//
// Nesting of any depth is refused before it can reach the host's stack; the
// seeds and tests/fuzz/dictionaries/disc_file.dict lead the fuzzer there.
//
// Input: the disc file's text, as it would lie on the disk.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "simulator/device_text.h"
#include "simulator/disc_file.h"
#include "simulator/recorder.h"

namespace {

using dervo::sim::Bytes;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\n*** disc file rule broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The library's reads of every part of the state, then edits of every kind.
// Tracks 1 and 2, and FF FE (the highest index a disc may hold).
const char* const kCommands[] = {
    "00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00",
    "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00",
    "00 18 06 01 10 10 00 FF 00 00 01 00 0B",
    "00 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 FF 00 00 00 00 00",
    "00 18 06 02 10 10 00 30 80 03 00 FF 00 00 00 00 00",
    "00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00",
    "00 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 FF 00 00 00 00 00",
    "00 18 09 00 FF 00 00 00 00 00",
    "01 FF B2 7F",
    "00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00",
    "00 18 06 02 20 18 01 00 01 30 00 0A 00 FF 00 00 00 00 00",
    "00 18 06 02 20 18 01 00 00 30 00 08 00 FF 00 00 00 00 00",
    "00 18 06 02 20 18 01 00 01 30 00 08 00 FF 00 00 00 00 00",
    "00 18 06 02 20 10 01 00 00 30 80 07 00 FF 00 00 00 00 00",
    "00 18 06 02 20 10 01 00 00 30 00 01 00 FF 00 00 00 00 00",
    "00 18 06 01 20 10 01 00 00 FF 00 00 01 00 08",
    "00 18 06 02 20 18 02 00 00 30 00 0A 00 FF 00 00 00 00 00",
    "00 18 06 02 20 18 03 00 01 30 00 0A 00 FF 00 00 00 00 00",
    "00 18 06 02 20 10 01 FF FE 30 80 07 00 FF 00 00 00 00 00",
    "00 18 50 FF 01 00 00 00 00 00 01",
    "00 18 C3 FF 75 00 00 00",
    "00 18 42 FF 00 00 20 10 01 00 00 00 00 00 01 00",
    "00 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 01",
    "00 18 43 FF 00 00 20 10 01 00 00 20 10 01 00 01",
    "00 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 02 00 00 FF FF 41 42",
    "00 18 C2 FF 00 00 01 00 FF FF",
    "00 18 40 FF 01 00 20 10 01 00 00",
    "00 18 C1 FF 60 00",
    "00 18 40 FF 00 00",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dervo::sim::RecorderState state;
  try {
    state = dervo::sim::DiscFromJson(text, "fuzz.json");
  } catch (const dervo::sim::DiscFileError&) {
    return 0;  // refused: the one way the loader says no
  }
  // Saved and loaded again, the state is the same, and nothing is refused.
  const std::string saved = dervo::sim::DiscToJson(state);
  dervo::sim::RecorderState again;
  try {
    again = dervo::sim::DiscFromJson(saved, "saved.json");
  } catch (const dervo::sim::DiscFileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Require(false, "a state the loader accepted is refused once saved");
  }
  Require(again == state, "a state the loader accepted loads back different once saved");

  dervo::sim::Recorder recorder(state, [](const dervo::sim::RecorderState&) { return true; });
  for (const char* command : kCommands) {
    const Bytes answer = recorder.Execute(*dervo::sim::ParseHex(command));
    Require(answer.size() >= 3 && answer.size() <= 512, "an answer outside 3 to 512 bytes");
  }
  return 0;
}
