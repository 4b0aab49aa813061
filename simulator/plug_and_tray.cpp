// SPDX-License-Identifier: MIT
#include "simulator/plug_and_tray.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "simulator/disc_format.h"
#include "simulator/platform/platform.h"

namespace dervo::sim {
namespace {

// A tray request is two short lines; a disc file is at most what a disc file may be.
constexpr size_t kRequestMax = 64u << 10;
constexpr size_t kDiscFileMax = 16u << 20;

// The stream is tested only after close, because buffered text may not reach the file until then;
// one test thus covers a failed open, write or final flush. An older file of that name is
// overwritten.
bool WriteText(const std::string& path, const std::string& text, std::string& why) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    why = "cannot write " + path;
    return false;
  }
  return true;
}

std::optional<std::string> ReadText(const std::string& path, size_t sizeMax) {
  if (!platform::IsRegularFile(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  // The last read usually comes up short and fails, yet still delivers bytes, hence the gcount
  // test: 5000 bytes arrive as 4096, then 904, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // A text of exactly sizeMax passes; one byte more gives nothing at all, not a cut-off text.
    if (text.size() > sizeMax) return std::nullopt;
  }
  return text;
}

}  // namespace

std::string UnpluggedMarker(const std::string& discFile) { return discFile + ".unplugged"; }

bool IsUnplugged(const std::string& discFile) { return platform::IsRegularFile(UnpluggedMarker(discFile)); }

bool SetPlugged(const std::string& discFile, bool plugged, std::string& why) {
  const std::string marker = UnpluggedMarker(discFile);
  // Unplugging twice succeeds without writing the marker again.
  if (!plugged) return IsUnplugged(discFile) || WriteText(marker, "unplugged\n", why);
  platform::RemoveFile(marker);
  // RemoveFile reports no result, so looking for the marker again tells whether it went. Plugging
  // in a recorder that has no marker succeeds too.
  if (IsUnplugged(discFile)) {
    why = "cannot remove " + marker;
    return false;
  }
  return true;
}

std::string TrayRequestFile(const std::string& discFile) { return discFile + ".tray"; }

bool LeaveTrayRequest(const std::string& discFile, const TrayRequest& request, std::string& why) {
  std::string text = request.insert ? "insert\n" : "eject\n";
  if (request.insert && !request.disc.empty()) text += request.disc + "\n";
  return WriteText(TrayRequestFile(discFile), text, why);
}

std::optional<TrayRequest> TakeTrayRequest(const std::string& discFile) {
  const std::string file = TrayRequestFile(discFile);
  if (!platform::IsRegularFile(file)) return std::nullopt;
  const std::optional<std::string> text = ReadText(file, kRequestMax);
  // Removed before its content is judged, so that an oversized or malformed request does not come
  // back at the next call.
  platform::RemoveFile(file);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string what;
  std::getline(lines, what);
  TrayRequest request;
  if (what == "insert") {
    request.insert = true;
    // Without a second line this leaves disc empty, which means the disc already kept: "insert\n"
    // gives an empty disc, "insert\nB\n" gives "B".
    std::getline(lines, request.disc);
  } else if (what != "eject") {
    return std::nullopt;  // not a request: nothing to do
  }
  return request;
}

bool ApplyTrayRequest(RecorderState& state, const TrayRequest& request, std::string& why) {
  if (request.insert && !request.disc.empty()) {
    const std::optional<std::string> text = ReadText(request.disc, kDiscFileMax);
    if (!text) {
      why = "cannot read the disc file " + request.disc;
      return false;
    }
    try {
      // The assignment happens only once parsing has succeeded, so a DiscFileError leaves state as
      // it was.
      state.disc = DiscFromJson(*text, request.disc).disc;
    } catch (const DiscFileError& error) {
      why = error.what();
      return false;
    }
  }
  // Set after the disc is replaced, so the request decides this flag, whatever the disc file said.
  state.disc.loaded = request.insert;
  state.playback = Playback{0, 0, request.insert ? kModeStopped : kModeNoDisc};
  return true;
}

}  // namespace dervo::sim
