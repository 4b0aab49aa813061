/* SPDX-License-Identifier: MIT */
// The note a running `dervo serve` leaves while it holds a recorder open, so
// that another dervo that cannot open the same recorder can say that the page
// has it, and where. Notes live in a folder of the user's own (mode 0700):
// $XDG_RUNTIME_DIR/dervo, or /tmp/dervo-UID. A note carries the process, when
// it started, and the page's address without its token. A note is read as the
// disc files are (a regular file, no link followed, no wait, a bounded size)
// and believed only while the process that wrote it runs; stale notes are
// taken away when they are seen, and by every server that starts.
#pragma once

#include <optional>
#include <string>

namespace dervo::app {

class ServeNote {
 public:
  // Leaves the note that this process serves `device` at `address`. A note
  // that cannot be written costs only the clearer message, so it is no error.
  ServeNote(const std::string& device, const std::string& address);
  ~ServeNote();  // takes it away
  ServeNote(const ServeNote&) = delete;
  ServeNote& operator=(const ServeNote&) = delete;

 private:
  std::string path_;
};

// The user's own folder for what dervo serve keeps while it runs (mode 0700,
// created when missing); nothing when there is none to be had.
std::optional<std::string> RuntimeFolder();

// The address of the page of a running `dervo serve` that holds `device`;
// nothing when no live server of this user left a note for it.
std::optional<std::string> ServingPage(const std::string& device);

}  // namespace dervo::app
