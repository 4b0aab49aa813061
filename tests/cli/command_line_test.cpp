// SPDX-License-Identifier: MIT
// The command line: what each command parses into, and bad usage refused with
// exit status 2 and one line naming what was wrong.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "cli/commands/deck.h"
#include "cli/commands/edit.h"
#include "cli/commands/raw.h"
#include "cli/commands/record.h"
#include "cli/commands/titles.h"

namespace dervo::cli {
namespace {

// Runs argument lists through ParseCommandLine and checks the invocation, or the exit status and
// message when there is none. Parse supplies the program name, so the cases hold only what follows
// it. The plain Parsed expects an invocation; the template builds on it, checks the command's name
// and casts the action to the expected type. The last tests call the parsers for sizes, tracks and
// hex frames directly, where a refusal is an empty optional.
ParseResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "dervo");
  return ParseCommandLine(args);
}

// EXPECT does not stop the test, so a failed parse returns an empty Invocation instead of
// dereferencing an empty optional. Callers must allow for a null command.
Invocation Parsed(std::vector<std::string> args) {
  ParseResult result = Parse(args);
  EXPECT_TRUE(result.invocation.has_value()) << result.err;
  if (!result.invocation) return Invocation{};
  return std::move(*result.invocation);
}

// The command a line names and its action, with its arguments as parsed.
template <typename Action>
Action Parsed(std::vector<std::string> args, const char* command) {
  const Invocation invocation = Parsed(args);
  // The null test comes first because a failed parse leaves no command to read a name from. The
  // std::string makes this a comparison of text, not of pointers.
  EXPECT_TRUE(invocation.command != nullptr && invocation.command->name == std::string(command)) << command;
  const auto* action = dynamic_cast<const Action*>(invocation.action.get());
  EXPECT_NE(action, nullptr) << command;
  // The action dies with the local invocation, so it is returned as a copy. A wrong type gives a
  // default Action, and the caller's other checks still run.
  return action != nullptr ? *action : Action{};
}

TEST(CommandLine, GlobalOptionsBeforeOrAfterTheCommand) {
  Invocation a = Parsed({"--sim=disc.json", "--json", "info"});
  // ASSERT rather than EXPECT, since the next line reads through this pointer.
  ASSERT_NE(a.command, nullptr);
  EXPECT_STREQ(a.command->name, "info");
  EXPECT_EQ(a.options.device, "sim:disc.json");
  EXPECT_TRUE(a.options.json);
  Invocation b = Parsed({"info", "--sim", "-q", "--trace"});
  // A bare --sim gives the prefix alone and does not swallow the -q after it; a file is attached
  // with "=".
  EXPECT_EQ(b.options.device, "sim:");
  EXPECT_TRUE(b.options.quiet);
  EXPECT_TRUE(b.options.trace);
  EXPECT_EQ(Parsed({"-d", "usb:1:4", "status"}).options.device, "usb:1:4");
  EXPECT_EQ(Parsed({"--device=sim:x", "status"}).options.device, "sim:x");
  EXPECT_EQ(Parsed({"devices"}).options.device, "");
}

