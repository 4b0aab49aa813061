/* SPDX-License-Identifier: MIT */
// What the page's benchmarks serve and how they ask: a long disc in a disc
// file of its own, and a client that asks as the page does.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dervo::bench {

// LongDisc of `tracks` tracks in a disc file in a folder of its own, removed afterwards.
class DiscFileOnDisk {
 public:
  explicit DiscFileOnDisk(size_t tracks);
  ~DiscFileOnDisk();
  DiscFileOnDisk(const DiscFileOnDisk&) = delete;
  DiscFileOnDisk& operator=(const DiscFileOnDisk&) = delete;
  const std::string& Path() const { return path_; }
  std::string Device() const { return "sim:" + path_; }

 private:
  std::string folder_, path_;
};

// A kept-alive connection to the server at `port`, with the page's cookie
// and Origin. Like a browser it sends at once what it writes (TCP_NODELAY):
// a request's body is not held back for the acknowledgement of its head.
std::unique_ptr<httplib::Client> PageClient(uint16_t port, const std::string& token);

}  // namespace dervo::bench
