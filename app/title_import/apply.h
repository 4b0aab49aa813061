/* SPDX-License-Identifier: MIT */
// A plan carried out: every title that changes written, one at a time, and
// read back and compared; a stop asked for, or a failure, ends it after the
// title in hand, with what was written by then. The same plan made again on
// the disc as it is then writes only what still differs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/failure.h"
#include "app/json.h"
#include "app/recorder.h"
#include "app/title_import/plan.h"

namespace dervo::app::title_import {

// Where the writes stand: `done` of `total` written, and the title about to be
// written next (nullptr once all are).
struct Progress {
  size_t done = 0;
  size_t total = 0;
  const PlannedTitle* next = nullptr;
};

struct ApplyReport {
  std::vector<const PlannedTitle*> written;  // in the order written, each read back as planned
  size_t total = 0;                          // titles that were to be written
  bool stopped = false;                      // the stop flag ended it
  std::optional<Failure> failure;            // what ended it otherwise
  const PlannedTitle* failed = nullptr;      // the title the failure is about
  bool Complete() const { return written.size() == total; }
};

// Writes the titles of `plan` that change (a plan with problems writes
// nothing), calling `progress` before each write and once at the end.
// `stop` is read before each write.
ApplyReport ApplyPlan(const Recorder& recorder, const Plan& plan, const std::function<void(const Progress&)>& progress,
                      const std::atomic<bool>& stop);

// The outcome as a document: what was written, and why it ended early.
Json ApplyReportJson(const ApplyReport& outcome);

}  // namespace dervo::app::title_import
