// SPDX-License-Identifier: MIT
// The JSON documents of --json: escapes and the order of members.
#include "app/json.h"

#include <gtest/gtest.h>

namespace dervo::app {
namespace {

TEST(Json, EscapesAndKeepsOrder) {
  Json doc = Json::Object();
  doc.Set("b", 1)
      .Set("a", "x\"\\\n\x01カ")
      .Set("list", Json::Array().Push(true).Push(Json()))
      .Set("empty", Json::Object());
  doc.Set("b", -5);  // replaced in place
  EXPECT_EQ(doc.Dump(),
            "{\n"
            "  \"b\": -5,\n"
            "  \"a\": \"x\\\"\\\\\\n\\u0001カ\",\n"
            "  \"list\": [\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}\n");
}

}  // namespace
}  // namespace dervo::app
