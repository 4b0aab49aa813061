// SPDX-License-Identifier: MIT
// Live updates: the latest news of each kind, once per stream, numbered; a
// stream that starts after a number gets what it missed, or a resync; and
// streams that end when the server stops.
#include "web/event_hub.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace dervo::web {
namespace {

using std::chrono::milliseconds;

TEST(EventHub, AStreamStartsWithTheLatestAndThenGetsOnlyWhatChanged) {
  EventHub hub(4, 100);
  hub.Publish("disc", R"({"version": 1})");
  hub.Publish("status", "{}");
  hub.Publish("disc", R"({"version": 2})");  // folded: only the latest is sent
  EXPECT_EQ(hub.LastId(), 103u);
  auto stream = hub.Subscribe();
  ASSERT_TRUE(stream);
  EXPECT_EQ(hub.Next(*stream, milliseconds(0)),
            "retry: 1000\n\nid: 102\nevent: status\ndata: {}\n\nid: 103\nevent: disc\ndata: {\"version\": 2}\n\n");
  EXPECT_EQ(hub.Next(*stream, milliseconds(0)), ": nothing new\n\n");
  hub.Publish("status", "{\n  \"track\": 3\n}");
  EXPECT_EQ(hub.Next(*stream, milliseconds(0)), "id: 104\nevent: status\ndata: {   \"track\": 3 }\n\n");
}

TEST(EventHub, WakesAWaitingStream) {
  EventHub hub(4, 0);
  auto stream = hub.Subscribe();
  hub.Next(*stream, milliseconds(0));
  std::thread publisher([&] { hub.Publish("disc", "{}"); });
  // Bounded: the wait ends on the news, long before the limit.
  EXPECT_EQ(hub.Next(*stream, std::chrono::seconds(30)), "id: 1\nevent: disc\ndata: {}\n\n");
  publisher.join();
}

TEST(EventHub, AStreamThatStartsAfterANumberGetsWhatCameAfterItOrAResync) {
  EventHub hub(8, 0);
  hub.Publish("disc", "1");
  hub.Publish("status", "2");
  hub.Publish("disc", "3");
  hub.Publish("devices", "4");
  const std::string resync = "retry: 1000\n\nevent: resync\ndata: {\"id\": 4}\n\n";
  const std::string latest =
      "id: 2\nevent: status\ndata: 2\n\nid: 3\nevent: disc\ndata: 3\n\nid: 4\nevent: devices\ndata: 4\n\n";
  struct Case {
    const char* what;
    std::optional<uint64_t> after;
    std::string sent;
  };
  for (const Case& c : {
           Case{"all it missed, the latest of each kind in order", 1, "retry: 1000\n\n" + latest},
           Case{"only what came after", 3, "retry: 1000\n\nid: 4\nevent: devices\ndata: 4\n\n"},
           Case{"nothing it has", 4, "retry: 1000\n\n"},
           Case{"a number from before the log", 0, "retry: 1000\n\n" + latest},
           Case{"a number this server never gave", 99, resync + latest},
       }) {
    SCOPED_TRACE(c.what);
    auto stream = hub.Subscribe({}, c.after);
    EXPECT_EQ(hub.Next(*stream, milliseconds(0)), c.sent);
  }
  // More news than the log holds: a page that had only the first must read everything again.
  for (size_t i = 0; i < EventHub::kReplayLog; ++i) hub.Publish("status", std::to_string(i));
  auto behind = hub.Subscribe({}, 3);
  const std::optional<std::string> sent = hub.Next(*behind, milliseconds(0));
  EXPECT_EQ(sent->rfind("retry: 1000\n\nevent: resync\ndata: {\"id\": 68}\n\n", 0), 0u) << *sent;
  EXPECT_NE(sent->find("id: 68\nevent: status\ndata: 63\n\n"), std::string::npos) << *sent;
  auto recent = hub.Subscribe({}, 4);
  EXPECT_EQ(hub.Next(*recent, milliseconds(0)), "retry: 1000\n\nid: 68\nevent: status\ndata: 63\n\n")
      << "the log reaches back to it";
}

TEST(EventHub, BoundsItsStreamsAndEndsThemOnClose) {
  EventHub hub(2);
  auto a = hub.Subscribe(), b = hub.Subscribe();
  EXPECT_TRUE(a && b);
  EXPECT_FALSE(hub.Subscribe());
  EXPECT_EQ(hub.Streams(), 2u);
  b.reset();
  EXPECT_EQ(hub.Streams(), 1u);
  EXPECT_TRUE(hub.WaitForStreams(milliseconds(0)));
  EXPECT_EQ(hub.Next(*a, milliseconds(0)), "retry: 1000\n\n") << "a new stream answers at once";
  std::thread closer([&] { hub.Close(); });
  EXPECT_EQ(hub.Next(*a, std::chrono::seconds(30)), std::nullopt);
  closer.join();
  EXPECT_FALSE(hub.Subscribe());
  EXPECT_FALSE(hub.WaitForStreams(milliseconds(0)));
}

}  // namespace
}  // namespace dervo::web
