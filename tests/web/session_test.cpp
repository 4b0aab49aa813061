// SPDX-License-Identifier: MIT
// The session of dervo serve over the simulated recorder's demo disc, its
// routes called as the server calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "web/routes.h"

namespace dervo::web {
namespace {

using namespace std::chrono_literals;

// Long enough for any healthy request on a loaded machine; only a request
// stuck behind the held parse reaches it.
constexpr auto kStuck = 20s;

const Route& RouteOf(const std::vector<Route>& routes, const std::string& method, const std::string& pattern) {
  for (const Route& route : routes) {
    if (route.method == method && route.pattern == pattern) return route;
  }
  throw std::runtime_error("no route " + method + " " + pattern);
}

// An upload is read before the recorder is taken: while a parse runs (held
// here until the test lets it go), another request is answered.
TEST(ServeSession, AnUploadIsReadOutsideTheRecordersLock) {
  std::promise<void> parsing;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto heldParse = [&parsing, released](std::string_view bytes, app::title_import::SourceFormat format) {
    parsing.set_value();
    released.wait_for(3 * kStuck);
    return app::title_import::ParseSource(bytes, format);
  };
  EventHub events(4);
  Session session("sim:", false, events, heldParse);
  const std::vector<Route> routes = Routes(session);
  ApiRequest upload;
  upload.body = {{"text", "Harbour Lights\n"}, {"format", "text"}, {"partial", true}};
  auto plan =
      std::async(std::launch::async, [&] { return RouteOf(routes, "POST", "/api/import/plan").handler(upload); });
  ASSERT_EQ(parsing.get_future().wait_for(kStuck), std::future_status::ready) << "the parse never began";

  auto status = std::async(std::launch::async, [&] { return RouteOf(routes, "GET", "/api/status").handler({}); });
  const bool answered = status.wait_for(kStuck) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(answered) << "the status waited for the upload's parse";
  EXPECT_EQ(status.get().status, 200);
  const ApiAnswer planned = plan.get();
  EXPECT_EQ(planned.status, 200) << planned.json;
  EXPECT_NE(planned.json.find("Harbour Lights"), std::string::npos) << planned.json;
  session.Close();
}

}  // namespace
}  // namespace dervo::web
