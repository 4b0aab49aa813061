/* SPDX-License-Identifier: MIT */
// What `dervo info` shows people: the disc document as a listing for the
// terminal.
#pragma once

#include <cstddef>
#include <string>

#include "app/disc_report.h"

namespace dervo::cli {

// The listing. With `terminal` it fits `columns`: the titles take the width
// there is, are cut only when they must, and on a narrow terminal the columns
// of least use go (Attr, Bytes, Codec, kbit/s, the full-width title, Length,
// in that order) so that the titles keep some room; a bar of the disc's use
// follows the table. Without it nothing is cut and every column stays, so
// that a pipe gets every title whole. `ambiguousWide`: characters of
// ambiguous width take two columns.
std::string RenderDisc(const app::DiscReport& report, bool terminal, size_t columns, bool ambiguousWide = false);

}  // namespace dervo::cli
