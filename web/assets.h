/* SPDX-License-Identifier: MIT */
// The page's files, built into the tool (from web/assets at build time), so
// that the page is the one this tool was built with and nothing is looked up
// on disk or fetched while it runs.
#pragma once

#include <cstddef>
#include <string_view>

namespace dervo::web {

struct Asset {
  std::string_view name;  // "index.html", "page.js"
  std::string_view contentType;
  std::string_view body;
};

// The asset called `name`, or nullptr.
const Asset* FindAsset(std::string_view name);

}  // namespace dervo::web
