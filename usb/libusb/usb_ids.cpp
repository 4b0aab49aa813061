#include "usb/libusb/usb_ids.h"

#include <charconv>
#include <cstdio>

#include "usb/environment.h"

namespace dervo::usb {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole of `text` as a number of at most `maxDigits` digits, or nothing.
template <typename Number>
std::optional<Number> ReadNumber(std::string_view text, int base, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<UsbId> ParseUsbIds(std::string_view text) {
  std::vector<UsbId> ids;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    const auto vendor = ReadNumber<uint16_t>(entry.substr(0, colon), 16, 4);
    const auto product = ReadNumber<uint16_t>(entry.substr(colon + 1), 16, 4);
    if (vendor && product) ids.push_back({*vendor, *product});
  }
  return ids;
}

std::string UsbIdsSetting() { return EnvironmentValue("DERVO_USB_IDS").value_or(""); }

std::string FormatUsbId(UsbId id) {
  char text[10];
  std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
  return text;
}

std::string UsbDeviceName(UsbAddress address) {
  return "usb:" + std::to_string(address.bus) + ":" + std::to_string(address.address);
}

std::optional<UsbAddress> ParseUsbDeviceName(std::string_view name) {
  constexpr std::string_view kPrefix = "usb:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto bus = ReadNumber<uint8_t>(name.substr(0, colon), 10, 3);
  const auto address = ReadNumber<uint8_t>(name.substr(colon + 1), 10, 3);
  if (!bus || !address) return std::nullopt;
  return UsbAddress{*bus, *address};
}

}  // namespace dervo::usb
