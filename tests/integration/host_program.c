/* SPDX-License-Identifier: MIT */
/* A host application that knows only the C API: run with DERVO_SIM=sim: it
 * finds the simulated recorder, opens it and reads the demo disc's track
 * count and half-width title with pass-through frames. */
#include <stdio.h>
#include <string.h>

#include "DervoAPI.h"

/* Sends each frame and reads its answer as one exchange, skipping the read if the send fails. The
   tracks are opened first, then the count and title are read into the same buffer, so each value
   is taken out before the next exchange. The exit code is 0 only if both match the demo disc. */
static int Exchange(DeviceHandle h, const uint8_t *frame, uint32_t length, uint8_t *answer, uint32_t *received) {
  return DervoUsbAvcSend(h, frame, length) != 0 && DervoUsbAvcRecv(h, answer, DERVO_ANSWER_BUFFER_SIZE, received) != 0;
}

int main(void) {
  static const uint8_t openTracks[] = {0x00, 0x18, 0x08, 0x10, 0x10, 0x01, 0x01, 0x00};
  static const uint8_t trackCount[] = {0x00, 0x18, 0x06, 0x02, 0x10, 0x10, 0x01, 0x30, 0x00,
                                       0x10, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  static const uint8_t discTitle[] = {0x00, 0x18, 0x06, 0x02, 0x20, 0x18, 0x01, 0x00, 0x00, 0x30,
                                      0x00, 0x0A, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  char name[DERVO_DEVICE_NAME_MAX];
  DeviceHandle h = 0;
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  char title[DERVO_ANSWER_BUFFER_SIZE];
  unsigned count;
  uint32_t length;

  if (DervoEnumerateDevice() < 1 || DervoGetDeviceName(0, name) == 0 || DervoOpen(name, &h) == 0) {
    fprintf(stderr, "no recorder found (last error 0x%08X)\n", (unsigned)DervoGetLastError());
    return 1;
  }
  if (!Exchange(h, openTracks, sizeof openTracks, answer, &received) || answer[0] != 0x09 ||
      !Exchange(h, trackCount, sizeof trackCount, answer, &received) || answer[0] != 0x09 || received != 25) {
    fprintf(stderr, "the track count could not be read\n");
    return 1;
  }
  /* High byte first: 0x00 0x0C gives 12. */
  count = answer[23] * 256u + answer[24];
  /* At least 25 bytes, or the subtraction below would wrap around. */
  if (!Exchange(h, discTitle, sizeof discTitle, answer, &received) || answer[0] != 0x09 || received < 25) {
    fprintf(stderr, "the disc title could not be read\n");
    return 1;
  }
  length = answer[23] * 256u + answer[24];
  /* Trusts the bytes received over the length announced: with 41 received, at most 16 are copied.
     This also leaves room for the zero. */
  if (length > received - 25) length = received - 25;
  memcpy(title, answer + 25, length);
  title[length] = '\0';
  printf("%s has %u tracks, disc title \"%s\"\n", name, count, title);
  DervoClose(h);
  return count == 12 && strcmp(title, "Summer Drive Mix") == 0 ? 0 : 1;
}
