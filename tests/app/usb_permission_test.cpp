// SPDX-License-Identifier: MIT
// What dervo says when a real recorder cannot be opened for lack of permission.
#include "app/usb_permission.h"

#include <gtest/gtest.h>

#include <string>

namespace dervo::app {
namespace {

// Gives UsbPermissionHint a fixed access check and examines the text it returns. Denied notes here
// the path it was asked about, so a test can see which device node was derived from the name.
std::string gAsked;
bool Denied(const char* path) {
  gAsked = path;
  return false;
}
bool Allowed(const char*) { return true; }

TEST(UsbPermission, NamesTheNodeAndTheFix) {
  const std::string hint = UsbPermissionHint("usb:1:5", &Denied);
  EXPECT_EQ(gAsked, "/dev/bus/usb/001/005");
  EXPECT_NE(hint.find("no permission to open /dev/bus/usb/001/005"), std::string::npos) << hint;
  EXPECT_NE(hint.find("70-dervo.rules"), std::string::npos) << hint;
  EXPECT_NE(UsbPermissionHint("usb:12:117", &Denied).find("/dev/bus/usb/012/117"), std::string::npos);
}

TEST(UsbPermission, SaysNothingWhenAllowedOrNotAUsbName) {
  EXPECT_EQ(UsbPermissionHint("usb:1:5", &Allowed), "");
  // Denied refuses every path, so an empty hint can only come from the name itself being turned
  // down.
  for (const char* name : {"sim:", "sim:/tmp/disc.json", "usb:1", "usb:1:5x", "usb:a:b", "usb:1000:1", ""}) {
    EXPECT_EQ(UsbPermissionHint(name, &Denied), "") << name;
  }
}

}  // namespace
}  // namespace dervo::app
