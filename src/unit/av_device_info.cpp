// SPDX-License-Identifier: MIT
#include "unit/av_device_info.h"

#include <algorithm>
#include <cstring>

#include "DervoAPI.h"
#include "avc/command.h"
#include "avc/descriptor.h"
#include "core/frame.h"

namespace dervo {
namespace {

// The whole descriptor must fit one answer of 512 bytes: 10 bytes of frame
// and at most 502 of data.
constexpr uint16_t kIdentifierDataMax = 502;

// The identifier descriptor as read, two-byte fields high byte first
// (q = 8 + 2n):
//   bytes 0-1      descriptor length (the data length - 2)
//   bytes 2-5      generation, list-ID size, object-ID size, object-position size
//   bytes 6-7      n, the number of root object lists, then n list IDs of 2 bytes
//   bytes q-q+1    subunit-dependent information length, 13, then 13 bytes
//   bytes q+15-16  manufacturer-dependent information length m, then 11 bytes
//   bytes q+28...  the text, m - 11 bytes
constexpr uint32_t kSmallestDescriptor = 36;  // n = 0, m = 11
constexpr uint32_t kSubunitInfoLength = 13;
constexpr uint32_t kManufacturerHeader = 11;

}  // namespace

std::span<const uint8_t> DeviceText(const uint8_t* data, uint16_t length) {
  const uint32_t size = length;
  const auto word = [data](uint32_t at) { return static_cast<uint32_t>(data[at]) << 8 | data[at + 1]; };
  if (size < kSmallestDescriptor || word(0) + 2 != size) return {};
  const uint32_t q = 8 + 2 * word(6);
  // Every field must lie inside the data: a descriptor whose fields point past
  // it gives the empty text.
  if (q + 17 > size || word(q) != kSubunitInfoLength) return {};
  const uint32_t m = word(q + 15);
  if (m <= kManufacturerHeader) return {};
  const uint32_t textLength = m - kManufacturerHeader;
  if (q + 28 + textLength > size) return {};
  return {data + q + 28, std::min<size_t>(textLength, kDeviceTextSize)};
}

void ExtractDeviceText(const uint8_t* data, uint16_t length, IdentifierInfo& info) {
  info = IdentifierInfo{};
  const std::span<const uint8_t> text = DeviceText(data, length);
  std::copy(text.begin(), text.end(), info.text);
}

void CopyDeviceTextOut(std::span<const uint8_t> text, char* out) {
  const void* zero = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size());
  const size_t copied =
      zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text.data()) : text.size();
  if (copied > 0) std::memcpy(out, text.data(), copied);
  std::memset(out + copied, 0, kDeviceTextSize - copied);
}

bool ReadIdentifierDescriptor(DeviceHandle handle, char* text) {
  // 00 18 09 00 FF 00 00 00 00 00   data_length 0: the whole descriptor
  static constexpr auto kRequest =
      FixedFrame(kCtypeControl, kDiscSubunit, kOpReadDescriptor, {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, kIdentifierDataMax));
  if (!answer) return false;
  // Straight from the answer into the caller's buffer.
  CopyDeviceTextOut(DeviceText(answer->data.data(), static_cast<uint16_t>(answer->data.size())), text);
  return true;
}

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetAVDeviceInfo(DeviceHandle h, char* text, uint32_t* number1,
                                                              uint32_t* number2) {
  // Always 1: whatever goes wrong, the caller gets the empty text and the two numbers.
  return RunExport<uint32_t>(kFlagSuccess, [&]() -> uint32_t {
    // Only the text comes from the recorder; without a buffer for it nothing is asked.
    if (text != nullptr) {
      bool read = false;
      try {
        ReadInOpenedRegardless(h, kIdentifierDescriptor, [&] { return read = ReadIdentifierDescriptor(h, text); });
      } catch (...) {
        // Out of memory: the text is still the empty one, or whole when the read got through.
      }
      if (!read) CopyDeviceTextOut({}, text);
    }
    if (number1 != nullptr) *number1 = kDeviceNumber1;
    if (number2 != nullptr) *number2 = kDeviceNumber2;
    return kFlagSuccess;
  });
}