TEST(CommandLine, CommandsAndTheirArguments) {
  // After "--" a word that starts with a dash is text, not an option.
  const auto title = Parsed<TitleCommand>({"title", "--full", "--", "-x-"}, "title");
  EXPECT_TRUE(title.width.full);
  EXPECT_EQ(title.width.Change().width, app::TitleWidth::kFull);
  EXPECT_EQ(title.text, "-x-");
  // With no width option the width stays unset, which is distinct from asking for half.
  EXPECT_FALSE(Parsed<TitleCommand>({"title", "x"}, "title").width.Change().width.has_value());
  EXPECT_EQ(Parsed<TitleCommand>({"title", "--half", "x"}, "title").width.Change().width, app::TitleWidth::kHalf);
  EXPECT_FALSE(Parsed<TitleCommand>({"title"}, "title").text.has_value());

  const auto rename = Parsed<RenameCommand>({"rename", "3", "Night Drive", "--kana"}, "rename");
  EXPECT_EQ(rename.track, 3u);
  EXPECT_EQ(rename.text, "Night Drive");
  EXPECT_TRUE(rename.width.kana);
  EXPECT_EQ(rename.width.Change().width, app::TitleWidth::kHalf);  // --kana is about the half-width title

  const auto divide = Parsed<DivideCommand>({"divide", "2", "1:01.500", "--dry-run"}, "divide");
  EXPECT_EQ(divide.track, 2u);
  // 1:01.500 is 60000 + 1000 + 500 ms.
  EXPECT_EQ(divide.timeMs, 61500);
  EXPECT_TRUE(divide.dryRun);

  const auto move = Parsed<MoveCommand>({"move", "3", "1"}, "move");
  EXPECT_EQ(move.from, 3u);
  EXPECT_EQ(move.to, 1u);

  EXPECT_EQ(Parsed<CharcodeCommand>({"charcode", "0x1F"}, "charcode").code, 0x1F);
  EXPECT_EQ(Parsed<CharcodeCommand>({"charcode", "255"}, "charcode").code, 255);
  EXPECT_FALSE(Parsed<CharcodeCommand>({"charcode"}, "charcode").code.has_value());
  // No track given leaves 0, a number ParseTrack refuses as typed text.
  EXPECT_EQ(Parsed<PlayCommand>({"play"}, "play").track, 0u);
  EXPECT_EQ(Parsed<SeekCommand>({"seek", "4", "0:30"}, "seek").timeMs, 30000);
  EXPECT_FALSE(Parsed<SeekCommand>({"seek", "4"}, "seek").timeMs.has_value());
  EXPECT_EQ(Parsed<PowerCommand>({"power", "off"}, "power").change, app::PowerChange::kOff);
  EXPECT_TRUE(Parsed<StopCommand>({"stop", "--record"}, "stop").recording);
  EXPECT_TRUE(Parsed<EraseCommand>({"erase", "--yes"}, "erase").yes);

  const auto record = Parsed<RecordCommand>({"record", "--codec", "vx3", "--kbps", "66", "--channels", "1"}, "record");
  // The codec is accepted in lower case and stored in upper case.
  EXPECT_EQ(record.codec, "VX3");
  EXPECT_EQ(record.kbps, 66u);
  EXPECT_EQ(record.channels, 1u);

  const auto size = Parsed<SizeCommand>({"size", "1000000", "--codec", "PCM"}, "size");
  // A number becomes a byte count; an argument such as song.wav, which is no size, is kept as a
  // file name.
  EXPECT_EQ(size.bytes, 1000000u);
  EXPECT_EQ(Parsed<SizeCommand>({"size", "song.wav", "--codec", "VX3", "--kbps", "105"}, "size").file, "song.wav");

  // Bytes may be split over several arguments, and inside one argument by spaces or colons; all
  // end up in one frame.
  EXPECT_EQ(Parsed<RawCommand>({"raw", "01 18 09", "80:00", "ff"}, "raw").frame,
            (std::vector<uint8_t>{0x01, 0x18, 0x09, 0x80, 0x00, 0xFF}));
}

TEST(CommandLine, BadUsageIsOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of the line
  } cases[] = {
      {{}, "name a command"},
      {{"frobnicate"}, "there is no command \"frobnicate\""},
      {{"delete"}, "N is required"},
      {{"delete", "0"}, "N must be a track number from 1 to 65535, not \"0\""},
      {{"delete", "65536"}, "from 1 to 65535"},
      {{"delete", "-1"}, "see 'dervo delete --help'"},
      {{"move", "1", "x"}, "TO must be a track number"},
      {{"combine", "a", "2"}, "A must be a track number"},
      {{"divide", "2", "90s"}, "TIME must be seconds (90, 90.5), m:ss.mmm or h:mm:ss.mmm, not \"90s\""},
      {{"divide", "2", "0"}, "the first part would be empty"},
      {{"combine", "2", "4"}, "tracks 2 and 4 are not next to each other"},
      {{"title", "a", "b"}, "unexpected argument \"b\" (see 'dervo title --help')"},
      {{"charcode", "256"}, "CODE must be 0 to 255"},
      {{"power", "up"}, "up"},
      {{"record", "--codec", "VX1", "--kbps", "146", "--channels", "2"}, "VX1 records at 292 kbit/s in stereo"},
      {{"record", "--codec", "VX3", "--kbps", "105", "--channels", "2"}, "VX3 records at 132 or 66 kbit/s"},
      {{"record", "--codec", "MP3", "--kbps", "128", "--channels", "2"}, "--codec must be VX1 or VX3"},
      {{"record", "--codec", "VX3", "--kbps", "132", "--channels", "3"}, "--channels"},
      {{"size", "100", "--codec", "VX3"}, "for VX3 give --kbps 66, 105 or 132"},
      {{"size", "4294967296", "--codec", "VX1"}, "below 4 GiB"},
      {{"raw", "1 8"}, "pairs of hex digits"},
      {{"raw", std::string(1026, '0')}, "at most 512 bytes"},
      {{"-d", "usb:1:2", "--sim", "info"}, "--device excludes --sim"},
      {{"--bogus", "info"}, "--bogus"},
  };
  // Some cases sit just past a limit: 65536 is one above the last track number, and 1026 hex
  // digits make 513 bytes, one more than allowed.
  for (const auto& c : cases) {
    const ParseResult result = Parse(c.args);
    // The case without arguments needs its own label, as front() on an empty vector is undefined.
    const std::string joined = c.args.empty() ? "(nothing)" : c.args.front() + " ...";
    EXPECT_FALSE(result.invocation.has_value()) << joined;
    EXPECT_EQ(result.exitCode, 2) << joined;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << joined << ": " << result.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(result.err.rfind("dervo: ", 0), 0u) << result.err;
    // The first newline has to be the last character, so a second line fails.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
}

