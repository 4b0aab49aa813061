/* SPDX-License-Identifier: MIT */
/* Renames a track in kana: the full-width title of track TRACK becomes TITLE
 * (UTF-8, converted to code page 932 with iconv), and is read back.
 *
 *   DERVO_SIM=sim:disc.json ./rename_in_kana 2 "コースト・ロード"
 *
 * Every call is tried again as DervoAPI.h's policy says: only after
 * DERVO_ERROR_NONE or DERVO_ERROR_REJECTED, at most 3 times, 1 s apart, and
 * only once the arguments are known to be right (the track is on the disc,
 * the disc is not write-protected), since those codes also come from
 * mistakes that no retry mends. */
#include <DervoAPI.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* One call of the program, for Retried. */
enum Call { kCount, kProtected, kRename, kRead };

struct Arguments {
  DeviceHandle h;
  uint32_t track;
  const char *title; /* code page 932 */
  int32_t count;
  uint32_t isProtected;
  char read[DERVO_TITLE_BUFFER_SIZE]; /* a read needs room for the longest title */
};

/* One try of `call`: 1 done, else 0 with the library's code in `*error`. */
static int Try(enum Call call, struct Arguments *a, uint32_t *error) {
  int done = 0;
  switch (call) {
    case kCount:
      done = (a->count = DervoFileCount(a->h)) >= 0;
      break;
    case kProtected:
      done = DervoWriteProtected(a->h, &a->isProtected) != 0;
      break;
    case kRename:
      done = DervoChangeMusicTitle(a->h, a->track, a->title, 0, 0) != 0;
      break;
    case kRead:
      done = DervoGetMusicTitle(a->h, a->track, a->read, 0) != 0;
      break;
  }
  /* Right after the call: nothing else may touch the last-error value first. */
  *error = done ? DERVO_ERROR_NONE : DervoGetLastError();
  return done;
}

static int Retried(enum Call call, struct Arguments *a, const char *what) {
  uint32_t error = DERVO_ERROR_NONE;
  int attempt;
  for (attempt = 0; attempt < 4; ++attempt) {
    if (Try(call, a, &error)) return 1;
    if (error != DERVO_ERROR_NONE && error != DERVO_ERROR_REJECTED) break;
    if (attempt < 3) {
      fprintf(stderr, "%s failed (error 0x%08X); trying again in 1 s\n", what, (unsigned)error);
      sleep(1);
    }
  }
  fprintf(stderr, "%s failed (error 0x%08X)%s\n", what, (unsigned)error,
          error == DERVO_ERROR_USB_TRANSFER ? ": the recorder is gone; enumerate and open it again" : "");
  return 0;
}

/* `text` from one code page to another, into `out` (room for `size`). */
static int Convert(const char *to, const char *from, const char *text, char *out, size_t size) {
  iconv_t cd = iconv_open(to, from);
  char *in = (char *)text;
  size_t left = strlen(text);
  char *end = out;
  size_t room = size - 1;
  int ok;
  if (cd == (iconv_t)-1) return 0;
  ok = iconv(cd, &in, &left, &end, &room) != (size_t)-1;
  iconv_close(cd);
  *end = '\0';
  return ok;
}

int main(int argc, char **argv) {
  struct Arguments a;
  char name[DERVO_DEVICE_NAME_MAX];
  char title[DERVO_TITLE_BUFFER_SIZE];
  char shown[3 * DERVO_TITLE_BUFFER_SIZE];
  int ok;

  if (argc != 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: rename_in_kana TRACK TITLE\n");
    return 2;
  }
  /* "CP932", not "SHIFT_JIS": the recorder's symbols are NEC extensions. */
  if (!Convert("CP932", "UTF-8", argv[2], title, sizeof title)) {
    fprintf(stderr, "\"%s\" has characters code page 932 does not have\n", argv[2]);
    return 2;
  }
  memset(&a, 0, sizeof a);
  a.track = (uint32_t)atoi(argv[1]);
  a.title = title;
  if (DervoEnumerateDevice() < 1 || !DervoGetDeviceName(0, name) || !DervoOpen(name, &a.h)) {
    fprintf(stderr, "no recorder could be opened\n");
    return 1;
  }
  ok = Retried(kCount, &a, "counting the tracks") && Retried(kProtected, &a, "reading the write protection");
  if (ok && a.track > (uint32_t)a.count) {
    fprintf(stderr, "there is no track %u (the disc has %d)\n", (unsigned)a.track, (int)a.count);
    ok = 0;
  } else if (ok && a.isProtected) {
    fprintf(stderr, "the disc is write-protected\n");
    ok = 0;
  }
  ok = ok && Retried(kRename, &a, "the rename") && Retried(kRead, &a, "reading the title back");
  if (ok) {
    /* The katakana written come back as the standard full-width ones. */
    if (!Convert("UTF-8", "CP932", a.read, shown, sizeof shown)) strcpy(shown, "(not code page 932)");
    printf("track %u is now \"%s\"\n", (unsigned)a.track, shown);
  }
  return DervoClose(a.h) && ok ? 0 : 1;
}
