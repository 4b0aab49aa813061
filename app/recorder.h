// One open recorder, through the public C API only: opened on construction,
// closed on destruction, and every call checked with its last-error code read
// at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DervoAPI.h"

namespace dervo::app {

// "track 3", for messages.
std::string TrackName(uint32_t track);

// The recorder named on the command line, or the first one enumerated.
std::string ChooseDevice(const std::string& named);

class Recorder {
 public:
  // `traced`: the transport's trace is on, and shows why an open failed.
  Recorder(const std::string& name, bool traced);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  DeviceHandle handle() const { return handle_; }
  const std::string& name() const { return name_; }

  // Throws a Failure "<what>: <why> (error 0x...)" when `ok` is false; call it
  // straight after the export so that the last error is the export's.
  void Check(bool ok, const std::string& what) const;
  // As Check, for a command that changes the disc: when the recorder rejected
  // it, says whether the disc is write-protected, the tracks named exist, the
  // time named lies within the first track, or (`sameFormat`) the two tracks
  // were recorded in different formats.
  void CheckChange(bool ok, const std::string& what, uint32_t track = 0, uint32_t secondTrack = 0,
                   std::optional<int32_t> timeMs = std::nullopt, bool sameFormat = false) const;

  // Closes the recorder now, reporting a refused close.
  void Close();

 private:
  std::string name_;
  DeviceHandle handle_ = 0;
};

}  // namespace dervo::app
