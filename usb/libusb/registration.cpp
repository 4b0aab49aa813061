// Real recorders join the registry when libDervoUSB is loaded.
#include <memory>

#include "usb/libusb/libusb_backend.h"
#include "usb/registry.h"

namespace {

[[maybe_unused]] const bool kRegistered = [] {
  dervo::usb::Registry::Instance().AddBackend(std::make_unique<dervo::usb::LibusbBackend>());
  return true;
}();

}  // namespace
