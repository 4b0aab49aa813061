// Disc files: one simulated recorder's whole state as JSON, saved after every
// change, whole or not at all, and locked while a recorder has it open.
//
//   {
//     "format": "dervo-disc", "version": 1,
//     "recorder": {"power": "on", "recordingMode": {...}, "playback": {...}, ...},
//     "knobs": {"strict": false, "latencyPolls": 0, ...},
//     "disc": {"loaded": true, "writeProtected": false, "capacityFrames": 413437,
//              "title": {"half": {"text": "Summer Drive Mix", "hex": "53 75 ..."}, "full": {...}},
//              "characterCode": {"half": "0x01", "full": null},
//              "tracks": [{"formatCode": "0x90", "mono": 0, "frames": 21713, "attribute": "0x00",
//                          "title": {"half": {...}, "full": {...}}}, ...]}
//   }
//
// Titles are the recorder's own bytes ("hex"); "text" is their UTF-8
// rendering, written where one exists. A title given by "text" alone is
// encoded as the recorder would store it; given both, they must agree.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "simulator/platform/platform.h"
#include "simulator/state.h"

namespace dervo::sim {

inline constexpr int kDiscFileVersion = 1;

// A disc file that cannot be used; the message names the file and the fault.
class DiscFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string DiscToJson(const RecorderState& state);
// Throws DiscFileError for text that is not JSON, not a disc file, of another
// version, or inconsistent; `file` names it in the message.
RecorderState DiscFromJson(std::string_view text, const std::string& file);

// The steps of a save, in order; a hook may stop a save before any of them,
// as a crash would, to show that the old file survives.
enum class SaveStep { kCreate, kWrite, kFinishWrite, kSync, kRename, kSyncDirectory };
using SaveHook = std::function<bool(SaveStep)>;

// Writes `text` to a temporary file beside `path`, flushes it to the disk and
// renames it over `path`. False with the reason in `why`, `path` untouched.
bool SaveAtomically(const std::string& path, std::string_view text, const SaveHook& hook, std::string& why);

class DiscFile {
 public:
  // Locks the file (through FILE.lock beside it), creates it with the demo
  // disc when it is missing, and loads it. nullptr with the reason in `why`:
  // locked by another recorder, unreadable, not JSON, another version,
  // inconsistent. A file that is refused is never written.
  static std::unique_ptr<DiscFile> Open(const std::string& path, std::string& why);
  ~DiscFile();
  DiscFile(const DiscFile&) = delete;
  DiscFile& operator=(const DiscFile&) = delete;

  const std::string& Path() const { return path_; }
  const RecorderState& Loaded() const { return loaded_; }
  bool Save(const RecorderState& state);
  const std::string& LastError() const { return lastError_; }
  void SetSaveHook(SaveHook hook) { hook_ = std::move(hook); }

 private:
  DiscFile(std::string path, std::unique_ptr<platform::FileLock> lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}

  std::string path_;
  std::unique_ptr<platform::FileLock> lock_;
  RecorderState loaded_;
  SaveHook hook_;
  std::string lastError_;
};

}  // namespace dervo::sim
