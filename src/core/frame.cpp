// SPDX-License-Identifier: MIT
#include "core/frame.h"

#include "core/clock.h"

namespace dervo {
namespace {

// Bounds the calling thread's outermost export. A per-thread depth counts nested scopes, and only
// the step from 0 to 1 sets the start time, so nested exports share one limit.
thread_local uint32_t tExportDepth = 0;
thread_local uint64_t tExportStart = 0;

}  // namespace

ExportTime::ExportTime() {
  if (tExportDepth++ == 0) tExportStart = NowMs();
}

ExportTime::~ExportTime() { --tExportDepth; }

uint64_t ExportTimeLeftMs() {
  if (tExportDepth == 0) return kExportLimitMs;
  const uint64_t spent = NowMs() - tExportStart;
  return spent >= kExportLimitMs ? 0 : kExportLimitMs - spent;
}

bool ExportTimeIsUp() { return ExportTimeLeftMs() == 0; }

}  // namespace dervo
