/* SPDX-License-Identifier: MIT */
// What a change on the recorder did, as the tool and the page report it: the
// JSON document (what `dervo --json` prints, and what the page's API answers)
// and the note for people.
#pragma once

#include <cstdint>
#include <string>

#include "app/json.h"

namespace dervo::app {

struct Outcome {
  Json json = Json::Object();
  std::string note;
};

// The control argument of a change: 1 carries it out; 0 (SPECIFIC INQUIRY, a
// dry run) only asks whether the recorder would accept it.
inline int32_t ControlOf(bool dryRun) { return dryRun ? 0 : 1; }

// A change the recorder carried out (`done`), or in a dry run only judged:
// "The recorder would <would> (nothing was changed)."; {"dryRun": ...}.
inline Outcome Judged(bool dryRun, const std::string& done, const std::string& would) {
  Outcome outcome;
  outcome.json.Set("dryRun", dryRun);
  outcome.note = dryRun ? "The recorder would " + would + " (nothing was changed)." : done;
  return outcome;
}

}  // namespace dervo::app
