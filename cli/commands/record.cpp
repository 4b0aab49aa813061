#include "cli/commands/record.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "DervoAPI.h"
#include "app/failure.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The codec named by --codec, in capitals, when it is one of `known`.
std::string CodecArgument(const std::string& text, const std::vector<std::string>& known, const char* list) {
  std::string codec = Upper(text);
  if (std::find(known.begin(), known.end(), codec) == known.end()) {
    throw UsageError{std::string("--codec must be ") + list + ", not \"" + text + "\""};
  }
  return codec;
}

}  // namespace

std::unique_ptr<Action> RecordCommand::Define(CLI::App& command) {
  auto action = std::make_unique<RecordCommand>();
  command.add_option("--codec", action->codecText, "VX1 or VX3")->required();
  command.add_option("--kbps", action->kbps, "VX1: 292 (stereo) or 146 (mono); VX3: 132 or 66")->required();
  command.add_option("--channels", action->channels, "1 or 2")->required()->check(CLI::IsMember({1u, 2u}));
  AddDryRunFlag(command, action->dryRun);
  return action;
}

void RecordCommand::Check() {
  codec = CodecArgument(codecText, {"VX1", "VX3"}, "VX1 or VX3");
  if (codec == "VX1") {
    const uint32_t expected = channels == 1 ? 146 : 292;
    if (kbps != expected) {
      throw UsageError{"VX1 records at 292 kbit/s in stereo (--channels 2) and 146 kbit/s in mono (--channels 1)"};
    }
  } else if (kbps != 132 && kbps != 66) {
    throw UsageError{"VX3 records at 132 or 66 kbit/s, not " + std::to_string(kbps)};
  }
}

Reply RecordCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const DeviceHandle h = recorder.handle();
  const int32_t control = app::ControlOf(dryRun);
  const std::string format =
      codec + ", " + (channels == 1 ? "mono" : "stereo") + ", " + std::to_string(kbps) + " kbit/s";
  recorder.CheckChange(DervoConfigureDestinationPlug(h, codec.c_str(), channels, static_cast<int32_t>(kbps * 1000), 0,
                                                     control) == DERVO_S_OK,
                       std::string(dryRun ? "ask about recording in " : "set the recording format to ") + format);
  uint32_t newTrack = 0;
  recorder.CheckChange(DervoRecordNewTrack(h, 0, &newTrack, control) == DERVO_S_OK,
                       dryRun ? "ask about recording a new track" : "start recording a new track");
  Reply reply = ReplyOf(app::Judged(dryRun, "Recording track " + std::to_string(newTrack) + " (" + format + ").",
                                    "record a new track in " + format));
  reply.json.Set("codec", codec).Set("channels", channels).Set("kbps", kbps);
  if (!dryRun) reply.json.Set("track", newTrack);  // an inquiry's answer names no track
  return reply;
}

std::unique_ptr<Action> SizeCommand::Define(CLI::App& command) {
  auto action = std::make_unique<SizeCommand>();
  command.add_option("SIZE|FILE", action->sizeText, "A size (1000000, 10MB, 1.5MiB) or a file")->required();
  command.add_option("--codec", action->codecText, "VX1, VX3 or PCM")->required();
  command.add_option("--kbps", action->kbps, "For VX3: 66, 105 or 132");
  return action;
}

void SizeCommand::Check() {
  codec = CodecArgument(codecText, {"VX1", "VX3", "PCM"}, "VX1, VX3 or PCM");
  if (codec == "VX3" && kbps != 66 && kbps != 105 && kbps != 132) {
    throw UsageError{"for VX3 give --kbps 66, 105 or 132"};
  }
  // A size wins over a file of the same name; "./10MB" names the file.
  bytes = ParseByteSize(sizeText);
  if (bytes) return;
  const bool looksLikeSize = !sizeText.empty() && std::isdigit(static_cast<unsigned char>(sizeText[0])) &&
                             sizeText.find('/') == std::string::npos;
  struct stat info {};
  if (looksLikeSize && stat(sizeText.c_str(), &info) != 0) {
    throw UsageError{
        "the size must be bytes or a number with a unit (10MB, 1.5MiB, 640k) below 4 GiB "
        "(4294967296 bytes), not \"" +
        sizeText + "\""};
  }
  file = sizeText;
}

Reply SizeCommand::Run(const Context&) {
  uint64_t fileBytes = 0;
  if (bytes) {
    fileBytes = *bytes;
  } else {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
      throw app::ReadFailure(file, errno);
    }
    if (!S_ISREG(info.st_mode)) throw app::Failure("\"" + file + "\" is not a file", app::kExitUsage);
    fileBytes = static_cast<uint64_t>(info.st_size);
    if (fileBytes > 0xFFFFFFFFull) throw app::Failure("\"" + file + "\" is 4 GiB or larger", app::kExitUsage);
  }
  const int32_t result = DervoCalcFileSizeOnDervo(static_cast<uint32_t>(fileBytes), 0, codec.c_str(), 0, kbps);
  if (result == -1) {
    throw app::Failure("the library gives no size for " + std::to_string(fileBytes) + " bytes of " + codec +
                       (codec == "PCM" ? " (a PCM file has a 16-byte header)" : ""));
  }
  const auto onRecorder = static_cast<uint32_t>(result);  // wraps at 32 bits: read unsigned
  Reply reply;
  reply.text = std::to_string(onRecorder) + "\n";
  reply.note = FormatBytes(onRecorder) + " on the recorder for " + std::to_string(fileBytes) + " bytes of " + codec +
               (codec == "VX3" ? " at " + std::to_string(kbps) + " kbit/s" : "") + ".";
  reply.json.Set("fileBytes", fileBytes).Set("codec", codec);
  reply.json.Set("kbps", kbps == 0 ? app::Json() : app::Json(kbps)).Set("bytesOnRecorder", onRecorder);
  return reply;
}

}  // namespace dervo::cli
