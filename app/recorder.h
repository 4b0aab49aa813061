/* SPDX-License-Identifier: MIT */
// One open recorder, through the public C API only: opened on construction,
// closed on destruction, and every call checked with its last-error code read
// at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "DervoAPI.h"

namespace dervo::app {

// What to say when no recorder is found: how a real one comes to be listed
// (its USB IDs, which lsusb shows, set in DERVO_USB_IDS or a configuration
// file) and how to try the simulated one.
extern const char* const kNoRecorderHint;

// "track 3", for messages.
std::string TrackName(uint32_t track);

// The recorder named on the command line (a name listed, or the start of only
// one; ResolveDeviceName), or the first one enumerated.
// `asGiven` takes the name as it is (--sim=FILE, which may create FILE).
std::string ChooseDevice(const std::string& named, bool asGiven = false);

// What a change works on, for the reasons CheckChange looks for when the
// recorder rejects it: `secondTrack` is the other track (or position) of a
// move or a combine, `timeMs` a time within `track`, and `sameFormat` says the
// two tracks must be in one format.
struct ChangeTarget {
  uint32_t track = 0;
  uint32_t secondTrack = 0;
  std::optional<int32_t> timeMs = std::nullopt;
  bool sameFormat = false;
};

class Recorder {
 public:
  // Throws a Failure with the transport's reason when the recorder cannot be
  // opened (our transport gives one; another one may not, and then `traced`
  // says whether its trace is on to show why). A recorder, or disc file, that
  // another program holds is tried again for up to `patience`.
  Recorder(const std::string& name, bool traced, std::chrono::milliseconds patience = kOpenPatience);
  static constexpr std::chrono::milliseconds kOpenPatience{2000};
  // A recorder another program opened as `name`: used, never closed here.
  Recorder(DeviceHandle borrowed, const std::string& name) : name_(name), handle_(borrowed), owned_(false) {}
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  DeviceHandle handle() const { return handle_; }
  const std::string& name() const { return name_; }

  // Throws a Failure "<what>: <why> (error 0x...)" when `ok` is false; call it
  // straight after the export so that the last error is the export's.
  void Check(bool ok, const std::string& what) const;
  // As Check, for a command that changes the disc: when the recorder rejected
  // it, says whether the disc is write-protected, the tracks of `target` exist,
  // its time lies within its track, or (`sameFormat`) its two tracks were
  // recorded in different formats.
  void CheckChange(bool ok, const std::string& what, const ChangeTarget& target = {}) const;

  // Why the disc cannot be changed, when the recorder says it is
  // write-protected: "the disc is write-protected" (and which disc file is
  // read-only, for a simulated recorder); "" when it can be, or the recorder
  // does not say.
  std::string Protection() const;

  // Closes the recorder now, reporting a refused close.
  void Close();

  // Whether the recorder is switched on, as its POWER status says; nothing
  // when it does not answer that.
  std::optional<bool> PoweredOn() const;

 private:
  // Why the recorder rejected a command, when it can say: "; the recorder is
  // switched off (...)", or "".
  std::string WhyRejected() const;

  std::string name_;
  DeviceHandle handle_ = 0;
  bool owned_ = true;
};

}  // namespace dervo::app
