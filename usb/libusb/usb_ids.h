/* SPDX-License-Identifier: MIT */
// Which USB devices count as recorders (DERVO_USB_IDS, or a configuration
// file), and the names they go by.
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

// "vvvv:pppp,..." in hex, 1 to 4 digits each, entries apart by commas, blanks
// or line ends; "#" starts a comment to the end of its line. Entries that do
// not read as an ID are left out.
std::vector<UsbId> ParseUsbIds(std::string_view text);

// The recorder IDs as set, and where: "DERVO_USB_IDS", a file's path, or ""
// when none of the places holds a setting.
struct UsbIdsSource {
  std::string text;
  std::string origin;
};
// The first of: DERVO_USB_IDS when it is set, the per-user file, the system
// file. A file counts when it is a regular file of at most 64 KiB that can be
// read (a FIFO or a device is never waited on); the per-user file is read
// only where the environment is (never with raised privileges), because its
// place comes from XDG_CONFIG_HOME or HOME.
UsbIdsSource UsbIdsSetting();
inline constexpr const char* kSystemUsbIdsFile = "/etc/dervo/usb-ids";
// $XDG_CONFIG_HOME/dervo/usb-ids, else $HOME/.config/dervo/usb-ids; "" when
// neither is set (or the environment is not read).
std::string UserUsbIdsFile();
// UsbIdsSetting over given places, for the tests.
UsbIdsSource UsbIdsSettingFrom(const std::optional<std::string>& variable, const std::vector<std::string>& files);
// "054c:0abc"
std::string FormatUsbId(UsbId id);

struct UsbAddress {
  uint8_t bus = 0;
  uint8_t address = 0;
  auto operator<=>(const UsbAddress&) const = default;
};

// "usb:BUS:ADDR", both decimal.
std::string UsbDeviceName(UsbAddress address);
// The address a name gives; nothing when it gives none, with the reason in
// `*why` (the name quoted, then what is wrong: not of that form, or a bus or
// an address out of range).
std::optional<UsbAddress> ParseUsbDeviceName(std::string_view name, std::string* why = nullptr);

}  // namespace dervo::usb
