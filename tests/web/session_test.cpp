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

// The disc and the device list a page gets at once, without the recorder:
// only while they are what a read would give, never after a change.
TEST(ServeSession, WhatIsAnsweredAtOnceIsNeverOlderThanTheLastChange) {
  EventHub events(4);
  Session session("sim:", false, events);
  const std::vector<Route> routes = Routes(session);
  const Route& disc = RouteOf(routes, "GET", "/api/disc");
  EXPECT_FALSE(session.CurrentDisc({})) << "a document before the disc was read";
  EXPECT_TRUE(session.CurrentDevices()) << "the list enumerated as the session opened";

  const ApiAnswer read = disc.handler({});
  ASSERT_EQ(read.status, 200) << read.Body();
  const std::optional<ApiAnswer> current = session.CurrentDisc({});
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Body(), read.Body());
  EXPECT_EQ(current->etag, read.etag);
  ApiRequest versioned;
  versioned.ifMatch = read.etag;
  EXPECT_FALSE(session.CurrentDisc(versioned)) << "a request with a version is judged with the recorder held";

  ApiRequest rename;
  rename.body = nlohmann::json::parse(R"({"track": 1, "title": "Harbour Lights"})");
  const ApiAnswer renamed = RouteOf(routes, "POST", "/api/rename").handler(rename);
  ASSERT_EQ(renamed.status, 200) << renamed.Body();
  EXPECT_FALSE(session.CurrentDisc({})) << "the document from before the rename";
  const ApiAnswer after = disc.handler({});
  EXPECT_NE(after.etag, read.etag);
  EXPECT_NE(after.Body().find("Harbour Lights"), std::string::npos) << after.Body();
  ASSERT_TRUE(session.CurrentDisc({}));
  EXPECT_EQ(session.CurrentDisc({})->Body(), after.Body());

  const ApiAnswer devices = RouteOf(routes, "GET", "/api/devices").handler({});
  ASSERT_EQ(devices.status, 200) << devices.Body();
  ASSERT_TRUE(session.CurrentDevices());
  EXPECT_EQ(session.CurrentDevices()->Body(), devices.Body());

  session.Close();
  EXPECT_FALSE(session.CurrentDisc({})) << "a document from a closed recorder";
  EXPECT_FALSE(session.CurrentDevices());
}

}  // namespace
}  // namespace dervo::web
