// SPDX-License-Identifier: MIT
// The HTTP server itself, over the loopback, with routes of the test's own.
#include "web/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace dervo::web {
namespace {

using namespace std::chrono_literals;

// Long enough for any healthy request on a loaded machine; only a request
// stuck behind the held route reaches it.
constexpr auto kStuck = 20s;

// One GET on a connection of its own, as the page sends it; the answer's
// status line, or "" when none came.
std::string StatusLineOf(uint16_t port, const std::string& token, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  timeval wait{static_cast<time_t>(std::chrono::seconds(kStuck).count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string line;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: dervo-token-" +
                                std::to_string(port) + "=" + token + "\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[256];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) line.assign(buffer, std::string_view(buffer, n).find("\r\n"));
    }
  }
  close(fd);
  return line;
}

// A route that waits (for the recorder, a save) holds no polling thread: with
// one thread polling every connection, the page's files and an answer at hand
// still come while it waits.
TEST(HttpServer, ARouteThatWaitsHoldsNoOtherConnection) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<Route> routes = {
      {"GET", "/api/held",
       [&entered, released](const ApiRequest&) {
         entered.set_value();
         released.wait_for(3 * kStuck);
         return ApiAnswer{200, "{}\n", "", {}, {}};
       }},
      {"GET", "/api/ready",
       [](const ApiRequest&) {
         return ApiAnswer{500, "{}\n", "", {}, {}};
       },
       [](const ApiRequest&) {
         return std::optional<ApiAnswer>(ApiAnswer{200, "{}\n", "", {}, {}});
       }},
  };
  ServerOptions options;
  options.threads = 1;
  EventHub events(4);
  HttpServer server(options, std::move(routes), events);
  server.Bind();
  const std::string url = server.Url();
  const std::string token = url.substr(url.find("token=") + 6);
  std::thread serving([&server] { server.Run(); });

  auto held = std::async(std::launch::async, [&] { return StatusLineOf(server.Port(), token, "/api/held"); });
  const bool began = entered.get_future().wait_for(kStuck) == std::future_status::ready;
  std::string asset, ready;
  if (began) {
    asset = StatusLineOf(server.Port(), token, "/assets/page.css");
    ready = StatusLineOf(server.Port(), token, "/api/ready");
  }
  release.set_value();
  EXPECT_TRUE(began) << "the held route never ran";
  EXPECT_EQ(asset, "HTTP/1.1 200 OK") << "the page's style waited for the held route";
  EXPECT_EQ(ready, "HTTP/1.1 200 OK") << "an answer at hand waited for the held route";
  EXPECT_EQ(held.get(), "HTTP/1.1 200 OK");
  server.Stop();
  serving.join();
}

}  // namespace
}  // namespace dervo::web
