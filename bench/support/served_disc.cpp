// SPDX-License-Identifier: MIT
#include "served_disc.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "long_disc.h"
#include "simulator/disc_file.h"

namespace dervo::bench {

DiscFileOnDisk::DiscFileOnDisk(size_t tracks) {
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
  // holds the folder's name afterwards.
  char folder[] = "/tmp/dervo-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder");
  folder_ = folder;
  path_ = folder_ + "/long.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything opens Path().
  std::ofstream(path_) << sim::DiscToJson(LongDisc(0, tracks));
}

DiscFileOnDisk::~DiscFileOnDisk() {
  unlink(path_.c_str());
  // rmdir removes only an empty folder, so the disc file and the ".lock" beside it go first.
  unlink((path_ + ".lock").c_str());
  rmdir(folder_.c_str());
}

std::unique_ptr<httplib::Client> PageClient(uint16_t port, const std::string& token) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  client->set_read_timeout(60, 0);
  client->set_default_headers(
      {{"Host", host}, {"Origin", "http://" + host}, {"Cookie", "dervo-token-" + std::to_string(port) + "=" + token}});
  return client;
}

}  // namespace dervo::bench
