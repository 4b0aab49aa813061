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

// Only narrows the view, so the result still points into the caller's characters; a text of
// nothing but blanks comes out empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole of `text` as a number of at most `maxDigits` digits, or nothing.
template <typename Number>
std::optional<Number> ReadNumber(std::string_view text, int base, size_t maxDigits) {
  // Leading zeros count towards the limit: with four digits allowed, "0054c" is refused.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops quietly at the first character it can't use, so "12x" reads as 12 with no
  // error; only the end check refuses it.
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
  // Asked of the open descriptor rather than the path, so the file that is checked is the one that
  // is read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= sizeMax) {
    std::string read;
    char buffer[4096];
    ssize_t count = 0;
    // The size is checked again here because the file may grow after fstat; reading stops within
    // one buffer past the limit.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 && read.size() <= sizeMax) {
      read.append(buffer, static_cast<size_t>(count));
    }
    // A count of 0 is the end of the file. A read error or too much text leaves the result empty,
    // never cut short.
    if (count == 0 && read.size() <= sizeMax) text = std::move(read);
  }
  ::close(fd);
  return text;
}

constexpr size_t kIdsFileMax = 64 * 1024;

}  // namespace

// Each pass takes one entry up to the next separator. "054c:0abc # deck\n1:2" gives {0x054c,
// 0x0abc}, then empty entries around the comment, then {1, 2}. Order and duplicates are kept.
std::vector<UsbId> ParseUsbIds(std::string_view text) {
  std::vector<UsbId> ids;
  while (!text.empty()) {
    const size_t end = text.find_first_of(", \t\r\n#");
    const std::string_view entry = Trim(text.substr(0, end));
    if (end != std::string_view::npos && text[end] == '#') {
      const size_t line = text.find('\n', end);
      // The line end stays in the text and acts as the next separator, giving an empty entry that
      // is skipped.
      text = line == std::string_view::npos ? std::string_view() : text.substr(line);
    } else {
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (entry.empty()) continue;
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    // Split at the first colon, "1:2:3" leaves "2:3" as the product, which is no number, so the
    // entry is dropped.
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
  // A variable that is set but empty still wins, so the files are not looked at.
  if (variable) return {*variable, "DERVO_USB_IDS"};
  for (const std::string& file : files) {
    if (file.empty()) continue;
    // The first readable file settles it, even if no ID in it parses; files are never merged.
    if (auto text = ReadSmallFile(file, kIdsFileMax)) return {std::move(*text), file};
  }
  return {};
}

UsbIdsSource UsbIdsSetting() {
  return UsbIdsSettingFrom(EnvironmentValue("DERVO_USB_IDS"), {UserUsbIdsFile(), kSystemUsbIdsFile});
}

std::string FormatUsbId(UsbId id) {
  // Four digits, a colon, four digits and the terminating zero fill this exactly.
  char text[10];
  std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
  return text;
}

std::string UsbDeviceName(UsbAddress address) {
  return "usb:" + std::to_string(address.bus) + ":" + std::to_string(address.address);
}

namespace {

// One part of a device name, 0 to 255; `why` says what is wrong with it: not
// decimal digits at all, or a number past the range.
std::optional<uint8_t> ReadNamePart(std::string_view whole, std::string_view part, const char* what, const char* range,
                                    std::string& why) {
  // Three digits can still exceed a byte: "255" reads, "256" fails as out of range.
  if (const auto value = ReadNumber<uint8_t>(part, 10, 3)) return value;
  const bool digits = !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  why = "\"" + std::string(whole) + "\" " +
        (digits ? "has " + std::string(what) + " " + std::string(part) + ", out of range (" + range + ")"
                : std::string("is not a USB recorder name (usb:BUS:ADDR, both decimal)"));
  return std::nullopt;
}

}  // namespace

std::optional<UsbAddress> ParseUsbDeviceName(std::string_view name, std::string* why) {
  std::string reason;
  const std::string_view whole = name;
  constexpr std::string_view kPrefix = "usb:";
  std::optional<uint8_t> bus;
  std::optional<uint8_t> address;
  // Searching past the prefix finds the second colon: in "usb:3:12" it is at 5, so the bus is "3"
  // and the address "12".
  const size_t colon = name.find(':', kPrefix.size());
  if (!name.starts_with(kPrefix) || colon == std::string_view::npos) {
    // Called only for its message: an empty part always gives the "not a USB recorder name"
    // reason.
    ReadNamePart(whole, "", "", "", reason);
  } else {
    bus = ReadNamePart(whole, name.substr(kPrefix.size(), colon - kPrefix.size()), "bus", "a bus number is 0 to 255",
                       reason);
    // Skipped after a bad bus, so the reason tells of the first wrong part.
    if (bus) address = ReadNamePart(whole, name.substr(colon + 1), "address", "a device address is 0 to 255", reason);
  }
  if (!bus || !address) {
    if (why != nullptr) *why = std::move(reason);
    return std::nullopt;
  }
  return UsbAddress{*bus, *address};
}

}  // namespace dervo::usb
