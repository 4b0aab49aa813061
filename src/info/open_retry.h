// The optimistic read: read without opening the descriptor first, and only
// when that fails open it and read once more. The descriptor is left open.
#pragma once

namespace dervo {

template <typename Read, typename Open>
bool ReadOpeningOnFailure(Read&& read, Open&& open) {
  return read() || (open() && read());
}

}  // namespace dervo
