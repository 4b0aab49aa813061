// Which USB devices count as recorders (DERVO_USB_IDS), and the names they go by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dervo::usb {

struct UsbId {
  uint16_t vendor = 0;
  uint16_t product = 0;
  bool operator==(const UsbId&) const = default;
};

// "vvvv:pppp,..." in hex, 1 to 4 digits each, spaces around an entry allowed.
// Entries that do not read as an ID are left out.
std::vector<UsbId> ParseUsbIds(std::string_view text);
// DERVO_USB_IDS as it stands now; empty when it is unset.
std::string UsbIdsSetting();
// "054c:0abc"
std::string FormatUsbId(UsbId id);

struct UsbAddress {
  uint8_t bus = 0;
  uint8_t address = 0;
  auto operator<=>(const UsbAddress&) const = default;
};

// "usb:BUS:ADDR", both decimal.
std::string UsbDeviceName(UsbAddress address);
std::optional<UsbAddress> ParseUsbDeviceName(std::string_view name);

}  // namespace dervo::usb
