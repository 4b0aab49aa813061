// SPDX-License-Identifier: MIT
#include "cli/commands/record.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "app/failure.h"
#include "app/recording.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

// The codec named by --codec, in capitals (with `pcm`, PCM too).
std::string CodecArgument(const std::string& text, bool pcm) {
  // The result is the codec's own spelling, not the user's, so later comparisons such as codec ==
  // "VX3" can be exact.
  const std::optional<std::string> codec = app::CodecNamed(text, pcm);
  if (!codec)
    throw app::Failure(std::string("--codec must be ") + app::CodecList(pcm) + ", not \"" + text + "\"",
                       app::FailureKind::kUsage);
  return *codec;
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

// Codec, channels and bit rate are judged together, since a rate is valid only for certain codecs
// and channel counts.
void RecordCommand::Check() {
  // Has to come before Format(), which reads codec. The false leaves PCM out: it can be sized but
  // not recorded.
  codec = CodecArgument(codecText, false);
  const std::string problem = app::RecordingProblem(Format());
  if (!problem.empty()) throw app::Failure(problem, app::FailureKind::kUsage);
}

Reply RecordCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::Record(recorder, Format(), dryRun));
}

std::unique_ptr<Action> SizeCommand::Define(CLI::App& command) {
  auto action = std::make_unique<SizeCommand>();
  command.add_option("SIZE|FILE", action->sizeText, "A size (1000000, 10MB, 1.5MiB) or a file")->required();
  command.add_option("--codec", action->codecText, "VX1, VX3 or PCM")->required();
  command.add_option("--kbps", action->kbps, "For VX3: 66, 105 or 132");
  return action;
}

// Settles whether the argument is a size or a file: afterwards either bytes has a value or file
// holds the name.
void SizeCommand::Check() {
  codec = CodecArgument(codecText, true);
  const std::string problem = app::FileSizeProblem(codec, kbps);
  if (!problem.empty()) throw app::Failure(problem, app::FailureKind::kUsage);
  // A size wins over a file of the same name; "./10MB" names the file.
  bytes = ParseByteSize(sizeText);
  if (bytes) return;
  // Tells a mistyped size from a file name, to choose the message. "10XB" starts with a digit and
  // has no slash, so it gets the size message unless such a file exists; "song.wav" goes on to
  // Run(), which reports a missing file.
  const bool looksLikeSize = !sizeText.empty() && std::isdigit(static_cast<unsigned char>(sizeText[0])) &&
                             sizeText.find('/') == std::string::npos;
  struct stat info {};
  if (looksLikeSize && stat(sizeText.c_str(), &info) != 0) {
    throw app::Failure(
        "the size must be bytes or a number with a unit (10MB, 1.5MiB, 640k) below 4 GiB "
        "(4294967296 bytes), not \"" +
            sizeText + "\"",
        app::FailureKind::kUsage);
  }
  // The file is not measured yet; Run() looks at it again and reports what is wrong with it.
  file = sizeText;
}

// Needs no recorder: the size is computed from the byte count, the codec and the rate.
Reply SizeCommand::Run(const Context&) {
  uint64_t fileBytes = 0;
  if (bytes) {
    fileBytes = *bytes;
  } else {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
      throw app::ReadFailure(file, errno);
    }
    // A folder or a device also has an st_size, but it is not the length of any audio.
    if (!S_ISREG(info.st_mode)) throw app::Failure("\"" + file + "\" is not a file", app::FailureKind::kUsage);
    fileBytes = static_cast<uint64_t>(info.st_size);
    // The largest size let through is 4294967295 bytes, the most that 32 bits hold; 4294967296 is
    // refused.
    if (fileBytes > 0xFFFFFFFFull) throw app::Failure("\"" + file + "\" is 4 GiB or larger", app::FailureKind::kUsage);
  }
  const uint32_t onRecorder = app::FileSizeOnRecorder(fileBytes, codec, kbps);
  Reply reply;
  reply.text = std::to_string(onRecorder) + "\n";
  reply.note = FormatBytes(onRecorder) + " on the recorder for " + std::to_string(fileBytes) + " bytes of " + codec +
               (codec == "VX3" ? " at " + std::to_string(kbps) + " kbit/s" : "") + ".";
  reply.json.Set("fileBytes", fileBytes).Set("codec", codec);
  // A rate of 0 means that --kbps was not given, so the JSON shows an empty value and not a rate
  // of 0.
  reply.json.Set("kbps", kbps == 0 ? app::Json() : app::Json(kbps)).Set("bytesOnRecorder", onRecorder);
  return reply;
}

}  // namespace dervo::cli
