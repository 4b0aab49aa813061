// SPDX-License-Identifier: MIT
// The title codec in both directions, with every width, trackMode, kanaMode
// and limit. Every buffer is guarded and exactly as large as the codec's
// contract asks, so a byte read or written past it is a finding; the output
// is held to its rules:
//   to the host:   at most kTitleTextMax bytes and the zero, never more than
//                  the source bytes; the result 0 or 1;
//   to the device: never more than `limit` bytes (a half-width title at most
//                  limit - 1), only single title bytes in a half-width title,
//                  only legal double-byte codes in a full-width one.
//
// Input: a mode byte, then
//   0  U16 n and n device bytes                      ConvertTitleToHost
//   1  U16 width (0x1802 half-width), U32 trackMode, U8 kanaMode, U32 limit, U16 n and n host bytes
//                                                    ConvertTitleToDevice
//   2  U8 row (signed), U16 code                     ConvertDeviceCode
//   3  U16 code, U16 n and n host bytes              IsLegalTitleCode, CountSingleByteChars
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/title_codec.h"
#include "fuzz_input.h"
#include "host_buffers.h"

namespace {

using dervo::fuzz::FuzzInput;
using dervo::fuzz::HostBuffers;

constexpr size_t kSourceMax = 4096;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\n*** title codec rule broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

bool IsSingleTitleByte(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA6 && b <= 0xDF); }

void ToHost(FuzzInput& in, HostBuffers& buffers) {
  const std::vector<uint8_t> source = in.Bytes(std::min<size_t>(in.U16(), kSourceMax));
  const uint8_t* device = buffers.In("the device bytes", source, false);
  char* dest = reinterpret_cast<char*>(buffers.Out("the host title", dervo::kTitleHostBufferSize));
  const int32_t prefixed = dervo::ConvertTitleToHost(dest, device, static_cast<uint32_t>(source.size()));
  Require(prefixed == 0 || prefixed == 1, "ConvertTitleToHost's result is not 0 or 1");
  const void* end = std::memchr(dest, 0, dervo::kTitleHostBufferSize);
  Require(end != nullptr, "host title without its zero");
  const size_t length = static_cast<size_t>(static_cast<const char*>(end) - dest);
  Require(length <= dervo::kTitleTextMax, "host title longer than kTitleTextMax");
  Require(length <= source.size(), "host title longer than the device bytes");
}

void ToDevice(FuzzInput& in, HostBuffers& buffers) {
  // The width field of the input, as the corpus was written: 0x1802 chooses
  // half-width, any other value full-width.
  const dervo::TitleWidth width = in.U16() == 0x1802 ? dervo::TitleWidth::kHalf : dervo::TitleWidth::kFull;
  const uint32_t trackMode = in.U32();
  const uint8_t kanaMode = in.U8();
  const auto limit = static_cast<int32_t>(in.U32());
  const std::vector<uint8_t> source = in.Bytes(std::min<size_t>(in.U16(), kSourceMax));
  const char* host = reinterpret_cast<const char*>(buffers.In("the host title", source, true));
  // dest has the limit + 1 bytes the contract asks, or, for a limit far above
  // the text, as much as the text can ever become: two bytes a source byte,
  // the prefix, the zero.
  const size_t cap = std::min<size_t>(limit > 0 ? static_cast<size_t>(limit) : 0, 2 * source.size() + 4);
  uint8_t* dest = buffers.Out("the device title", cap + 1);
  dervo::ConvertTitleToDevice(dest, host, width, trackMode, kanaMode, limit);
  const void* end = std::memchr(dest, 0, cap + 1);
  Require(end != nullptr, "device title without its zero");
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - dest);
  Require(length <= cap, "device title longer than its limit");
  if (width == dervo::TitleWidth::kHalf) {
    Require(limit <= 0 || length + 1 <= static_cast<size_t>(limit), "half-width title of limit bytes or more");
    for (size_t i = 0; i < length; ++i) Require(IsSingleTitleByte(dest[i]), "half-width title with a double byte");
  } else {
    Require(length % 2 == 0, "full-width title of an odd length");
    for (size_t i = 0; i < length; i += 2) {
      Require(dervo::IsLegalTitleCode(static_cast<uint16_t>(dest[i] << 8 | dest[i + 1])) == 1,
              "full-width title with an illegal code");
    }
  }
}

void DeviceCode(FuzzInput& in, HostBuffers& buffers) {
  const auto row = static_cast<int8_t>(in.U8());
  const uint16_t code = in.U16();
  char* dest = reinterpret_cast<char*>(buffers.Out("the converted code", 2));
  const int written = dervo::ConvertDeviceCode(row, code, dest);
  Require(written == 1 || written == 2, "ConvertDeviceCode wrote neither 1 nor 2 bytes");
}

void Classify(FuzzInput& in, HostBuffers& buffers) {
  const int legal = dervo::IsLegalTitleCode(in.U16());
  Require(legal == 0 || legal == 1, "IsLegalTitleCode is not 0 or 1");
  const std::vector<uint8_t> source = in.Bytes(std::min<size_t>(in.U16(), kSourceMax));
  const char* text = reinterpret_cast<const char*>(buffers.In("the counted text", source, true));
  Require(dervo::CountSingleByteChars(text) <= std::strlen(text), "more single-byte characters than bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  HostBuffers buffers;
  switch (in.U8() % 4) {
    case 0:
      ToHost(in, buffers);
      break;
    case 1:
      ToDevice(in, buffers);
      break;
    case 2:
      DeviceCode(in, buffers);
      break;
    default:
      Classify(in, buffers);
      break;
  }
  const std::string broken = buffers.Check();
  Require(broken.empty(), broken.c_str());
  return 0;
}
