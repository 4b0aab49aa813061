/* SPDX-License-Identifier: MIT */
/* Prints the disc of the first recorder listed: its titles, then a line per
 * track, every title converted from code page 932 to UTF-8.
 *
 *   DERVO_SIM=sim: ./print_disc          the simulated recorder's demo disc
 *   ./print_disc usb:1:5                 a recorder by name
 *
 * On Linux the conversion is iconv's "CP932" (not "SHIFT_JIS": the recorder's
 * symbols such as ① and Ⅱ are NEC extensions); on Windows, the system's own
 * code page 932, through UTF-16. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <DervoAPI.h>

/* `text` (code page 932, zero-terminated) as UTF-8 in `out` (room for `size`
 * bytes, a title takes at most three times its bytes); 0 when it cannot be
 * converted. */
static int ToUtf8(const char *text, char *out, size_t size) {
#ifdef _WIN32
  wchar_t wide[DERVO_TITLE_BUFFER_SIZE];
  int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, wide, DERVO_TITLE_BUFFER_SIZE);
  if (length <= 0) return 0;
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)size, NULL, NULL) > 0;
#else
  iconv_t cd = iconv_open("UTF-8", "CP932");
  char *in = (char *)text;
  size_t left = strlen(text);
  char *to = out;
  size_t room = size - 1;
  int ok;
  if (cd == (iconv_t)-1) return 0;
  ok = iconv(cd, &in, &left, &to, &room) != (size_t)-1;
  iconv_close(cd);
  *to = '\0';
  return ok;
#endif
}

/* Prints both titles of `track` (0: the disc) in UTF-8, "half / full"; 0 when
 * a read failed. */
static int PrintTitles(DeviceHandle h, uint32_t track) {
  /* A read takes no length: the buffer must hold the longest title. */
  char title[DERVO_TITLE_BUFFER_SIZE];
  char utf8[3 * DERVO_TITLE_BUFFER_SIZE];
  int pass;
  for (pass = 0; pass < 2; ++pass) {
    uint32_t halfWidth = pass == 0;
    uint32_t read = track == 0 ? DervoGetDiscName(h, title, halfWidth) : DervoGetMusicTitle(h, track, title, halfWidth);
    if (!read) return 0;
    /* The recorder's own katakana come as half-width ones: printed as they are. */
    if (!ToUtf8(title, utf8, sizeof utf8)) strcpy(utf8, "(not code page 932)");
    printf(halfWidth ? "%s / " : "%s", utf8);
  }
  return 1;
}

int main(int argc, char **argv) {
  char name[DERVO_DEVICE_NAME_MAX];
  DeviceHandle h;
  int32_t tracks;
  uint32_t track;
  uint32_t error;

#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8); /* a console shows the UTF-8 as text */
#endif
  if (argc > 1) {
    snprintf(name, sizeof name, "%s", argv[1]);
  } else if (DervoEnumerateDevice() < 1 || !DervoGetDeviceName(0, name)) {
    fprintf(stderr, "no recorder found (set DERVO_SIM=sim: for the simulated one)\n");
    return 1;
  }
  if (!DervoOpen(name, &h)) {
    fprintf(stderr, "%s cannot be opened\n", name);
    return 1;
  }
  tracks = DervoFileCount(h);
  if (tracks < 0) goto failed;
  printf("%s holds %d tracks\ndisc  ", name, (int)tracks);
  if (!PrintTitles(h, 0)) goto failed;
  printf("\n");
  for (track = 1; track <= (uint32_t)tracks; ++track) {
    MusicInfo info;
    if (!DervoGetMusicAttribution(h, track, &info)) goto failed;
    /* bitRate is kbit/s here (the recording parameters give bit/s). */
    printf("%2u  %u:%02u  %s %3u kbit/s  ", (unsigned)track, (unsigned)(info.duration / 60000),
           (unsigned)(info.duration / 1000 % 60), info.codecName, (unsigned)info.bitRate);
    if (!PrintTitles(h, track)) goto failed;
    printf("\n");
  }
  return DervoClose(h) ? 0 : 1;

failed:
  /* Read at once: on Windows any other call may overwrite the thread's slot. */
  error = DervoGetLastError();
  fprintf(stderr, "\nthe disc cannot be read (error 0x%08X)\n", (unsigned)error);
  DervoClose(h);
  return 1;
}
