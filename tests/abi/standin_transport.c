/* SPDX-License-Identifier: MIT */
/* A transport of someone else's with the seven functions and no symbol
 * versions, as a host may put in libDervoUSB's place: it finds no recorder. */
#include "DervoUSB.h"

uint32_t HaluUsbSetTimeOut(const uint32_t timeouts[4]) { return timeouts != 0; }
int32_t HaluUsbEnumerateDevices(void) { return 0; }
uint32_t HaluUsbGetDeviceName(uint32_t index, char *name) { return (void)index, (void)name, 0; }
uint32_t HaluUsbOpen(const char *deviceName, DeviceHandle *handle) { return (void)deviceName, (void)handle, 0; }
uint32_t HaluUsbClose(DeviceHandle handle) { return (void)handle, 0; }
uint32_t HaluUsbControlSend(DeviceHandle handle, uint32_t request, const uint8_t *buffer, uint32_t length) {
  return (void)handle, (void)request, (void)buffer, (void)length, 0;
}
uint32_t HaluUsbControlRecive(DeviceHandle handle, uint32_t request, uint8_t *buffer, uint32_t length,
                              uint32_t *received) {
  return (void)handle, (void)request, (void)buffer, (void)length, (void)received, 0;
}
