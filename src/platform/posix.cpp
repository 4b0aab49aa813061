// SPDX-License-Identifier: MIT
// The platform layer on POSIX: thread_local last error, the load and unload
// steps of ApiLock and the busy gate (sync_objects.cpp), and the sleep to an
// absolute deadline.
#include <time.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>

#include "DervoUSB.h"
#include "platform/platform.h"
#include "platform/sync_objects.h"

namespace dervo::platform {
namespace {

// Load: the gate first (static initialisation), then the attach step.
__attribute__((constructor(200))) void LoadGate() { CreateGate(); }

__attribute__((constructor(201))) void ProcessAttach() {
  const uint32_t timeouts[4] = {15000, 15000, 15000, 15000};
  (void)HaluUsbSetTimeOut(timeouts);  // a failure does not stop the load
  CreateApiLock();
}

// Unload runs in the opposite order: detach first, then the gate is closed.
__attribute__((destructor(201))) void ProcessDetach() { DestroyApiLock(); }
__attribute__((destructor(200))) void CloseGate() { DestroyGate(); }

}  // namespace

// The thread-local value is the slot itself: nothing else writes it.
uint32_t GetLastErrorValue() { return ThisThreadState().lastError; }
void SetLastErrorValue(uint32_t value) { ThisThreadState().lastError = value; }
void PublishLastError() {}
uint32_t ReadLastErrorSlot() { return ThisThreadState().lastError; }
void WriteLastErrorSlot(uint32_t value) { ThisThreadState().lastError = value; }

void SleepMs(uint32_t ms) {
  // Asleep to a deadline on the monotonic clock: no CPU spent waiting, and a
  // signal that wakes the thread early does not move the end.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
#ifdef __linux__
  // The kernel may end a sleep as late as the thread's timer slack (50 us by
  // default, 1% of the 5 ms poll wait) to wake it with other timers: for this
  // wait the slack is the least, and then the host's again.
  const int slack = prctl(PR_GET_TIMERSLACK);
  if (slack > 1) prctl(PR_SET_TIMERSLACK, 1UL);
#endif
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
#ifdef __linux__
  if (slack > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack));
#endif
}

uint64_t MonotonicMs() {
  // Straight from the clock the sleep uses, without the standard library's layers.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace dervo::platform
