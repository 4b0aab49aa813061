// DERVO_USB_IDS and the usb:BUS:ADDR names, read strictly.
#include "usb/libusb/usb_ids.h"

#include <gtest/gtest.h>

namespace dervo::usb {
namespace {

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
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUsbIds(c.text), c.ids) << c.text;
}

TEST(UsbIds, FormatsInLowerCaseHex) { EXPECT_EQ(FormatUsbId({0x0D7E, 0x0A01}), "0d7e:0a01"); }

TEST(UsbDeviceNames, RoundTripAndRejectWhatIsNoName) {
  EXPECT_EQ(UsbDeviceName({1, 5}), "usb:1:5");
  EXPECT_EQ(UsbDeviceName({255, 127}), "usb:255:127");
  EXPECT_EQ(ParseUsbDeviceName("usb:1:5"), (UsbAddress{1, 5}));
  EXPECT_EQ(ParseUsbDeviceName("usb:003:012"), (UsbAddress{3, 12}));
  for (const char* bad : {"usb:", "usb:1", "usb:1:", "usb::5", "usb:1:5:", "usb:256:1", "usb:1:-5", "usb:+1:5",
                          "usb: 1:5", "sim:1:5", "USB:1:5", "usb:1:5x"}) {
    EXPECT_FALSE(ParseUsbDeviceName(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace dervo::usb
