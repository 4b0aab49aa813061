// SPDX-License-Identifier: MIT
// What a handle is worth when its recorder goes away, when another thread
// closes it mid-exchange, and once it is closed: as DervoAPI.h says at
// DervoClose.
#include <gtest/gtest.h>

#include <thread>

#include "sim_recorder.h"

namespace dervo::integration {
namespace {

using HandleLifetime = SimRecorder;

// The calls a host makes on a handle, with what each gives when every
// transfer fails: the failure of its convention and DERVO_ERROR_USB_TRANSFER.
void ExpectEveryCallFailsAsATransfer(DeviceHandle handle) {
  char title[DERVO_TITLE_BUFFER_SIZE] = "untouched";
  uint32_t track = 0;
  uint32_t position = 0;
  EXPECT_EQ(DervoFileCount(handle), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(DervoGetDiscName(handle, title, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_STREQ(title, "untouched") << "a failed read leaves the buffer as it was";
  EXPECT_EQ(DervoGetPlayCounter(handle, &track, &position), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(DervoDeleteFile(handle, 1), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(DervoStopRecord(handle), DERVO_E_FAIL);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(DervoIsRetriable(DERVO_ERROR_USB_TRANSFER), 0u) << "no retry brings the recorder back";
}

TEST_F(HandleLifetime, ARecorderThatWentAwayFailsEveryCallAndIsStillClosed) {
  Knobs gone;
  gone.unplugged = true;
  OpenWith(gone);
  ExpectEveryCallFailsAsATransfer(handle);
  EXPECT_EQ(DervoClose(handle), 1u) << "the handle is still open, and closing it frees what it holds";
  const DeviceHandle closed = handle;
  handle = 0;

  // What it held (the disc file's lock, the USB interface) is free again.
  DeviceHandle again = 0;
  ASSERT_EQ(DervoOpen(name.c_str(), &again), 1u);
  EXPECT_NE(again, closed) << "a handle is not given out twice";
  EXPECT_EQ(DervoClose(again), 1u);

  ExpectEveryCallFailsAsATransfer(closed);
  EXPECT_EQ(DervoClose(closed), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_CLOSE_FAILED);
}

// Another thread closes the handle between a host's send and its read: the
// read fails, gives the busy gate back, and the handle is gone for everyone.
TEST_F(HandleLifetime, AHandleClosedByAnotherThreadMidExchange) {
  Open();
  const uint8_t powerStatus[] = {0x01, 0xFF, 0xB2, 0x7F};
  ASSERT_EQ(DervoUsbAvcSend(handle, powerStatus, sizeof powerStatus), 1u);
  uint32_t closed = 0;
  std::thread([&] { closed = DervoClose(handle); }).join();
  EXPECT_EQ(closed, 1u) << "a close does not wait for the gate";
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE] = {};
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(handle, answer, sizeof answer, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(SetBusy(1), 1u) << "the failed read gave the gate back";
  SetBusy(0);
  ExpectEveryCallFailsAsATransfer(handle);
  EXPECT_EQ(DervoClose(handle), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_CLOSE_FAILED);
  handle = 0;
}

}  // namespace
}  // namespace dervo::integration
