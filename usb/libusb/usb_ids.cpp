// SPDX-License-Identifier: MIT
#include "usb/libusb/usb_ids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The whole of a small regular file, or nothing: missing, not regular, larger
// than `sizeMax`, or unreadable.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t sizeMax) {
  // O_NONBLOCK: a FIFO put in the file's place opens at once, and is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= sizeMax) {
    std::string read;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 && read.size() <= sizeMax) {
      read.append(buffer, static_cast<size_t>(count));
    }
    if (count == 0 && read.size() <= sizeMax) text = std::move(read);
  }
  ::close(fd);
  return text;
}

constexpr size_t kIdsFileMax = 64 * 1024;

}  // namespace

std::vector<UsbId> ParseUsbIds(std::string_view text) {
  std::vector<UsbId> ids;
  while (!text.empty()) {
    const size_t end = text.find_first_of(", \t\r\n#");
    const std::string_view entry = Trim(text.substr(0, end));
    if (end != std::string_view::npos && text[end] == '#') {
      const size_t line = text.find('\n', end);
      text = line == std::string_view::npos ? std::string_view() : text.substr(line);
    } else {
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (entry.empty()) continue;
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    const auto vendor = ReadNumber<uint16_t>(entry.substr(0, colon), 16, 4);
    const auto product = ReadNumber<uint16_t>(entry.substr(colon + 1), 16, 4);
    if (vendor && product) ids.push_back({*vendor, *product});
  }
  return ids;
}

std::string UserUsbIdsFile() {
  const auto config = EnvironmentValue("XDG_CONFIG_HOME");
  // The XDG rule: a relative XDG_CONFIG_HOME is to be ignored.
  if (config && !config->empty() && config->front() == '/') return *config + "/dervo/usb-ids";
  const auto home = EnvironmentValue("HOME");
  if (home && !home->empty()) return *home + "/.config/dervo/usb-ids";
  return "";
}

UsbIdsSource UsbIdsSettingFrom(const std::optional<std::string>& variable, const std::vector<std::string>& files) {
  if (variable) return {*variable, "DERVO_USB_IDS"};
  for (const std::string& file : files) {
    if (file.empty()) continue;
    if (auto text = ReadSmallFile(file, kIdsFileMax)) return {std::move(*text), file};
  }
  return {};
}

UsbIdsSource UsbIdsSetting() {
  return UsbIdsSettingFrom(EnvironmentValue("DERVO_USB_IDS"), {UserUsbIdsFile(), kSystemUsbIdsFile});
}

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
