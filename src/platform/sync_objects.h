/* SPDX-License-Identifier: MIT */
// ApiLock and the busy gate as objects: one pair for every platform, built
// from fair_sync.h. Each platform file creates and destroys them at its own
// steps of load and unload; platform.h's lock and gate functions use them.
#pragma once

namespace dervo::platform {

void CreateGate();
void DestroyGate();
void CreateApiLock();
void DestroyApiLock();

}  // namespace dervo::platform
