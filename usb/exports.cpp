// SPDX-License-Identifier: MIT
// The seven functions of the transport, over the registry.
#include <cstring>

#include "DervoUSB.h"
#include "app/utf8.h"
#include "usb/change_error.h"
#include "usb/registry.h"

using dervo::usb::Registry;

// Hands the four values on in the array's order: AV/C command, AV/C answer, status record, Vcom. A
// null array returns 0 and leaves the time-outs as they were.
extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t timeouts[4]) {
  if (timeouts == nullptr) return 0;
  Registry::Instance().SetTimeouts({timeouts[0], timeouts[1], timeouts[2], timeouts[3]});
  return 1;
}

// No exception may cross the C boundary, so a failed enumeration reads as 0, the same as no
// recorder found.
extern "C" DERVO_USB_API int32_t DERVO_CALL HaluUsbEnumerateDevices(void) {
  try {
    return Registry::Instance().Enumerate();
  } catch (...) {
    return 0;
  }
}

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbGetDeviceName(uint32_t index, char* name) {
  if (name == nullptr) return 0;
  try {
    std::string found;
    // A name that fills the buffer leaves no byte for the terminator, so DERVO_DEVICE_NAME_MAX - 1
    // bytes is the longest that passes. A longer one is refused rather than cut, since a cut name
    // would no longer match its device.
    if (!Registry::Instance().Name(index, found) || found.size() >= DERVO_DEVICE_NAME_MAX) return 0;
    std::memcpy(name, found.c_str(), found.size() + 1);
    return 1;
  } catch (...) {
    return 0;
  }
}

namespace {
// The reason of the calling thread's last open, for HaluUsbGetOpenError.
thread_local dervo::usb::OpenFailure lastOpenFailure;
thread_local bool lastOpenFailed = false;

// `text` cut to at most `room` bytes without splitting a UTF-8 character.
size_t CutLength(const std::string& text, size_t room) {
  if (text.size() <= room) return text.size();
  // text[length] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
  // falls inside a character and moves back to its lead byte: for 61 C3 A9 with room 2, A9 moves
  // it to 1, C3 stops it there, and only 61 is kept.
  size_t length = room;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

// A reason for the host, in UTF-8 as promised even when it quotes a name
// the host gave in another encoding: each stray byte becomes U+FFFD.
void GiveReason(const std::string& reason, char* text, uint32_t size) {
  const std::string why = dervo::app::WellFormedUtf8(reason);
  // One byte is kept for the terminator. A size of 0 would wrap around here, so callers must rule
  // it out first.
  const size_t length = CutLength(why, size - 1);
  std::memcpy(text, why.data(), length);
  text[length] = '\0';
}
}  // namespace

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbOpen(const char* deviceName, DeviceHandle* handle) {
  // Set before any check, so that each early return or exception below counts as a failed open;
  // only a handle in hand clears it.
  lastOpenFailed = true;
  lastOpenFailure = {};
  if (deviceName == nullptr || handle == nullptr) {
    lastOpenFailure.why = "no device name or no room for the handle";
    return 0;
  }
  try {
    const uint32_t opened = Registry::Instance().Open(deviceName, lastOpenFailure);
    if (opened == 0) return 0;
    lastOpenFailed = false;
    *handle = opened;
    return 1;
  } catch (...) {
    // Storing the text may itself throw when memory is short, and that must not reach the host
    // either.
    try {
      lastOpenFailure.why = "the transport failed unexpectedly";
    } catch (...) {
    }
    return 0;
  }
}

// Reading leaves the reason in place, so it can be asked for again until this thread's next open.
extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbGetOpenError(char* text, uint32_t size) {
  if (text == nullptr || size == 0 || !lastOpenFailed) return 0;
  GiveReason(lastOpenFailure.why, text, size);
  return lastOpenFailure.inUse ? DERVO_USB_OPEN_IN_USE : DERVO_USB_OPEN_FAILED;
}

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbGetChangeError(char* text, uint32_t size) {
  if (text == nullptr || size == 0) return 0;
  // Taking the reason also forgets it, so a second call returns 0. The arguments are checked
  // first, so a call without room does not lose it.
  const std::string why = dervo::usb::TakeChangeError();
  if (why.empty()) return 0;
  GiveReason(why, text, size);
  return 1;
}

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbWaitForChange(uint32_t* sequence, uint32_t timeoutMs, char* name,
                                                                  uint32_t size) {
  if (sequence == nullptr) return 0;
  try {
    std::string changed;
    const uint32_t kind = Registry::Instance().WaitForChange(*sequence, timeoutMs, changed);
    // The name is optional: without room for it the kind of change is still returned.
    if (name != nullptr && size > 0) {
      const size_t length = CutLength(changed, size - 1);
      std::memcpy(name, changed.data(), length);
      name[length] = '\0';
    }
    return kind;
  } catch (...) {
    return 0;
  }
}

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbClose(DeviceHandle handle) {
  try {
    return Registry::Instance().Close(handle) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbControlSend(DeviceHandle handle, uint32_t request,
                                                                const uint8_t* buffer, uint32_t length) {
  // A null buffer is accepted only for a transfer without data.
  if (buffer == nullptr && length > 0) return 0;
  try {
    return Registry::Instance().ControlSend(handle, request, buffer, length) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbControlRecive(DeviceHandle handle, uint32_t request,
                                                                  uint8_t* buffer, uint32_t length,
                                                                  uint32_t* received) {
  // The count is needed even when length is 0, because the registry is given a reference to it.
  if ((buffer == nullptr && length > 0) || received == nullptr) return 0;
  try {
    return Registry::Instance().ControlReceive(handle, request, buffer, length, *received) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
