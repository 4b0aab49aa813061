#include "app/recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/failure.h"
#include "app/serve_note.h"
#include "app/time_text.h"
#include "app/usb_permission.h"

namespace dervo::app {

std::string TrackName(uint32_t track) { return "track " + std::to_string(track); }

std::string ChooseDevice(const std::string& named) {
  if (!named.empty()) return named;
  const int32_t count = DervoEnumerateDevice();
  char name[DERVO_DEVICE_NAME_MAX] = {};
  if (count < 1 || !DervoGetDeviceName(0, name)) {
    throw Failure(
        "no recorder found: connect one, or name one with -d NAME; try the simulated recorder with "
        "'dervo --sim info' (the demo disc) or 'dervo --sim=FILE info' (a disc kept in FILE)");
  }
  return std::string(name, strnlen(name, sizeof name));
}

namespace {
bool MayOpen(const char* path) { return access(path, R_OK | W_OK) == 0 || errno != EACCES; }

// The disc file of "sim:FILE" when this user may not replace it (the
// simulated recorder then holds its disc write-protected), else empty.
std::string ReadOnlyDiscFile(const std::string& name) {
  if (name.rfind("sim:", 0) != 0 || name.size() == 4) return {};
  const std::string file = name.substr(4);
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return {};
  const bool readOnly =
      (st.st_mode & 0222) == 0 || access(file.c_str(), W_OK) != 0 || access(folder.c_str(), W_OK | X_OK) != 0;
  return readOnly ? file : std::string();
}
}  // namespace

Recorder::Recorder(const std::string& name, bool traced) : name_(name) {
  if (!DervoOpen(name.c_str(), &handle_)) {
    const uint32_t code = DervoGetLastError();
    handle_ = 0;
    std::string message = "cannot open the recorder \"" + name + "\"";
    // The transport gives no code of its own; a code means the library refused.
    if (code != DERVO_ERROR_NONE) message = FailureMessage(message, code);
    const std::string permission = UsbPermissionHint(name, &MayOpen);
    if (const auto page = ServingPage(name)) {
      message += ": it is in use by dervo serve, whose page is at " + *page +
                 " (make the change there, or stop that server with Ctrl-C)";
    } else if (!permission.empty()) {
      message += ": " + permission;
    } else if (name.rfind("sim:", 0) != 0 && name.rfind("usb:", 0) != 0) {
      message += " (names look like usb:BUS:ADDR, sim: or sim:FILE; see 'dervo devices')";
    } else if (!traced) {
      message += " (--trace shows the transport's reason)";
    }
    throw Failure(message);
  }
}

Recorder::~Recorder() {
  if (handle_ != 0) DervoClose(handle_);
}

void Recorder::Close() {
  const DeviceHandle handle = handle_;
  handle_ = 0;
  if (handle != 0 && !DervoClose(handle)) {
    throw Failure(FailureMessage("close the recorder \"" + name_ + "\"", DervoGetLastError()));
  }
}

void Recorder::Check(bool ok, const std::string& what) const {
  if (ok) return;
  throw Failure(FailureMessage(what, DervoGetLastError()));
}

void Recorder::CheckChange(bool ok, const std::string& what, uint32_t track, uint32_t secondTrack,
                           std::optional<int32_t> timeMs, bool sameFormat) const {
  if (ok) return;
  const uint32_t code = DervoGetLastError();
  std::string message = FailureMessage(what, code);
  if (code == DERVO_ERROR_REJECTED) {
    // Ask why, now that the change has failed: the answers cost nothing on success.
    uint32_t isProtected = 0;
    const int32_t count = DervoFileCount(handle_);
    uint32_t durationMs = 0;
    if (DervoWriteProtected(handle_, &isProtected) && isProtected) {
      message += "; the disc is write-protected";
      const std::string readOnly = ReadOnlyDiscFile(name_);
      if (!readOnly.empty()) message += ": its disc file " + readOnly + " is read-only";
    } else if (count >= 0 && std::max(track, secondTrack) > static_cast<uint32_t>(count)) {
      const uint32_t missing = track > static_cast<uint32_t>(count) ? track : secondTrack;
      message += "; there is no track " + std::to_string(missing) + " (the disc has " + std::to_string(count) +
                 (count == 1 ? " track)" : " tracks)");
    } else if (timeMs && track != 0 && DervoGetMusicDuration(handle_, track, &durationMs) &&
               static_cast<uint32_t>(*timeMs) >= durationMs) {
      message += "; track " + std::to_string(track) + " is " + FormatTime(durationMs) + " long";
    } else if (sameFormat) {
      MusicInfo first = {}, second = {};
      if (DervoGetMusicAttribution(handle_, track, &first) && DervoGetMusicAttribution(handle_, secondTrack, &second) &&
          (std::memcmp(first.codecName, second.codecName, sizeof first.codecName) != 0 ||
           first.bitRate != second.bitRate)) {
        message += "; the tracks are in different formats (" +
                   std::string(first.codecName, strnlen(first.codecName, sizeof first.codecName)) + " at " +
                   std::to_string(first.bitRate) + " and " +
                   std::string(second.codecName, strnlen(second.codecName, sizeof second.codecName)) + " at " +
                   std::to_string(second.bitRate) + " kbit/s)";
      }
    }
  }
  throw Failure(message);
}

}  // namespace dervo::app
