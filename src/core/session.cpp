// SPDX-License-Identifier: MIT
// Discovery and sessions: thin exports over the transport. The library keeps
// no list of devices or handles; the transport owns them.
#include "DervoAPI.h"
#include "core/clock.h"
#include "core/frame.h"

using namespace dervo;

namespace {
// The transport is given time to settle before it is asked to enumerate.
constexpr uint32_t kEnumerateWaitMs = 100;
}  // namespace

extern "C" DERVO_API int32_t DERVO_CALL DervoEnumerateDevice(void) {
  return RunExport<int32_t>(0, [] {
    SleepMs(kEnumerateWaitMs);
    return HaluUsbEnumerateDevices();
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetDeviceName(uint32_t index, char* name) {
  return RunExport<uint32_t>(0, [&]() -> uint32_t {
    if (name == nullptr) {
      SetLastError(kErrorNullArgument);
      return 0;
    }
    return HaluUsbGetDeviceName(index, name);
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoOpen(const char* deviceName, DeviceHandle* handle) {
  return RunExport<uint32_t>(0, [&]() -> uint32_t {
    if (deviceName == nullptr || handle == nullptr) {
      SetLastError(kErrorNullArgument);
      return 0;
    }
    return HaluUsbOpen(deviceName, handle);
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoClose(DeviceHandle h) {
  return RunExport<uint32_t>(0, [&]() -> uint32_t {
    if (HaluUsbClose(h) == 0) {
      SetLastError(kErrorCloseFailed);
      return 0;
    }
    return 1;
  });
}
