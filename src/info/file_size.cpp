// SPDX-License-Identifier: MIT
// How many bytes a host audio file takes once it is on the recorder: a pure
// computation over the file blocks of recording_format.h; nothing is sent.
#include <cstring>

#include "DervoAPI.h"
#include "core/frame.h"
#include "info/recording_format.h"

using namespace dervo;

extern "C" DERVO_API int32_t DERVO_CALL DervoCalcFileSizeOnDervo(uint32_t fileSize, uint32_t /*reserved1*/,
                                                                 const char* codecName, uint32_t /*reserved2*/,
                                                                 uint32_t bitRate) {
  return RunExport<int32_t>(kMinusOne, [&]() -> int32_t {
    if (codecName == nullptr) return kMinusOne;
    uint32_t payload = 0;
    if (std::strcmp(codecName, "PCM") == 0) {
      // Uncompressed audio is one block, the whole file, of which 16 bytes are
      // not audio; a file smaller than that has no size on the recorder.
      if (fileSize < kFileBlockOverhead) return kMinusOne;
      payload = fileSize - kFileBlockOverhead;
    } else {
      // Only the low 16 bits of the rate count.
      const FileBlock* block = FindFileBlock(codecName, static_cast<uint16_t>(bitRate));
      if (block == nullptr) return kMinusOne;
      payload = block->payload;
    }
    const uint32_t blockSize = payload + kFileBlockOverhead;
    // A short last block takes a whole payload; the product wraps at 32 bits.
    const uint32_t blocks = fileSize / blockSize + (fileSize % blockSize != 0 ? 1u : 0u);
    return static_cast<int32_t>(blocks * payload);
  });
}
