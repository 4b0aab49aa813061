// SPDX-License-Identifier: MIT
// The names the transport lists, from any DERVO_SIM a user can set. Whatever
// the setting holds, every name counted can be read whole into a host's
// DERVO_DEVICE_NAME_MAX buffer, holds no control character (a host prints
// it), is a simulated recorder's, and appears once; no index past the count
// gives a name.
//
// Input: the setting itself; a zero byte, which no environment value can
// hold, stands for ';'.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DervoUSB.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\n*** device name rule broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// DERVO_SIM as `value`. setenv copies every value it is given into memory
// glibc never frees, so millions of inputs would end the run out of memory:
// the entry is one buffer of the target's own, handed over with putenv and
// rewritten in place, and only a longer value than any before hands over a
// larger one (before the old one goes).
void SetSimSetting(const std::string& value) {
  static std::vector<char> entry;
  const std::string text = "DERVO_SIM=" + value;
  if (text.size() + 1 > entry.size()) {
    std::vector<char> larger(text.size() + 1);
    std::memcpy(larger.data(), text.c_str(), text.size() + 1);
    ::putenv(larger.data());
    entry.swap(larger);
    return;
  }
  std::memcpy(entry.data(), text.c_str(), text.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only the simulated recorders the input names, and no trace to write.
  ::unsetenv("DERVO_USB_IDS");
  ::unsetenv("DERVO_USB_TRACE");
  std::string setting(reinterpret_cast<const char*>(data), size);
  for (char& c : setting) {
    if (c == '\0') c = ';';
  }
  SetSimSetting(setting);

  const int32_t count = HaluUsbEnumerateDevices();
  Require(count >= 0, "a negative count");
  std::set<std::string> seen;
  for (int32_t i = 0; i < count; ++i) {
    char name[DERVO_DEVICE_NAME_MAX + 1];
    std::memset(name, 0x55, sizeof name);
    Require(HaluUsbGetDeviceName(static_cast<uint32_t>(i), name) == 1, "a name counted cannot be read");
    Require(name[DERVO_DEVICE_NAME_MAX] == 0x55, "a name written past the host's buffer");
    const size_t length = ::strnlen(name, DERVO_DEVICE_NAME_MAX);
    Require(length < DERVO_DEVICE_NAME_MAX, "a name without its zero in the buffer");
    const std::string text(name, length);
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      Require(byte >= 0x20 && byte != 0x7F, "a control character in a name");
    }
    Require(text.rfind("sim:", 0) == 0, "a name DERVO_SIM may not give");
    Require(setting.find(text) != std::string::npos, "a name the setting does not hold");
    Require(seen.insert(text).second, "a name listed twice");
  }
  char name[DERVO_DEVICE_NAME_MAX];
  Require(HaluUsbGetDeviceName(static_cast<uint32_t>(count), name) == 0, "a name past the count");
  return 0;
}
