/* SPDX-License-Identifier: MIT */
// What a person does to a simulated recorder from outside, while a program
// may hold its disc file: unplugging it, plugging it in again, taking its
// disc out and putting one in. Each leaves a file beside the disc file FILE,
// for every process to see:
//   FILE.unplugged  while the recorder is unplugged: it is not listed, not
//                   opened, and a handle open on it fails every transfer
//   FILE.tray       what to do with the tray, taken (and the file removed) by
//                   the recorder holding FILE at its next command, or at once
//                   by `dervo sim` when none holds it:
//                     eject          the disc comes out (the recorder keeps it)
//                     insert         the disc it keeps goes back in
//                     insert\nDISC   the disc of the disc file DISC goes in
#pragma once

#include <optional>
#include <string>

#include "simulator/state.h"

namespace dervo::sim {

std::string UnpluggedMarker(const std::string& discFile);
bool IsUnplugged(const std::string& discFile);
// False with the reason in `why` when the marker cannot be written or removed.
bool SetPlugged(const std::string& discFile, bool plugged, std::string& why);

struct TrayRequest {
  bool insert = false;
  std::string disc;  // for an insert: the disc file whose disc goes in; empty: the one kept
};

std::string TrayRequestFile(const std::string& discFile);
bool LeaveTrayRequest(const std::string& discFile, const TrayRequest& request, std::string& why);
// The request that waits for FILE, taken away; nothing when none waits.
std::optional<TrayRequest> TakeTrayRequest(const std::string& discFile);
// Carries `request` out on `state`; false with the reason in `why` (nothing
// changed) when the disc to insert cannot be read.
bool ApplyTrayRequest(RecorderState& state, const TrayRequest& request, std::string& why);

}  // namespace dervo::sim
