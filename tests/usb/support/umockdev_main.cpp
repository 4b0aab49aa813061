// SPDX-License-Identifier: MIT
// The main of the test programs that run against virtual USB devices.
#include <gtest/gtest.h>

#include "usb_testbed.h"

int main(int argc, char** argv) {
  dervo::test::RunUnderUmockdev(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
