/* SPDX-License-Identifier: MIT */
/* A raw AV/C exchange of the host's own while a second thread polls the
 * play position:
 *
 *   DERVO_SIM=sim: ./raw_exchange
 *
 * The thread rules this follows (DervoAPI.h, "Threads" and SetBusy):
 *   - any thread may call any export; one lock runs them one at a time, so
 *     the poller's calls simply wait while the main thread's run;
 *   - a raw exchange is DervoUsbAvcSend, then DervoUsbAvcRecv on the same
 *     thread: the send takes the busy gate and the receive gives it back, so
 *     no command of the library's comes in between. It needs no SetBusy
 *     (after SetBusy(1) the send itself would wait 10 s and fail);
 *   - the last-error value is per thread: each thread reads its own, right
 *     after the call that failed. */
#include <DervoAPI.h>
#include <pthread.h>
#include <stdio.h>

struct Poller {
  DeviceHandle h;
  pthread_mutex_t mutex;
  int stop;     /* set by the main thread */
  int polls;    /* answered polls */
  int failures; /* failed ones */
  uint32_t track, positionMs;
};

static void *Poll(void *argument) {
  struct Poller *p = argument;
  for (;;) {
    uint32_t track = 0, position = 0;
    int stop;
    uint32_t ok = DervoGetPlayCounter(p->h, &track, &position);
    uint32_t error = ok ? DERVO_ERROR_NONE : DervoGetLastError();
    pthread_mutex_lock(&p->mutex);
    if (ok) {
      ++p->polls;
      p->track = track;
      p->positionMs = position;
    } else {
      ++p->failures;
      fprintf(stderr, "a poll failed (error 0x%08X)\n", (unsigned)error);
    }
    stop = p->stop;
    pthread_mutex_unlock(&p->mutex);
    if (stop) return NULL;
  }
}

/* One frame out, its answer in; the answer's byte count, 0 on failure. */
static uint32_t Exchange(DeviceHandle h, const uint8_t *frame, uint32_t length, uint8_t *answer) {
  uint32_t received = 0;
  if (!DervoUsbAvcSend(h, frame, length)) return 0;
  /* The answer buffer always has room for the largest answer. */
  if (!DervoUsbAvcRecv(h, answer, DERVO_ANSWER_BUFFER_SIZE, &received)) return 0;
  return received;
}

int main(void) {
  /* The unit's POWER status: STATUS, unit, opcode B2, operand 7F (ask). */
  static const uint8_t powerStatus[] = {0x01, 0xFF, 0xB2, 0x7F};
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  char name[DERVO_DEVICE_NAME_MAX];
  struct Poller p = {0, PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0, 0};
  pthread_t poller;
  uint32_t received, i;
  int status = 0;

  if (DervoEnumerateDevice() < 1 || !DervoGetDeviceName(0, name) || !DervoOpen(name, &p.h)) {
    fprintf(stderr, "no recorder could be opened\n");
    return 1;
  }
  if (pthread_create(&poller, NULL, Poll, &p) != 0) {
    fprintf(stderr, "no second thread\n");
    DervoClose(p.h);
    return 1;
  }
  if (DervoPlayNthAudioTrack(p.h, 3) != 0) status = 1;
  for (i = 0; i < 20 && status == 0; ++i) {
    received = Exchange(p.h, powerStatus, sizeof powerStatus, answer);
    /* 0x0C IMPLEMENTED/STABLE; its last byte 0x70 on, 0x60 off. */
    if (received != 4 || answer[0] != 0x0C) status = 1;
  }
  if (status == 0) {
    printf("power: %s (answer %02X %02X %02X %02X)\n", answer[3] == 0x70 ? "on" : "off", answer[0], answer[1],
           answer[2], answer[3]);
  } else {
    fprintf(stderr, "the exchange failed (error 0x%08X)\n", (unsigned)DervoGetLastError());
  }
  if (DervoStopPlay(p.h) != 1) status = 1;

  pthread_mutex_lock(&p.mutex);
  p.stop = 1;
  pthread_mutex_unlock(&p.mutex);
  pthread_join(poller, NULL);
  printf("poller: %s, last at track %u\n", p.failures == 0 && p.polls > 0 ? "every poll answered" : "polls failed",
         (unsigned)p.track);
  if (p.failures != 0 || p.polls == 0) status = 1;
  return DervoClose(p.h) && status == 0 ? 0 : 1;
}
