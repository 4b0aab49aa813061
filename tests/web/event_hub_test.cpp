// SPDX-License-Identifier: MIT
// Live updates: the latest news of each kind, once per stream, and streams
// that end when the server stops.
#include "web/event_hub.h"

#include <gtest/gtest.h>

#include <thread>

namespace dervo::web {
namespace {

using std::chrono::milliseconds;

TEST(EventHub, AStreamStartsWithTheLatestAndThenGetsOnlyWhatChanged) {
  EventHub hub(4);
  hub.Publish("disc", R"({"version": 1})");
  hub.Publish("disc", R"({"version": 2})");  // folded: only the latest is sent
  auto stream = hub.Subscribe();
  ASSERT_TRUE(stream);
  EXPECT_EQ(hub.Next(*stream, milliseconds(0)), "retry: 1000\n\nevent: disc\ndata: {\"version\": 2}\n\n");
  EXPECT_EQ(hub.Next(*stream, milliseconds(0)), ": nothing new\n\n");
  hub.Publish("status", "{\n  \"track\": 3\n}");
  EXPECT_EQ(hub.Next(*stream, milliseconds(0)), "event: status\ndata: {   \"track\": 3 }\n\n");
}

TEST(EventHub, WakesAWaitingStream) {
  EventHub hub(4);
  auto stream = hub.Subscribe();
  hub.Next(*stream, milliseconds(0));
  std::thread publisher([&] { hub.Publish("disc", "{}"); });
  // Bounded: the wait ends on the news, long before the limit.
  EXPECT_EQ(hub.Next(*stream, std::chrono::seconds(30)), "event: disc\ndata: {}\n\n");
  publisher.join();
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
