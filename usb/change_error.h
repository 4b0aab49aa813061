/* SPDX-License-Identifier: MIT */
// Why the recorder could not keep the calling thread's last change, for
// HaluUsbGetChangeError: set by a backend that knows (a simulated recorder
// whose disc file could not be saved), forgotten when a later change is kept
// or the reason is taken.
#pragma once

#include <string>
#include <utility>

namespace dervo::usb {

inline std::string& ChangeError() {
  thread_local std::string why;
  return why;
}
inline void NoteChangeError(std::string why) { ChangeError() = std::move(why); }
inline void ForgetChangeError() { ChangeError().clear(); }
inline std::string TakeChangeError() { return std::exchange(ChangeError(), std::string()); }

}  // namespace dervo::usb