TEST(CommandLine, HelpAndVersionExitZero) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"info", "--help"}, {"divide", "-h"}}) {
    const ParseResult result = Parse(args);
    // Help also yields no invocation, so only the exit code tells it from bad usage.
    EXPECT_FALSE(result.invocation.has_value());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("Usage: dervo"), std::string::npos) << result.out;
  }
  EXPECT_NE(Parse({"divide", "--help"}).out.find("--dry-run"), std::string::npos);
  const ParseResult version = Parse({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("dervo ", 0), 0u);
}

TEST(CommandLine, SizesWithUnits) {
  // Plain units count in thousands and the "i" units in 1024s: 640k is 640000, 640KiB is 655360.
  // The largest size is 4294967295, so 4GiB, one more, is refused. An empty optional means
  // refused.
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"1000000", 1000000},
      {"10MB", 10000000},
      {"10 MB", 10000000},
      {"1.5MiB", 1572864},
      {"640k", 640000},
      {"640KiB", 655360},
      {"2gb", 2000000000},
      {"4294967295", 4294967295u},
      {"12B", 12},
      {"4GiB", std::nullopt},
      {"4.3GB", std::nullopt},
      {"1.5B", std::nullopt},
      {"MB", std::nullopt},
      {"10 XB", std::nullopt},
      {"1.MB", std::nullopt},
      {"song.wav", std::nullopt},
      {"10  MB", std::nullopt},
      {"99999999999999MB", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
}

TEST(CommandLine, TracksAndFrames) {
  EXPECT_EQ(ParseTrack("1"), 1u);
  EXPECT_EQ(ParseTrack("65535"), 65535u);
  // Only plain decimal digits pass, and 99999999999, too large for 32 bits, must be refused rather
  // than wrapped into range.
  for (const char* text : {"", "0", "65536", "99999999999", "+1", "1.0", " 1", "0x10"}) {
    EXPECT_FALSE(ParseTrack(text).has_value()) << text;
  }
  EXPECT_EQ(ParseHexFrame({"011809"}), (std::vector<uint8_t>{1, 0x18, 9}));
  // No words at all is a refusal, not an empty frame.
  EXPECT_FALSE(ParseHexFrame({}).has_value());
  // C-style bytes, as they are copied from code: 0x01 0xFF.
  EXPECT_EQ(ParseHexFrame({"0x01", "0XfF", "0x18,0x09"}), (std::vector<uint8_t>{1, 0xFF, 0x18, 9}));
  for (const char* word : {"1", "0x", "0x1", "x01", "00x1", "0x0x01"}) {
    EXPECT_FALSE(ParseHexFrame({word}).has_value()) << word;
    // Each bad word is tried again after a good byte, so a valid start cannot hide it.
    EXPECT_FALSE(ParseHexFrame({"01", word}).has_value()) << word;
  }
}

}  // namespace
}  // namespace dervo::cli
