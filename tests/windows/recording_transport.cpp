// SPDX-License-Identifier: MIT
// A stand-in DervoUSB.dll for the Windows tests: it writes down every call
// DervoAPI.dll makes into it and answers like a recorder that accepts every
// AV/C command and echoes it back. Like kernel code, it leaves a Windows error
// code in the thread's last-error slot on every return, so that the tests see
// whether DervoAPI.dll leaves its own code there all the same.
//
// Beside the seven functions it exports a few for the tests:
//   RecordingLog         the calls so far, one line each
//   RecordingSetFaults   kFailTransfers: every control transfer fails;
//                        kRefuseClose: every close fails
//   RecordingOnEnumerate a function called inside HaluUsbEnumerateDevices
#include "recording_transport.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "DervoUSB.h"
#include "usb/recorder_pipe.h"

namespace {

constexpr DWORD kTransportError = ERROR_GEN_FAILURE;

std::mutex gMutex;
std::string gLog;
uint32_t gFaults = 0;
void (*gEnumerateHook)(void*) = nullptr;
void* gEnumerateContext = nullptr;
std::vector<uint8_t> gAnswer;  // the pending AV/C answer
std::vector<uint8_t> gVcom;    // what Vcom gives back

void Note(const std::string& line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLog += line + "\n";
}

bool Faulty(uint32_t fault) {
  std::lock_guard<std::mutex> lock(gMutex);
  return (gFaults & fault) != 0;
}

// Every function returns through here, leaving the slot changed.
template <typename T>
T Leave(T result) {
  SetLastError(kTransportError);
  return result;
}

}  // namespace

extern "C" uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t timeouts[4]) {
  char line[96];
  std::snprintf(line, sizeof line, "HaluUsbSetTimeOut %u %u %u %u", timeouts[0], timeouts[1], timeouts[2], timeouts[3]);
  Note(line);
  return Leave(1u);
}

extern "C" int32_t DERVO_CALL HaluUsbEnumerateDevices(void) {
  Note("HaluUsbEnumerateDevices");
  void (*hook)(void*) = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    hook = gEnumerateHook;
    context = gEnumerateContext;
  }
  if (hook != nullptr) hook(context);
  return Leave(1);
}

extern "C" uint32_t DERVO_CALL HaluUsbGetDeviceName(uint32_t index, char* name) {
  Note("HaluUsbGetDeviceName " + std::to_string(index));
  if (index != 0) return Leave(0u);
  std::strcpy(name, kRecordingDeviceName);
  return Leave(1u);
}

extern "C" uint32_t DERVO_CALL HaluUsbOpen(const char* deviceName, DeviceHandle* handle) {
  Note(std::string("HaluUsbOpen ") + deviceName);
  if (std::strcmp(deviceName, kRecordingDeviceName) != 0) return Leave(0u);
  *handle = kRecordingHandle;
  return Leave(1u);
}

// The additions of our transport, which DervoAPI never calls: this one has no
// reason to give.
extern "C" uint32_t DERVO_CALL HaluUsbGetOpenError(char* text, uint32_t size) {
  (void)text, (void)size;
  return 0;
}
extern "C" uint32_t DERVO_CALL HaluUsbGetChangeError(char* text, uint32_t size) {
  (void)text, (void)size;
  return 0;
}
extern "C" uint32_t DERVO_CALL HaluUsbWaitForChange(uint32_t* sequence, uint32_t timeoutMs, char* name, uint32_t size) {
  (void)sequence, (void)timeoutMs, (void)name, (void)size;
  return 0;
}

extern "C" uint32_t DERVO_CALL HaluUsbClose(DeviceHandle handle) {
  Note("HaluUsbClose " + std::to_string(handle));
  return Leave(handle == kRecordingHandle && !Faulty(kRefuseClose) ? 1u : 0u);
}

extern "C" uint32_t DERVO_CALL HaluUsbControlSend(DeviceHandle handle, uint32_t request, const uint8_t* buffer,
                                                  uint32_t length) {
  char line[64];
  std::snprintf(line, sizeof line, "HaluUsbControlSend %02X %u", request, length);
  Note(line);
  if (handle != kRecordingHandle || Faulty(kFailTransfers)) return Leave(0u);
  std::lock_guard<std::mutex> lock(gMutex);
  if (request == DERVO_REQUEST_AVC_COMMAND) {
    gAnswer = dervo::usb::EchoAnswer({buffer, buffer + length}, dervo::usb::kResponseAccepted);
  } else if (request == DERVO_REQUEST_VCOM) {
    gVcom.assign(buffer, buffer + length);
  } else {
    return Leave(0u);
  }
  return Leave(1u);
}

extern "C" uint32_t DERVO_CALL HaluUsbControlRecive(DeviceHandle handle, uint32_t request, uint8_t* buffer,
                                                    uint32_t length, uint32_t* received) {
  char line[64];
  std::snprintf(line, sizeof line, "HaluUsbControlRecive %02X %u", request, length);
  Note(line);
  if (handle != kRecordingHandle || Faulty(kFailTransfers)) return Leave(0u);
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<uint8_t> reply;
  if (request == DERVO_REQUEST_STATUS) {
    // An empty answer is none.
    const dervo::usb::StatusRecord record =
        gAnswer.empty() ? dervo::usb::kNothingWaits : dervo::usb::AnnounceAnswer(gAnswer.size());
    reply.assign(record.begin(), record.end());
  } else if (request == DERVO_REQUEST_AVC_RESPONSE) {
    reply.swap(gAnswer);
  } else if (request == DERVO_REQUEST_VCOM) {
    reply = gVcom;
  } else {
    return Leave(0u);
  }
  *received = dervo::usb::CopyOut(reply, buffer, length);
  return Leave(1u);
}

extern "C" __declspec(dllexport) uint32_t RecordingLog(char* text, uint32_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (size > 0) {
    const size_t count = std::min<size_t>(gLog.size(), size - 1);
    std::memcpy(text, gLog.data(), count);
    text[count] = '\0';
  }
  return static_cast<uint32_t>(gLog.size());
}

extern "C" __declspec(dllexport) void RecordingSetFaults(uint32_t faults) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFaults = faults;
}

extern "C" __declspec(dllexport) void RecordingOnEnumerate(void (*hook)(void*), void* context) {
  std::lock_guard<std::mutex> lock(gMutex);
  gEnumerateHook = hook;
  gEnumerateContext = context;
}
