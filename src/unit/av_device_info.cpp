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

void ExtractDeviceText(const uint8_t* data, uint16_t length, IdentifierInfo& info) {
  info = IdentifierInfo{};
  const uint32_t size = length;
  const auto word = [data](uint32_t at) { return static_cast<uint32_t>(data[at]) << 8 | data[at + 1]; };
  if (size < kSmallestDescriptor || word(0) + 2 != size) return;
  const uint32_t q = 8 + 2 * word(6);
  // Every field must lie inside the data: a descriptor whose fields point past
  // it gives the empty text.
  if (q + 17 > size || word(q) != kSubunitInfoLength) return;
  const uint32_t m = word(q + 15);
  if (m <= kManufacturerHeader) return;
  const uint32_t textLength = m - kManufacturerHeader;
  if (q + 28 + textLength > size) return;
  std::copy_n(data + q + 28, std::min<uint32_t>(textLength, kDeviceTextSize), info.text);
}

bool ReadIdentifierDescriptor(DeviceHandle handle, IdentifierInfo& info) {
  // 00 18 09 00 FF 00 00 00 00 00   data_length 0: the whole descriptor
  static constexpr auto kRequest =
      FixedFrame(kCtypeControl, kDiscSubunit, kOpReadDescriptor, {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, kIdentifierDataMax));
  if (!answer) return false;
  ExtractDeviceText(answer->data.data(), static_cast<uint16_t>(answer->data.size()), info);
  return true;
}

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetAVDeviceInfo(DeviceHandle h, char* text, uint32_t* number1,
                                                              uint32_t* number2) {
  // Always 1: whatever goes wrong, the caller gets the empty text and the two numbers.
  return RunExport<uint32_t>(kFlagSuccess, [&]() -> uint32_t {
    IdentifierInfo info;
    // Only the text comes from the recorder; without a buffer for it nothing is asked.
    if (text != nullptr) {
      try {
        ReadInOpenedRegardless(h, kIdentifierDescriptor, [&] { return ReadIdentifierDescriptor(h, info); });
      } catch (...) {
        // Out of memory: the text is still the empty one, or whole when the read got through.
      }
      const uint8_t* end = std::find(info.text, info.text + kDeviceTextSize, 0);
      const size_t copied = static_cast<size_t>(end - info.text);
      std::memcpy(text, info.text, copied);
      std::memset(text + copied, 0, kDeviceTextSize - copied);
    }
    if (number1 != nullptr) *number1 = info.number1;
    if (number2 != nullptr) *number2 = info.number2;
    return kFlagSuccess;
  });
}
