#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "cli/text_layout.h"
#include "cli/time_text.h"

#ifndef DERVO_VERSION
#define DERVO_VERSION "unknown"
#endif

namespace dervo::cli {
namespace {

// A usage error found after CLI11 has parsed: its message, without "dervo: ".
struct UsageError {
  std::string message;
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The strings CLI11 fills in; converted and checked once parsing is done.
struct Raw {
  std::string sim;
  std::string track, secondTrack, time, code, codec, size, power;
  std::vector<std::string> hex;
};

const char* const kFooter =
    "Devices: usb:BUS:ADDR is a recorder on USB; sim: is a simulated recorder with the demo disc in memory; "
    "sim:FILE is a simulated recorder whose disc lives in FILE (created with the demo disc when missing). "
    "DERVO_SIM=NAME;NAME adds simulated recorders to 'dervo devices'.\n"
    "Times: m:ss.mmm or h:mm:ss.mmm. Tracks count from 1.\n"
    "Exit status: 0 when everything asked for succeeded, 1 when the recorder or the device failed, 2 for bad usage.";

uint32_t TrackArgument(const std::string& text, const char* what) {
  const auto track = ParseTrack(text);
  if (!track) throw UsageError{std::string(what) + " must be a track number from 1 to 65535, not \"" + text + "\""};
  return *track;
}

int32_t TimeArgument(const std::string& text) {
  const auto ms = ParseTime(text);
  if (!ms) throw UsageError{"TIME must look like m:ss.mmm or h:mm:ss.mmm, not \"" + text + "\""};
  return *ms;
}

void CheckRecordingFormat(const Invocation& invocation) {
  if (invocation.codec == "VX1") {
    const uint32_t expected = invocation.channels == 1 ? 146 : 292;
    if (invocation.kbps != expected) {
      throw UsageError{"VX1 records at 292 kbit/s in stereo (--channels 2) and 146 kbit/s in mono (--channels 1)"};
    }
  } else if (invocation.kbps != 132 && invocation.kbps != 66) {
    throw UsageError{"VX3 records at 132 or 66 kbit/s, not " + std::to_string(invocation.kbps)};
  }
}

}  // namespace

std::optional<uint32_t> ParseTrack(const std::string& text) {
  if (!AllDigits(text) || text.size() > 5) return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::vector<uint8_t>> ParseHexFrame(const std::vector<std::string>& words) {
  std::vector<uint8_t> frame;
  for (const std::string& word : words) {
    // A word holds runs of hex digits apart by blanks, colons or commas; each
    // run is whole bytes.
    std::string run;
    for (size_t i = 0; i <= word.size(); ++i) {
      const char c = i < word.size() ? word[i] : ' ';
      if (c == ' ' || c == ':' || c == ',' || c == '\t') {
        if (run.size() % 2 != 0) return std::nullopt;
        for (size_t k = 0; k < run.size(); k += 2) {
          frame.push_back(static_cast<uint8_t>(std::stoul(run.substr(k, 2), nullptr, 16)));
        }
        run.clear();
      } else if (std::isxdigit(static_cast<unsigned char>(c))) {
        run += c;
      } else {
        return std::nullopt;
      }
    }
  }
  if (frame.empty()) return std::nullopt;
  return frame;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  Raw raw;

  CLI::App app{"dervo: look at and change the disc in a portable disc recorder.", "dervo"};
  app.footer(kFooter);
  app.set_version_flag("--version", "dervo " DERVO_VERSION);
  app.fallthrough();
  app.require_subcommand(0, 1);
  app.allow_extras();
  auto* device = app.add_option("-d,--device", invocation.device,
                                "The recorder to use (default: the first one 'dervo devices' lists)");
  app.add_option("--sim", raw.sim, "Use a simulated recorder: --sim for the demo disc, --sim=FILE for a disc file")
      ->expected(0, 1)
      ->excludes(device);
  app.add_flag("--json", invocation.json, "Print the result as one JSON document");
  app.add_flag("-q,--quiet", invocation.quiet, "Print only what was asked for: no confirmations or hints");
  app.add_flag("--trace", invocation.trace, "Print every USB control transfer in hex on standard error");

  std::map<CLI::App*, Command> commands;
  auto command = [&](const char* name, Command kind, const char* description) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->allow_extras(false);
    commands[sub] = kind;
    return sub;
  };
  auto widthFlags = [&](CLI::App* sub) {
    sub->add_flag("--full", invocation.full, "The full-width title (default: the half-width title)");
    sub->add_flag("--kana", invocation.kana, "Let half-width katakana into a half-width title");
  };
  auto dryRunFlag = [&](CLI::App* sub) {
    sub->add_flag("--dry-run", invocation.dryRun, "Only ask the recorder whether it would accept; change nothing");
  };

  command("devices", Command::kDevices, "List the recorders found and their names");
  command("info", Command::kInfo, "Show the disc: titles, format, free space, protection and the tracks");

  auto* title = command("title", Command::kTitle, "Show the disc title, or set it to NEW");
  widthFlags(title);
  title->add_option("NEW", invocation.text, "The new title (UTF-8)");

  auto* rename = command("rename", Command::kRename, "Set the title of track N (a leading \"LP:\" is kept)");
  rename->add_option("N", raw.track, "Track number")->required();
  rename->add_option("TITLE", invocation.text, "The new title (UTF-8)")->required();
  widthFlags(rename);

  auto* charcode = command("charcode", Command::kCharcode, "Show the disc title's character code, or set it to CODE");
  charcode->add_flag("--full", invocation.full, "The full-width title's entry (default: the half-width one)");
  charcode->add_option("CODE", raw.code, "0 to 255, decimal or 0x hex");

  command("delete", Command::kDelete, "Delete track N")->add_option("N", raw.track, "Track number")->required();
  command("erase", Command::kErase, "Delete every track (asks for --yes)")
      ->add_flag("--yes", invocation.yes, "Really delete every track on the disc");

  auto* move = command("move", Command::kMove, "Move track FROM to position TO");
  move->add_option("FROM", raw.track, "Track number")->required();
  move->add_option("TO", raw.secondTrack, "Its new position")->required();

  auto* divide = command("divide", Command::kDivide, "Divide track N in two at TIME");
  divide->add_option("N", raw.track, "Track number")->required();
  divide->add_option("TIME", raw.time, "Where the second part begins: m:ss.mmm or h:mm:ss.mmm")->required();
  dryRunFlag(divide);

  auto* combine = command("combine", Command::kCombine, "Combine tracks A and B into one");
  combine->add_option("A", raw.track, "First track")->required();
  combine->add_option("B", raw.secondTrack, "Second track")->required();
  dryRunFlag(combine);

  command("play", Command::kPlay, "Play, or find track N and play it")->add_option("N", raw.track, "Track number");
  command("stop", Command::kStop, "Stop playing")->add_flag("--record", invocation.stopRecording, "Stop recording");
  auto* seek = command("seek", Command::kSeek, "Go to track N, or to TIME within it");
  seek->add_option("N", raw.track, "Track number")->required();
  seek->add_option("TIME", raw.time, "m:ss.mmm or h:mm:ss.mmm");
  command("status", Command::kStatus, "Show the current track, the position in it and the status byte");
  command("power", Command::kPower, "Switch the recorder on or off, or toggle")
      ->add_option("STATE", raw.power, "on, off or toggle")
      ->required()
      ->check(CLI::IsMember({"on", "off", "toggle"}));
  command("eject", Command::kEject, "Eject the disc");

  auto* record = command("record", Command::kRecord, "Set the recording format, then start recording a new track");
  record->add_option("--codec", raw.codec, "VX1 or VX3")->required();
  record->add_option("--kbps", invocation.kbps, "VX1: 292 (stereo) or 146 (mono); VX3: 132 or 66")->required();
  record->add_option("--channels", invocation.channels, "1 or 2")->required()->check(CLI::IsMember({1u, 2u}));
  dryRunFlag(record);

  auto* size = command("size", Command::kSize, "How many bytes a file of BYTES bytes, or FILE, takes on the recorder");
  size->add_option("BYTES|FILE", raw.size, "A size in bytes or a file")->required();
  size->add_option("--codec", raw.codec, "VX1, VX3 or PCM")->required();
  size->add_option("--kbps", invocation.kbps, "For VX3: 66, 105 or 132");

  auto* rawCommand = command("raw", Command::kRaw, "Send one AV/C frame and print the answer in hex");
  rawCommand->add_option("HEX", raw.hex, "The frame's bytes, such as 01 18 09 ...")->required();

  ParseResult result;
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& e) {
    std::ostringstream out, err;
    result.exitCode = app.exit(e, out, err);
    result.out = out.str();
    return result;
  } catch (const CLI::ParseError& e) {
    std::string where = "dervo";
    for (const auto& [sub, kind] : commands) {
      if (sub->parsed()) where += " " + sub->get_name();
    }
    result.exitCode = 2;
    result.err = "dervo: " + VisibleText(e.what()) + " (see '" + where + " --help')\n";
    return result;
  }

