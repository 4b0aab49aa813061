/* SPDX-License-Identifier: MIT */
// `dervo serve`: the disc in a web page, served until Ctrl-C.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace dervo::web {

struct ServeOptions {
  std::string device;  // empty: the first recorder listed
  bool traced = false;
  std::string address = "127.0.0.1";  // loopback unless given
  uint16_t port = 0;                  // 0: a free one
  bool open = false;                  // open the page in the browser
};

// Opens the recorder, prints the page's address with its token to `out`, and
// serves until SIGINT or SIGTERM; then closes the recorder (a disc file is
// saved and unlocked) and returns. Throws an app::Failure when the recorder
// cannot be opened, std::runtime_error when the server cannot listen.
void Serve(const ServeOptions& options, std::ostream& out);

}  // namespace dervo::web
