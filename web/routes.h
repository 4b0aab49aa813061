/* SPDX-License-Identifier: MIT */
// The routes of the page's API, one row each: the method, the path, and what
// the request asks of the session, its body decoded and checked there.
#pragma once

#include <vector>

#include "web/http_server.h"
#include "web/session.h"

namespace dervo::web {

// Every route, each run on `session`, which outlives them.
std::vector<Route> Routes(Session& session);

}  // namespace dervo::web
