// SPDX-License-Identifier: MIT
#include "fake_clock.h"

#include "core/clock.h"

namespace dervo::test {
namespace {

// The clock functions are plain function pointers without an object, so the state is global and
// shared by all FakeClock objects.
uint64_t gFakeNow = 0;
uint64_t gFakeSlept = 0;
uint64_t gMsPerReading = 0;
// Advances before it returns: with 5 ms per reading, the first reading after construction is 1005.
uint64_t FakeNow() { return gFakeNow += gMsPerReading; }
void FakeSleep(uint32_t ms) {
  gFakeNow += ms;
  gFakeSlept += ms;
}
const Clock kFakeClock{&FakeNow, &FakeSleep};

}  // namespace

FakeClock::FakeClock(uint64_t msPerReading) {
  gFakeNow = 1000;
  gFakeSlept = 0;
  gMsPerReading = msPerReading;
  SetClock(&kFakeClock);
}
FakeClock::~FakeClock() { SetClock(nullptr); }
// Unlike a reading through the clock, this does not advance it.
uint64_t FakeClock::Now() { return gFakeNow; }
uint64_t FakeClock::TotalSleptMs() { return gFakeSlept; }
void FakeClock::Advance(uint64_t ms) { gFakeNow += ms; }
void FakeClock::Set(uint64_t nowMs) { gFakeNow = nowMs; }

}  // namespace dervo::test
