// The seven functions of the transport, over the registry.
#include <cstring>

#include "DervoUSB.h"
#include "usb/registry.h"

using dervo::usb::Registry;

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t timeouts[4]) {
  if (timeouts == nullptr) return 0;
  Registry::Instance().SetTimeouts({timeouts[0], timeouts[1], timeouts[2], timeouts[3]});
  return 1;
}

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
    if (!Registry::Instance().Name(index, found) || found.size() >= DERVO_DEVICE_NAME_MAX) return 0;
    std::memcpy(name, found.c_str(), found.size() + 1);
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" DERVO_USB_API uint32_t DERVO_CALL HaluUsbOpen(const char* deviceName, DeviceHandle* handle) {
  if (deviceName == nullptr || handle == nullptr) return 0;
  try {
    const uint32_t opened = Registry::Instance().Open(deviceName);
    if (opened == 0) return 0;
    *handle = opened;
    return 1;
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
  if ((buffer == nullptr && length > 0) || received == nullptr) return 0;
  try {
    return Registry::Instance().ControlReceive(handle, request, buffer, length, *received) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