  try {
    CLI::App* chosen = nullptr;
    for (const auto& [sub, kind] : commands) {
      if (sub->parsed()) chosen = sub;
    }
    if (chosen == nullptr) {
      const auto extras = app.remaining();
      if (!extras.empty()) throw UsageError{"there is no command \"" + extras.front() + "\""};
      throw UsageError{"name a command, such as 'dervo info'"};
    }
    invocation.command = commands[chosen];
    invocation.commandName = chosen->get_name();
    if (!app.remaining().empty()) throw UsageError{"unexpected argument \"" + app.remaining().front() + "\""};
    if (app.count("--sim") > 0) invocation.device = "sim:" + raw.sim;

    const Command kind = invocation.command;
    if (!raw.track.empty()) {
      const bool pair = kind == Command::kMove || kind == Command::kCombine;
      invocation.track = TrackArgument(raw.track, kind == Command::kMove ? "FROM" : pair ? "A" : "N");
    }
    if (!raw.secondTrack.empty()) {
      invocation.secondTrack = TrackArgument(raw.secondTrack, kind == Command::kMove ? "TO" : "B");
    }
    if (!raw.time.empty()) invocation.timeMs = TimeArgument(raw.time);
    if (!raw.code.empty()) {
      const bool hex = raw.code.rfind("0x", 0) == 0 || raw.code.rfind("0X", 0) == 0;
      const std::string digits = hex ? raw.code.substr(2) : raw.code;
      const bool valid = !digits.empty() && digits.size() <= 3 &&
                         std::all_of(digits.begin(), digits.end(),
                                     [&](unsigned char c) { return hex ? std::isxdigit(c) : std::isdigit(c); });
      const unsigned long value = valid ? std::stoul(digits, nullptr, hex ? 16 : 10) : 256;
      if (value > 255) throw UsageError{"CODE must be 0 to 255 (or 0x00 to 0xFF), not \"" + raw.code + "\""};
      invocation.code = static_cast<uint8_t>(value);
    }
    if (kind == Command::kPower) {
      invocation.power = raw.power == "on"    ? PowerChange::kOn
                         : raw.power == "off" ? PowerChange::kOff
                                              : PowerChange::kToggle;
    }
    if (kind == Command::kRecord || kind == Command::kSize) {
      invocation.codec = Upper(raw.codec);
      const bool known = invocation.codec == "VX1" || invocation.codec == "VX3" ||
                         (kind == Command::kSize && invocation.codec == "PCM");
      if (!known) {
        throw UsageError{"--codec must be " + std::string(kind == Command::kSize ? "VX1, VX3 or PCM" : "VX1 or VX3") +
                         ", not \"" + raw.codec + "\""};
      }
    }
    if (kind == Command::kRecord) CheckRecordingFormat(invocation);
    if (kind == Command::kSize) {
      if (invocation.codec == "VX3" && invocation.kbps != 66 && invocation.kbps != 105 && invocation.kbps != 132) {
        throw UsageError{"for VX3 give --kbps 66, 105 or 132"};
      }
      if (AllDigits(raw.size)) {
        if (raw.size.size() > 10 || std::stoull(raw.size) > 0xFFFFFFFFull) {
          throw UsageError{"the size must be below 4 GiB (4294967296 bytes)"};
        }
        invocation.sizeBytes = std::stoull(raw.size);
      } else {
        invocation.sizeFile = raw.size;
      }
    }
    if (kind == Command::kRaw) {
      const auto frame = ParseHexFrame(raw.hex);
      if (!frame) throw UsageError{"HEX must be pairs of hex digits, such as 01 18 09 or 011809"};
      if (frame->size() > 512) throw UsageError{"an AV/C frame holds at most 512 bytes"};
      invocation.frame = *frame;
    }
  } catch (const UsageError& e) {
    result.exitCode = 2;
    const std::string where = invocation.commandName.empty() ? "dervo" : "dervo " + invocation.commandName;
    result.err = "dervo: " + VisibleText(e.message) + " (see '" + where + " --help')\n";
    return result;
  }
  result.invocation = std::move(invocation);
  return result;
}

}  // namespace dervo::cli
