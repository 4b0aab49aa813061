// The command line of `dervo`: global options, one command and its
// arguments, checked and converted before any recorder is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dervo::cli {

enum class Command {
  kDevices,
  kInfo,
  kTitle,
  kRename,
  kCharcode,
  kDelete,
  kErase,
  kMove,
  kDivide,
  kCombine,
  kPlay,
  kStop,
  kSeek,
  kStatus,
  kPower,
  kEject,
  kRecord,
  kSize,
  kRaw,
};

enum class PowerChange { kOn, kOff, kToggle };

// One parsed command line. Tracks count from 1; times are milliseconds.
struct Invocation {
  std::string device;  // -d or --sim; empty: the first recorder enumerated
  bool json = false;
  bool quiet = false;
  bool trace = false;
  Command command = Command::kInfo;
  std::string commandName;

  bool full = false;                // title, rename, charcode: the full-width form
  bool kana = false;                // title, rename: half-width katakana allowed
  std::optional<std::string> text;  // title NEW, rename TITLE (UTF-8)
  uint32_t track = 0;               // rename, delete, move FROM, divide, combine A, play, seek
  uint32_t secondTrack = 0;         // move TO, combine B
  std::optional<int32_t> timeMs;    // divide TIME, seek TIME
  std::optional<uint8_t> code;      // charcode CODE
  bool yes = false;                 // erase
  bool dryRun = false;              // divide, combine, record
  bool stopRecording = false;       // stop --record
  PowerChange power = PowerChange::kToggle;
  std::string codec;                  // record, size: "VX1", "VX3" (size also "PCM")
  uint32_t kbps = 0;                  // record, size; 0 when not given
  uint32_t channels = 2;              // record
  std::optional<uint64_t> sizeBytes;  // size BYTES
  std::string sizeFile;               // size FILE
  std::vector<uint8_t> frame;         // raw
};

// What parsing came to: an invocation to run, or text to print and an exit
// code (0 after --help or --version, 2 for bad usage).
struct ParseResult {
  std::optional<Invocation> invocation;
  int exitCode = 0;
  std::string out;  // for standard output (help, version)
  std::string err;  // for standard error (one line for bad usage)
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);  // args[0] is the program name

// Track numbers as the recorder counts them: 1 to 65535.
std::optional<uint32_t> ParseTrack(const std::string& text);
// One AV/C frame from hex words such as "00 18 09", "001809" or "00:18:09".
std::optional<std::vector<uint8_t>> ParseHexFrame(const std::vector<std::string>& words);

}  // namespace dervo::cli
