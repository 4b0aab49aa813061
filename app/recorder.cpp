// SPDX-License-Identifier: MIT
#include "app/recorder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "DervoUSB.h"
#include "app/device_watch.h"
#include "app/devices.h"
#include "app/exchange.h"
#include "app/failure.h"
#include "app/serve_note.h"
#include "app/time_text.h"
#include "app/usb_permission.h"

namespace dervo::app {

const char* const kNoRecorderHint =
    "a real recorder is listed once its USB ID is set: 'lsusb' shows it after \"ID\" (vvvv:pppp); put it into "
    "DERVO_USB_IDS, ~/.config/dervo/usb-ids or /etc/dervo/usb-ids. Or try the simulated recorder: "
    "'dervo --sim info' (the demo disc) or 'dervo --sim=FILE info' (a disc kept in FILE)";

std::string TrackName(uint32_t track) { return "track " + std::to_string(track); }

std::string ChooseDevice(const std::string& named, bool asGiven) {
  if (!named.empty()) return asGiven ? named : ResolveDeviceName(named, ListDevices());
  const int32_t count = DervoEnumerateDevice();
  char name[DERVO_DEVICE_NAME_MAX] = {};
  if (count < 1 || !DervoGetDeviceName(0, name)) throw Failure(std::string("no recorder found; ") + kNoRecorderHint);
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

// Why the transport could not open a recorder, when it is ours: the function
// is looked up in the process, so that another transport, which lacks it,
// still serves.
struct OpenReason {
  std::string why;
  bool inUse = false;
};
std::optional<OpenReason> TransportOpenReason() {
  static const auto lookup =
      reinterpret_cast<HaluUsbGetOpenErrorFunction>(dlsym(RTLD_DEFAULT, DERVO_USB_GET_OPEN_ERROR_NAME));
  if (lookup == nullptr) return std::nullopt;
  char text[1024] = {};
  const uint32_t result = lookup(text, sizeof text);
  if (result == 0) return std::nullopt;
  return OpenReason{std::string(text, strnlen(text, sizeof text)), result == DERVO_USB_OPEN_IN_USE};
}

// Why the transport's recorder could not keep the change that just failed
// (a disc file that could not be saved), when it is ours and knows; "" else.
std::string TransportChangeReason() {
  static const auto lookup =
      reinterpret_cast<HaluUsbGetChangeErrorFunction>(dlsym(RTLD_DEFAULT, DERVO_USB_GET_CHANGE_ERROR_NAME));
  if (lookup == nullptr) return {};
  char text[1024] = {};
  if (lookup(text, sizeof text) == 0) return {};
  return "; " + std::string(text, strnlen(text, sizeof text));
}

}  // namespace

Recorder::Recorder(const std::string& name, bool traced, std::chrono::milliseconds patience) : name_(name) {
  // A recorder that another program holds may come free soon: a second dervo
  // started while the first still runs waits for it. A page that serves it
  // holds it until it is stopped.
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  std::optional<OpenReason> reason;
  std::optional<std::string> page;
  uint32_t code = DERVO_ERROR_NONE;
  for (;;) {
    if (DervoOpen(name.c_str(), &handle_)) return;
    code = DervoGetLastError();
    handle_ = 0;
    reason = TransportOpenReason();
    page = ServingPage(name);
    if (page || !reason || !reason->inUse || std::chrono::steady_clock::now() >= giveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string message = "cannot open the recorder \"" + name + "\"";
  // The transport gives no code of its own; a code means the library refused.
  if (code != DERVO_ERROR_NONE) message = FailureMessage(message, code);
  const std::string permission = UsbPermissionHint(name, &MayOpen);
  if (page) {
    message += ": it is in use by dervo serve, whose page is at " + *page +
               " (make the change there, or stop that server with Ctrl-C)";
  } else if (reason && !reason->why.empty()) {
    message += ": " + reason->why;
    if (reason->inUse) {
      message += " (waited " + std::to_string(patience.count() / 1000) + "." +
                 std::to_string(patience.count() % 1000 / 100) + " s for it to come free)";
    }
  } else if (!permission.empty()) {
    message += ": " + permission;
  } else if (name.rfind("sim:", 0) != 0 && name.rfind("usb:", 0) != 0) {
    message += " (names look like usb:BUS:ADDR, sim: or sim:FILE; see 'dervo devices')";
  } else if (!traced) {
    message += " (--trace shows the transport's reason)";
  }
  throw Failure(message, FailureKind::kRefused,
                code != DERVO_ERROR_NONE ? std::optional<uint32_t>(code) : std::nullopt);
}

Recorder::~Recorder() {
  if (handle_ != 0 && owned_) DervoClose(handle_);
}

void Recorder::Close() {
  const DeviceHandle handle = handle_;
  handle_ = 0;
  if (handle != 0 && owned_ && !DervoClose(handle)) {
    // A simulated recorder's last save of its disc file is made at the close.
    const uint32_t code = DervoGetLastError();
    throw Failure(FailureMessage("close the recorder \"" + name_ + "\"", code) + TransportChangeReason(),
                  FailureKind::kRefused, code);
  }
}

std::optional<bool> Recorder::PoweredOn() const {
  // The unit's POWER status inquiry, which DervoPowerToggle asks too:
  // 01 FF B2 7F, answered 0C FF B2 70 (on) or 0C FF B2 60 (off).
  // Asked while a failure is reported, so it raises none of its own.
  const uint8_t inquiry[] = {0x01, 0xFF, 0xB2, 0x7F};
  const std::optional<std::vector<uint8_t>> answer = TryExchange(*this, inquiry);
  if (!answer || answer->size() != 4 || (*answer)[0] != kStable || (*answer)[1] != 0xFF || (*answer)[2] != 0xB2) {
    return std::nullopt;
  }
  if ((*answer)[3] == 0x70) return true;
  if ((*answer)[3] == 0x60) return false;
  return std::nullopt;
}

std::string Recorder::Protection() const {
  uint32_t isProtected = 0;
  if (!DervoWriteProtected(handle_, &isProtected) || !isProtected) return "";
  const std::string readOnly = ReadOnlyDiscFile(name_);
  return "the disc is write-protected" + (readOnly.empty() ? "" : ": its disc file " + readOnly + " is read-only");
}

std::string Recorder::WhyRejected() const {
  if (PoweredOn() == false) return "; the recorder is switched off (power it on first)";
  return "";
}

void Recorder::Check(bool ok, const std::string& what) const {
  if (ok) return;
  const uint32_t code = DervoGetLastError();
  const std::string unsaved = TransportChangeReason();
  if (!unsaved.empty()) throw Failure(FailureMessage(what, code) + unsaved, FailureKind::kRefused, code);
  throw Failure(FailureMessage(what, code) + (code == DERVO_ERROR_REJECTED ? WhyRejected() : ""), FailureKind::kRefused,
                code);
}

void Recorder::CheckChange(bool ok, const std::string& what, const ChangeTarget& target) const {
  if (ok) return;
  const auto& [track, secondTrack, timeMs, sameFormat] = target;
  const uint32_t code = DervoGetLastError();
  std::string message = FailureMessage(what, code);
  const std::string unsaved = TransportChangeReason();
  if (!unsaved.empty()) {
    message += unsaved;
  } else if (code == DERVO_ERROR_REJECTED) {
    // Ask why, now that the change has failed: the answers cost nothing on success.
    const int32_t count = DervoFileCount(handle_);
    uint32_t durationMs = 0;
    const std::string off = WhyRejected();
    std::string protection;
    if (!off.empty()) {
      message += off;
    } else if (!(protection = Protection()).empty()) {
      message += "; " + protection;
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
  throw Failure(message, FailureKind::kRefused, code);
}

}  // namespace dervo::app
