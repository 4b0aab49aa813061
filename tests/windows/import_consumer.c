/* SPDX-License-Identifier: MIT */
/* A host program in C, built as a mingw-w64 user builds one: the public
 * headers, the installed import libraries, the DLLs beside it. Exits 0 when
 * every check holds. */
#include <stdio.h>
#include <windows.h>

#include "DervoAPI.h"

static int checks = 0;
static int failures = 0;

#define CHECK(condition)                                  \
  do {                                                    \
    ++checks;                                             \
    if (!(condition)) {                                   \
      printf("FAIL line %d: %s\n", __LINE__, #condition); \
      ++failures;                                         \
    }                                                     \
  } while (0)

typedef void (*AnyFunction)(void);

int main(void) {
  HMODULE api = GetModuleHandleW(L"DervoAPI.dll");
  HMODULE usb = GetModuleHandleW(L"DervoUSB.dll");
  DeviceHandle handle = 0;
  CHECK(api != NULL);
  CHECK(usb != NULL);

  /* The import library binds the header's names to the decorated exports,
   * and the transport's to its plain ones. */
  CHECK((AnyFunction)DervoOpen == (AnyFunction)GetProcAddress(api, "_DervoOpen@8"));
  CHECK((AnyFunction)DervoGetLastError == (AnyFunction)GetProcAddress(api, "_DervoGetLastError@0"));
  CHECK((AnyFunction)SetBusy == (AnyFunction)GetProcAddress(api, "_SetBusy@4"));
  CHECK((AnyFunction)HaluUsbEnumerateDevices == (AnyFunction)GetProcAddress(usb, "HaluUsbEnumerateDevices"));

  CHECK(DervoOpen(NULL, &handle) == 0);
  CHECK(GetLastError() == DERVO_ERROR_NULL_ARGUMENT);
  CHECK(DervoGetLastError() == DERVO_ERROR_NULL_ARGUMENT);
  CHECK(DervoGetLastError() == DERVO_ERROR_NONE);
  CHECK(DervoIsRetriable(DERVO_ERROR_CLOSE_FAILED) == 1);
  CHECK(SetBusy(1) == 1);
  CHECK(SetBusy(0) == 0);
  CHECK(DervoEnumerateDevice() == HaluUsbEnumerateDevices());

  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
