// SPDX-License-Identifier: MIT
// The platform layer on Windows: the thread's last-error slot, the load and
// unload steps of ApiLock and the busy gate (sync_objects.cpp, over this
// platform's monitor), the poll's sleep on a high-resolution timer, and
// DllMain carrying those steps.
#include <windows.h>

#include "DervoUSB.h"
#include "platform/platform.h"
#include "platform/sync_objects.h"

namespace dervo::platform {
namespace {

// Load, step 1: the gate's event, in the static initialisation that runs
// before DllMain. Auto-reset (a successful wait takes it), created free.
__attribute__((constructor(200))) void LoadGate() { CreateGate(); }

// Unload, last step: in the static clean-up that runs after DllMain's detach.
__attribute__((destructor(200))) void CloseGate() { DestroyGate(); }

// Load, steps 2 and 3: the transport's time-outs, then ApiLock.
void ProcessAttach() {
  const uint32_t timeouts[4] = {15000, 15000, 15000, 15000};
  (void)HaluUsbSetTimeOut(timeouts);  // a failure does not stop the load
  CreateApiLock();
}

void ProcessDetach() { DestroyApiLock(); }

// Linked into a program (the unit tests, or a host that links the library
// statically) no DllMain is called: the two steps then run at the program's
// start and exit, between the gate's creation and its closing.
extern "C" IMAGE_DOS_HEADER __ImageBase;
bool LinkedIntoProgram() { return reinterpret_cast<HMODULE>(&__ImageBase) == GetModuleHandleW(nullptr); }

__attribute__((constructor(201))) void AttachInProgram() {
  if (LinkedIntoProgram()) ProcessAttach();
}
__attribute__((destructor(201))) void DetachInProgram() {
  if (LinkedIntoProgram()) ProcessDetach();
}

}  // namespace

// The thread's record holds the value the library means to leave on this
// thread. The slot itself is changed by many kernel calls on the way
// (thread-local storage, the lock, the transport's own), so the frame writes
// it again from there as its last act.
uint32_t GetLastErrorValue() { return ThisThreadState().lastError; }

void SetLastErrorValue(ThreadState& thread, uint32_t value) {
  thread.lastError = value;
  ::SetLastError(value);
}
// The thread-local access may itself change the slot: the slot is written last.
void SetLastErrorValue(uint32_t value) { SetLastErrorValue(ThisThreadState(), value); }

void PublishLastError(const ThreadState& thread) { ::SetLastError(thread.lastError); }
void PublishLastError() {
  const uint32_t value = ThisThreadState().lastError;
  ::SetLastError(value);
}

uint32_t ReadLastErrorSlot() { return ::GetLastError(); }
void WriteLastErrorSlot(uint32_t value) { ::SetLastError(value); }

void SleepMs(uint32_t ms) {
  // Sleep lasts until the system timer's next tick past the time, up to
  // 15.6 ms at its default resolution, three times the poll's 5 ms. A
  // high-resolution waitable timer (Windows 10, 1803 and later) ends within
  // a fraction of a millisecond, without raising the resolution for the whole
  // system; where it is not offered, Sleep it is. The due time is relative to
  // the moment it is set, on the system's monotonic interrupt time.
  constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // in 100 ns, negative: relative
  if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, ms + 100);  // bounded, should the timer never fire
  } else {
    ::Sleep(ms);
  }
  if (timer != nullptr) CloseHandle(timer);
}
uint64_t MonotonicMs() { return GetTickCount64(); }

}  // namespace dervo::platform

// The loader's entry point. Thread attach and detach do nothing.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) dervo::platform::ProcessAttach();
  if (reason == DLL_PROCESS_DETACH) dervo::platform::ProcessDetach();
  return TRUE;
}
