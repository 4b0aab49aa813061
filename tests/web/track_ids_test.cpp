// SPDX-License-Identifier: MIT
#include "web/track_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace dervo::web {
namespace {

using Ids = std::vector<uint64_t>;

// A disc of four tracks, ids 1 to 4, after one change: the ids in their new
// order, the count the next read finds given.
TEST(TrackIds, FollowEachChange) {
  struct Case {
    std::string what;
    std::function<void(TrackIds&)> change;
    size_t count;
    Ids expected;
  };
  const Case cases[] = {
      {"move down", [](TrackIds& t) { t.Moved(1, 3); }, 4, {2, 3, 1, 4}},
      {"move up", [](TrackIds& t) { t.Moved(4, 2); }, 4, {1, 4, 2, 3}},
      {"move in place", [](TrackIds& t) { t.Moved(2, 2); }, 4, {1, 2, 3, 4}},
      {"delete", [](TrackIds& t) { t.Deleted(2); }, 3, {1, 3, 4}},
      {"divide: the second part is new", [](TrackIds& t) { t.Divided(2); }, 5, {1, 2, 5, 3, 4}},
      {"divide the last", [](TrackIds& t) { t.Divided(4); }, 5, {1, 2, 3, 4, 5}},
      {"combine: the first keeps its id", [](TrackIds& t) { t.Combined(3, 4); }, 3, {1, 2, 3}},
      {"a rename changes nothing", [](TrackIds&) {}, 4, {1, 2, 3, 4}},
      // What cannot be followed starts over, with ids never given before.
      {"combine of tracks apart", [](TrackIds& t) { t.Combined(1, 3); }, 3, {5, 6, 7}},
      {"combine in reverse", [](TrackIds& t) { t.Combined(2, 1); }, 3, {5, 6, 7}},
      {"a move past the end", [](TrackIds& t) { t.Moved(1, 9); }, 4, {5, 6, 7, 8}},
      {"a delete of no track", [](TrackIds& t) { t.Deleted(0); }, 4, {5, 6, 7, 8}},
      {"forgotten", [](TrackIds& t) { t.Forget(); }, 4, {5, 6, 7, 8}},
      {"a count not the one followed", [](TrackIds&) {}, 5, {5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    TrackIds ids;
    ASSERT_EQ(ids.Of(4), (Ids{1, 2, 3, 4}));
    c.change(ids);
    EXPECT_EQ(ids.Of(c.count), c.expected) << c.what;
  }
}

TEST(TrackIds, ChangesInARowAndErase) {
  TrackIds ids;
  ids.Of(3);
  ids.Moved(3, 1);     // 3 1 2
  ids.Divided(1);      // 3 4 1 2
  ids.Deleted(3);      // 3 4 2
  ids.Combined(2, 3);  // 3 4
  EXPECT_EQ(ids.Of(2), (Ids{3, 4}));
  ids.Erased();
  EXPECT_EQ(ids.Of(0), Ids{});
  // A change before any read is not followed: the read gives new ids.
  TrackIds unread;
  unread.Moved(1, 2);
  EXPECT_EQ(unread.Of(2), (Ids{1, 2}));
}

}  // namespace
}  // namespace dervo::web
