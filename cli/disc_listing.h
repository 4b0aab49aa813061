// What `dervo info` shows people: the disc document as a listing for the
// terminal.
#pragma once

#include <cstddef>
#include <string>

#include "app/disc_report.h"

namespace dervo::cli {

// The listing; with `terminal`, a bar of the disc's use under the table,
// `columns` wide at most.
std::string RenderDisc(const app::DiscReport& report, bool terminal, size_t columns);

}  // namespace dervo::cli
