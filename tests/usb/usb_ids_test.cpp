// SPDX-License-Identifier: MIT
// DERVO_USB_IDS, the configuration files, and the usb:BUS:ADDR names, read
// strictly.
#include "usb/libusb/usb_ids.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dervo::usb {
namespace {

// Checks the text side of picking USB recorders: parsing a list of vendor and product IDs,
// choosing whether that list comes from the variable or a file, and turning bus addresses into
// names and back. No USB device is needed, and no test depends on another. Two reach beyond their
// own data: one fills a temporary folder and removes it, the other changes the process's
// environment and puts it back.
TEST(UsbIds, ParsesTheListedIdsAndLeavesOutWhatIsNoId) {
  struct Case {
    const char* text;
    std::vector<UsbId> ids;
  };
  const Case cases[] = {
      {"", {}},
      {"0d7e:0a01", {{0x0d7e, 0x0a01}}},
      {"0D7E:0A01, 0d7e:0a02,", {{0x0d7e, 0x0a01}, {0x0d7e, 0x0a02}}},
      {" 1:2 ", {{0x0001, 0x0002}}},
      {"0d7e-0a01,0d7e:,:0a01,0d7e:0a01:1,10000:0001,0x0d:0001,0d7e:0a01", {{0x0d7e, 0x0a01}}},
      {"g000:0001,0001:-001", {}},
      // A file's lines, blanks and comments.
      {"# the recorder on my desk\n0d7e:0a01   # at home\n\n\t0d7e:0a02 0d7e:0a03\r\n#0d7e:0a04",
       {{0x0d7e, 0x0a01}, {0x0d7e, 0x0a02}, {0x0d7e, 0x0a03}}},
  };
  // A bad entry drops out alone, and the rest of the list still counts. Of the seven entries in
  // the fifth case only the last survives: 10000 does not fit in 16 bits, and 0x0d carries a
  // prefix.
  for (const Case& c : cases) EXPECT_EQ(ParseUsbIds(c.text), c.ids) << c.text;
}

TEST(UsbIds, TheVariableWinsThenTheUsersFileThenTheSystemsFile) {
  namespace fs = std::filesystem;
  // The process ID keeps test programs running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("dervo-usb-ids-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string user = (dir / "user").string(), system = (dir / "system").string();
  const std::string fifo = (dir / "fifo").string(), large = (dir / "large").string();
  // The unnamed stream is destroyed at the end of the statement, which writes the text out and
  // closes the file before anything reads it.
  std::ofstream(user) << "0d7e:0a02\n";
  std::ofstream(system) << "0d7e:0a03\n";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // One byte over 64 KiB. If the file were read, the text would be 65537 blanks and not the empty
  // text expected below.
  std::ofstream(large) << std::string(64 * 1024 + 1, ' ');
  struct Case {
    std::optional<std::string> variable;
    std::vector<std::string> files;
    const char* text;
    std::string origin;
  } cases[] = {
      {"0d7e:0a01", {user, system}, "0d7e:0a01", "DERVO_USB_IDS"},
      {"", {user, system}, "", "DERVO_USB_IDS"},  // set empty: no IDs, the files not asked
      {std::nullopt, {user, system}, "0d7e:0a02\n", user},
      {std::nullopt, {"", (dir / "none").string(), system}, "0d7e:0a03\n", system},
      {std::nullopt, {fifo, large, dir.string()}, "", ""},  // no FIFO is waited on, no folder read
  };
  for (const Case& c : cases) {
    const UsbIdsSource source = UsbIdsSettingFrom(c.variable, c.files);
    EXPECT_EQ(source.text, c.text) << c.origin;
    EXPECT_EQ(source.origin, c.origin);
  }
  fs::remove_all(dir);
}

TEST(UsbIds, TheUsersFileFollowsTheConfigurationFolder) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // Copies, because setenv may invalidate the pointers getenv returned. Afterwards the pointers
  // only tell whether each variable was set.
  const std::string savedConfig = config != nullptr ? config : "", savedHome = home != nullptr ? home : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(UserUsbIdsFile(), "/cfg/dervo/usb-ids");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the rule says
  setenv("HOME", "/home/a", 1);
  EXPECT_EQ(UserUsbIdsFile(), "/home/a/.config/dervo/usb-ids");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(UserUsbIdsFile(), "");
  if (config != nullptr) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
}

TEST(UsbIds, FormatsInLowerCaseHex) { EXPECT_EQ(FormatUsbId({0x0D7E, 0x0A01}), "0d7e:0a01"); }

TEST(UsbDeviceNames, RoundTripAndRejectWhatIsNoName) {
  EXPECT_EQ(UsbDeviceName({1, 5}), "usb:1:5");
  EXPECT_EQ(UsbDeviceName({255, 127}), "usb:255:127");
  EXPECT_EQ(ParseUsbDeviceName("usb:1:5"), (UsbAddress{1, 5}));
  // Leading zeros do not make a number octal: 012 is 12, not 10.
  EXPECT_EQ(ParseUsbDeviceName("usb:003:012"), (UsbAddress{3, 12}));
  const std::string form = "is not a USB recorder name (usb:BUS:ADDR, both decimal)";
  const struct {
    const char* name;
    std::string why;
  } refused[] = {
      {"usb:", form},
      {"usb:1", form},
      {"usb:1:", form},
      {"usb::5", form},
      {"usb:1:5:", form},
      {"usb:1:-5", form},
      {"usb:+1:5", form},
      {"usb: 1:5", form},
      {"sim:1:5", form},
      {"USB:1:5", form},
      {"usb:1:5x", form},
      // Decimal, but no bus or address there is: said as such.
      {"usb:256:1", "has bus 256, out of range (a bus number is 0 to 255)"},
      {"usb:1:256", "has address 256, out of range (a device address is 0 to 255)"},
      {"usb:99999999999:1", "has bus 99999999999, out of range (a bus number is 0 to 255)"},
  };
  for (const auto& [bad, expected] : refused) {
    std::string why;
    EXPECT_FALSE(ParseUsbDeviceName(bad, &why).has_value()) << bad;
    EXPECT_EQ(why, "\"" + std::string(bad) + "\" " + expected) << bad;
  }
}

}  // namespace
}  // namespace dervo::usb
