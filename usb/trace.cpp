#include "usb/trace.h"

#include <cstdio>
#include <mutex>

#include "usb/environment.h"

namespace dervo::usb {
namespace {

std::mutex gMutex;
FILE* gOut = nullptr;
bool gOwned = false;

}  // namespace

void ConfigureTrace() {
  const std::string setting = EnvironmentValue("DERVO_USB_TRACE").value_or("");
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOwned && gOut != nullptr) std::fclose(gOut);
  gOut = nullptr;
  gOwned = false;
  if (setting.empty() || setting == "0") return;
  if (setting == "1") {
    gOut = stderr;
    return;
  }
  gOut = std::fopen(setting.c_str(), "a");
  gOwned = gOut != nullptr;
}

void TraceTransfer(uint32_t handle, bool toDevice, uint32_t request, const uint8_t* bytes, uint32_t count, bool ok) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOut == nullptr) return;
  std::fprintf(gOut, "dervo-usb #%u %s %02X:", handle, toDevice ? "send" : "recv", request);
  if (!ok) {
    std::fputs(" failed", gOut);
  } else {
    for (uint32_t i = 0; i < count; ++i) std::fprintf(gOut, " %02X", bytes[i]);
  }
  std::fputc('\n', gOut);
  std::fflush(gOut);
}

void TraceNote(const std::string& text) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOut == nullptr) return;
  std::fprintf(gOut, "dervo-usb %s\n", text.c_str());
  std::fflush(gOut);
}

}  // namespace dervo::usb
