/* SPDX-License-Identifier: MIT */
// The disc's titles written out in a source format, so that what export
// writes, import reads back to the same titles: text (a line "# disc: " with
// the disc's titles, then a line for each track, a tab between the
// half-width and the full-width title), CSV, the disc document (JSON), or a
// CUE sheet (its TITLEs the half-width titles, or the full-width ones where
// the half-width title is empty, for players; REM FULL_WIDTH_TITLE and, where
// TITLE is not the half-width title, REM HALF_WIDTH_TITLE for the import).
#pragma once

#include <string>

#include "app/disc_report.h"
#include "app/title_import/source.h"

namespace dervo::app::title_import {

// The export of `report` in `format` (not kTags). Throws a Failure of
// kind kUsage when a title holds a control character, which only JSON carries,
// or a CUE sheet would need more than 99 tracks or hold a title longer than
// libcue reads (1022 bytes, a quote counted as two).
std::string ExportTitles(const DiscReport& report, SourceFormat format);

}  // namespace dervo::app::title_import
