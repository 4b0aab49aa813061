// SPDX-License-Identifier: MIT
// The API's route table against the README's list of the API: every route
// the server answers is there, as the header's codes are in its table.
#include "web/routes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace dervo::web {
namespace {

std::string Readme() {
  std::ifstream readme(DERVO_README);
  std::stringstream text;
  text << readme.rdbuf();
  return text.str();
}

TEST(Routes, TheReadmeListsEveryRoute) {
  const std::string readme = Readme();
  ASSERT_FALSE(readme.empty()) << DERVO_README;
  EventHub events(4);
  Session session("sim:", false, events);
  const std::vector<Route> routes = Routes(session);
  ASSERT_FALSE(routes.empty());
  for (const Route& route : routes) {
    // Each path in backquotes, the end of one `METHOD /path` or of a path listed after it.
    EXPECT_NE(readme.find(route.pattern + "`"), std::string::npos)
        << "README.md's list of the API should name " << route.method << " " << route.pattern;
  }
  session.Close();
}

}  // namespace
}  // namespace dervo::web
