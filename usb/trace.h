/* SPDX-License-Identifier: MIT */
// The transfer trace: with DERVO_USB_TRACE set, every control transfer of
// every backend is written as one line,
//   dervo-usb #1 send 80: 00 18 08 80 00 01 00
//   dervo-usb #1 recv 01: 01 81 07 00
//   dervo-usb #1 recv 81: failed
// to standard error ("1") or appended to the file it names. The file must be
// a regular file, named without a symbolic link in its last part; anything
// else leaves the trace off, and standard error says why, once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dervo::usb {

// Reads DERVO_USB_TRACE again: unset, empty or "0" turns the trace off.
// Never blocks: a FIFO or a device is refused, not waited for.
void ConfigureTrace();
void TraceTransfer(uint32_t handle, bool toDevice, uint32_t request, const uint8_t* bytes, uint32_t count, bool ok);
// One line of its own, for opens, closes and names left out. Control bytes in
// `text` are written as \xNN, so that what a name or a path holds can never
// start a line of its own.
void TraceNote(const std::string& text);
// The bytes TraceNote escapes: C0 controls and DEL.
bool IsControlCharacter(char c);
// `text` with those bytes as \xNN.
std::string Printable(const std::string& text);

// How a file the transport writes to is opened: appended to (the trace) or
// started afresh (a capture, which must begin with its own header), with the
// mode a new file gets.
enum class Opening { kAppend, kReplace };
// The file `path` names as the trace file is opened: a regular file only, no
// symbolic link in its last part followed, never blocking on a FIFO; nullptr
// with the reason in `why`. The stream is binary.
FILE* OpenOutputFile(const std::string& path, Opening opening, int mode, std::string& why);

}  // namespace dervo::usb
