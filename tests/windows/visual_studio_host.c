/* SPDX-License-Identifier: MIT */
/* A host program built as a Visual Studio user builds one: compiled for the
 * MSVC target, linked by lld-link against DervoAPI.lib and DervoUSB.lib, and
 * without a C runtime (an entry point of its own, KERNEL32 only, the few
 * Windows functions it calls declared here). Run beside the DLLs with
 * DERVO_SIM naming a disc file; exits 0 when every check holds, having
 * renamed the disc, which the caller reads back from the file. */
#include "DervoAPI.h"

typedef void *Handle;
typedef void(__stdcall *AnyFunction)(void);
__declspec(dllimport) void __stdcall ExitProcess(uint32_t code);
__declspec(dllimport) uint32_t __stdcall GetLastError(void);
__declspec(dllimport) Handle __stdcall GetModuleHandleA(const char *name);
__declspec(dllimport) AnyFunction __stdcall GetProcAddress(Handle module, const char *name);
__declspec(dllimport) Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *data, uint32_t size, uint32_t *written,
                                              void *overlapped);

#define STANDARD_OUTPUT ((uint32_t)-11)
#define HOST_TITLE      "Built with Visual Studio"

static uint32_t checks = 0;
static uint32_t failures = 0;

static int Same(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

static void Print(const char *text) {
  uint32_t length = 0;
  uint32_t written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(STANDARD_OUTPUT), text, length, &written, 0);
}

static void PrintNumber(uint32_t number) {
  char digits[12];
  int at = (int)sizeof digits - 1;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Print(digits + at);
}

static void Check(int holds, uint32_t line, const char *condition) {
  ++checks;
  if (holds) return;
  ++failures;
  Print("FAIL line ");
  PrintNumber(line);
  Print(": ");
  Print(condition);
  Print("\n");
}
#define CHECK(condition) Check((condition) != 0, __LINE__, #condition)

static void Run(void) {
  static char name[DERVO_DEVICE_NAME_MAX];
  static char title[DERVO_TITLE_BUFFER_SIZE];
  Handle api = GetModuleHandleA("DervoAPI.dll");
  Handle usb = GetModuleHandleA("DervoUSB.dll");
  DeviceHandle handle = 0;
  CHECK(api != 0);
  CHECK(usb != 0);

  /* The import libraries bind the header's declarations to the exports as
   * the DLLs name them: decorated in DervoAPI.dll, plain in DervoUSB.dll. */
  CHECK((AnyFunction)DervoOpen == GetProcAddress(api, "_DervoOpen@8"));
  CHECK((AnyFunction)DervoSetDiscName == GetProcAddress(api, "_DervoSetDiscName@16"));
  CHECK((AnyFunction)DervoGetLastError == GetProcAddress(api, "_DervoGetLastError@0"));
  CHECK((AnyFunction)HaluUsbEnumerateDevices == GetProcAddress(usb, "HaluUsbEnumerateDevices"));

  CHECK(DervoOpen(0, &handle) == 0);
  CHECK(GetLastError() == DERVO_ERROR_NULL_ARGUMENT);

  /* The simulated recorder DERVO_SIM names, found and renamed. */
  CHECK(HaluUsbEnumerateDevices() == 1);
  CHECK(DervoEnumerateDevice() == 1);
  CHECK(DervoGetDeviceName(0, name) != 0);
  CHECK(DervoOpen(name, &handle) != 0);
  CHECK(DervoFileCount(handle) == 12);
  CHECK(DervoSetDiscName(handle, HOST_TITLE, 1, 0) == 1);
  CHECK(DervoGetDiscName(handle, title, 1) == 1);
  CHECK(Same(title, HOST_TITLE));
  CHECK(DervoClose(handle) == 1);
  CHECK(DervoClose(handle) == 0);
  CHECK(DervoGetLastError() == DERVO_ERROR_CLOSE_FAILED);
}

/* The process starts here: no C runtime runs first, and nothing returns. */
void HostMain(void) {
  Run();
  PrintNumber(checks - failures);
  Print(" passed, ");
  PrintNumber(failures);
  Print(" failed\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
