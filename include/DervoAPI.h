/* SPDX-License-Identifier: MIT */
/*
 * DervoAPI: drive a portable disc recorder over USB.
 *
 * Every function is a flat C call that turns into one or more AV/C commands
 * sent through the USB transport library (DervoUSB.h). Results follow one of
 * a few conventions, stated on each declaration:
 *
 *   flag               1 success, 0 failure
 *   count              the count (0 or more), -1 failure
 *   status code        0 success, DERVO_E_FAIL (0x80004005) failure
 *   zero or minus one  0 success, -1 failure
 *
 * A failure's cause, where one is known, is left in the calling thread's
 * last-error value (DervoGetLastError, and GetLastError() on Windows). Every
 * export but DervoGetLastError, DervoIsRetriable, SetBusy and the two
 * dispatchers resets it to DERVO_ERROR_NONE on entry. "Errors:" on each
 * declaration lists the codes a failure of that export can leave. Every
 * command the recorder answers can fail with DERVO_ERROR_REJECTED (the
 * recorder refused it in its present state: no disc, a write-protected disc,
 * a track or time it does not have, switched off), DERVO_ERROR_NOT_IMPLEMENTED
 * (it does not know the command), DERVO_ERROR_USB_TRANSFER (a transfer
 * failed, or the recorder kept the library waiting past a time limit below)
 * or DERVO_ERROR_NONE (an answer of the wrong shape, or the busy gate not
 * taken within 10 s): written
 * "the command codes" below. The library checks few arguments: a track, a
 * time or a mode goes to the recorder, and the recorder's answer decides.
 *
 * Text: titles and the device text are code page 932 (Windows-31J: Shift-JIS
 * with the NEC and IBM extensions, such as ① Ⅱ ㊤, which a strict Shift-JIS
 * codec refuses). Convert with iconv's "CP932", Python's "cp932" or Windows'
 * code page 932, not "SHIFT_JIS" / "shift_jis". Device names are the
 * transport's (DervoUSB.h); the library passes them through. Our transport
 * takes them, and the file names in them ("sim:FILE"), as UTF-8 on every
 * platform (on Windows whatever the ANSI code page), and says why an open
 * failed in UTF-8.
 *
 * Units, the same everywhere: times in milliseconds (positions, durations;
 * sent to the recorder in frames of 12 ms), sizes in bytes, tracks counted
 * from 1. Bit rates are kbit/s in MusicInfo.bitRate and
 * DervoCalcFileSizeOnDervo (292, 146, 132, 66), but bit/s in
 * DervoGetRecordingParameters and DervoConfigureDestinationPlug (292000, ...),
 * as each declaration repeats. Space: see DeviceInfo and DervoFileSpace.
 *
 * Threads: any number of host threads may call in. One process-wide
 * recursive lock serialises the exports; the Vcom exports and SetBusy run
 * without it. Buffers that carry results are the caller's; the library keeps
 * nothing between calls. Handles: what one is worth once its recorder is gone,
 * or closed by another thread, is said at DervoClose.
 *
 * Time: a status poll gives up after 15 s of nothing announced, a command
 * after 60 s of INTERIM answers, a wait for the busy gate after 10 s, and a
 * whole export after 110 minutes of holding the lock (DERVO_ERROR_USB_TRANSFER,
 * the gate given back). A title read or write whose pieces are far smaller
 * than one command carries fails at once.
 */
#ifndef DERVO_API_H
#define DERVO_API_H

#include <stddef.h>
#include <stdint.h>

#include "DervoUSB.h"
/* DERVO_VERSION, DERVO_VERSION_STRING: the version of these headers. */
#include "DervoVersion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Last-error codes ------------------------------------------------- */
/* Every code has bit 0x20000000 set. */
#define DERVO_ERROR_NONE            0x20000000u /* success, or no code of its own */
#define DERVO_ERROR_REJECTED        0x20000001u /* the recorder answered REJECTED */
#define DERVO_ERROR_NOT_IMPLEMENTED 0x20000002u /* the recorder answered NOT IMPLEMENTED */
#define DERVO_ERROR_NULL_ARGUMENT   0x20000003u /* DervoGetDeviceName, DervoOpen only */
#define DERVO_ERROR_USB_TRANSFER    0x20000004u /* a control transfer failed */
#define DERVO_ERROR_CLOSE_FAILED    0x200000FFu /* the transport refused to close */

/* The codes as a table, one X(code, Name, "name", "message") each: the macro
 * above, the code's name in mixed case (for identifiers), a short name for
 * logs and scripts, and a message that reads after what failed ("delete
 * track 3: the recorder rejected it"). Expand it with an X of your own, or
 * with one of the two below, which make a switch case of each row:
 *
 *   switch (error) { DERVO_ERROR_TABLE(DERVO_ERROR_CASE_MESSAGE) }
 *   return "unknown";
 */
#define DERVO_ERROR_TABLE(X)                                                                                        \
  X(DERVO_ERROR_NONE, None, "none", "success, or a failure with no code of its own")                                \
  X(DERVO_ERROR_REJECTED, Rejected, "rejected", "the recorder rejected it")                                         \
  X(DERVO_ERROR_NOT_IMPLEMENTED, NotImplemented, "not-implemented", "the recorder does not implement it")           \
  X(DERVO_ERROR_NULL_ARGUMENT, NullArgument, "null-argument", "the library was called without a required argument") \
  X(DERVO_ERROR_USB_TRANSFER, UsbTransfer, "usb-transfer", "the USB transfer failed")                               \
  X(DERVO_ERROR_CLOSE_FAILED, CloseFailed, "close-failed", "the transport could not close the recorder")
#define DERVO_ERROR_CASE_NAME(code, Name, name, message) \
  case code:                                             \
    return name;
#define DERVO_ERROR_CASE_MESSAGE(code, Name, name, message) \
  case code:                                                \
    return message;

/* ---- Buffer sizes ----------------------------------------------------- */
/* The buffers the host allocates, besides DERVO_DEVICE_NAME_MAX and
 * DERVO_ANSWER_BUFFER_SIZE of DervoUSB.h. */
#define DERVO_TITLE_BUFFER_SIZE 1794u /* a title read: DervoGetDiscName, DervoGetMusicTitle */
#define DERVO_DEVICE_TEXT_SIZE  256u  /* DervoGetAVDeviceInfo's text */

/* ---- Result codes ----------------------------------------------------- */
#define DERVO_S_OK   0x00000000u /* status-code convention: success */
#define DERVO_E_FAIL 0x80004005u /* status-code convention: failure */

/* ---- Records the host allocates (40 bytes each) ----------------------- */
typedef struct DeviceInfo {
  uint32_t reserved[8]; /* never written by the library */
  uint32_t discSpace;   /* the whole disc's room, used and free, in bytes as
                         * recorded in the current recording format */
  uint32_t freeSpace;   /* the room left, likewise: what a recording in that
                         * format can still take */
} DeviceInfo;

typedef struct MusicInfo {
  char codecName[4];    /* "VX1" or "VX3", zero-terminated */
  uint16_t halfRate;    /* 1 for the half bit rates (146, 66), else 0 */
  uint16_t bitRate;     /* kbit/s: 292, 146, 132 or 66 (not bit/s, unlike
                         * DervoGetRecordingParameters) */
  uint8_t reserved[20]; /* never written by the library */
  uint32_t size;        /* bytes */
  uint32_t duration;    /* milliseconds */
  uint32_t attributeFlag;
} MusicInfo;

/* DERVO_STATIC_ASSERT(condition, name): a compile-time check in every C and
 * C++ mode a host may build in; where the language has no static assertion
 * (C89/C99, C++98), a false condition makes an array of negative size. */
#if (defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600)))
#define DERVO_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define DERVO_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define DERVO_STATIC_ASSERT(condition, name) typedef char dervo_static_assert_##name[(condition) ? 1 : -1]
#endif

DERVO_STATIC_ASSERT(sizeof(DeviceInfo) == 40, DeviceInfo_is_40_bytes);
DERVO_STATIC_ASSERT(offsetof(DeviceInfo, discSpace) == 32, DeviceInfo_discSpace_at_32);
DERVO_STATIC_ASSERT(offsetof(DeviceInfo, freeSpace) == 36, DeviceInfo_freeSpace_at_36);
DERVO_STATIC_ASSERT(sizeof(MusicInfo) == 40, MusicInfo_is_40_bytes);
DERVO_STATIC_ASSERT(offsetof(MusicInfo, halfRate) == 4, MusicInfo_halfRate_at_4);
DERVO_STATIC_ASSERT(offsetof(MusicInfo, bitRate) == 6, MusicInfo_bitRate_at_6);
DERVO_STATIC_ASSERT(offsetof(MusicInfo, reserved) == 8, MusicInfo_reserved_at_8);
DERVO_STATIC_ASSERT(offsetof(MusicInfo, size) == 28, MusicInfo_size_at_28);
DERVO_STATIC_ASSERT(offsetof(MusicInfo, duration) == 32, MusicInfo_duration_at_32);
DERVO_STATIC_ASSERT(offsetof(MusicInfo, attributeFlag) == 36, MusicInfo_attributeFlag_at_36);

/* ---- Call frame and errors -------------------------------------------- */

/* The calling thread's last-error value as it stood; leaves it at
 * DERVO_ERROR_NONE. Read it right after the export that failed. On Windows
 * the value lives in the thread's GetLastError() slot: read it before any
 * other call that may change the slot. */
DERVO_API uint32_t DERVO_CALL DervoGetLastError(void);
/* 1 when an operation that failed with `code` may be tried again, else 0.
 * Takes no lock and leaves the last-error value alone. The rule: a code
 * without bit 0x20000000 gives 0; otherwise the rest, read as a signed
 * 32-bit number, gives 0 for 2 to 4 and 1 for anything else. So:
 *   retriable      DERVO_ERROR_NONE (no code of its own: a busy gate not
 *                  taken in time, an answer of the wrong shape), _REJECTED
 *                  (the recorder may accept once its state changes: a disc
 *                  loaded, playing stopped, power on), _CLOSE_FAILED;
 *   not retriable  _NOT_IMPLEMENTED (the recorder will answer the same),
 *                  _NULL_ARGUMENT (the caller's mistake), _USB_TRANSFER (the
 *                  recorder is gone or the transfer ran out of time), and any
 *                  code without bit 0x20000000 (such as a Windows error code).
 * The answer is about the code alone, and the retriable codes also come from
 * mistakes no retry mends: DERVO_ERROR_NONE after a null pointer to a title
 * or an information export, or a DervoOpen the transport refused (ask
 * HaluUsbGetOpenError, and retry only DERVO_USB_OPEN_IN_USE); _REJECTED for a
 * track the disc does not have or a write-protected disc
 * (DervoWriteProtected); _CLOSE_FAILED for a handle that is unknown or closed
 * already (treat it as closed). The policy a host should use: retry only a
 * call whose arguments it knows to be right (the track within DervoFileCount,
 * the disc not write-protected), only for DERVO_ERROR_NONE and
 * DERVO_ERROR_REJECTED, at most 3 times, 1 s apart (the recorder's state
 * changes in that time: a disc loaded, playing stopped; a busy gate waits 10 s
 * before each failure already); then report the failure. After
 * DERVO_ERROR_USB_TRANSFER, close the handle, enumerate and open again. */
DERVO_API uint32_t DERVO_CALL DervoIsRetriable(uint32_t code);
/* `flag` nonzero: take the process-wide busy gate, waiting up to 10 s;
 * 1 taken, 0 not. Zero: give it back; result 0. Takes no lock and leaves the
 * last-error value alone.
 * What it is for: holding off the library's commands while the host talks to
 * the recorder in a way the library does not see, such as the Vcom
 * pass-through (DervoUsbVcomSend/Recv), which runs without the lock or the
 * gate. While the gate is held, every command that takes it waits (and fails
 * after 10 s with DERVO_ERROR_NONE), the holder's own as much as anyone's:
 * the gate is not the holder's lock. In particular a raw AV/C exchange needs
 * no SetBusy: DervoUsbAvcSend takes the gate itself and keeps it until
 * DervoUsbAvcRecv has read the answer, so no command comes in between; called
 * after SetBusy(1) on any thread, it waits 10 s and fails. */
DERVO_API uint32_t DERVO_CALL SetBusy(uint32_t flag);

/* ---- Sessions --------------------------------------------------------- */

/* The number of recorders attached, as the transport counts them; waits
 * 100 ms first, holding off every other export meanwhile. Sets no code of
 * its own: the transport's count is the result (our transport: 0 or more). */
DERVO_API int32_t DERVO_CALL DervoEnumerateDevice(void);
/* Writes the name of recorder `index` (0 to the count of the last
 * DervoEnumerateDevice, minus one; not checked) into `name`, which has room
 * for DERVO_DEVICE_NAME_MAX bytes. The transport's result (nonzero: written).
 * Errors: DERVO_ERROR_NULL_ARGUMENT for a null `name`; otherwise the
 * transport's failure sets no code. */
DERVO_API uint32_t DERVO_CALL DervoGetDeviceName(uint32_t index, char *name);
/* Opens the recorder named `deviceName` (a name DervoGetDeviceName gave) and
 * writes its handle, never 0, to `*handle`. The transport's result (nonzero:
 * opened). Errors: DERVO_ERROR_NULL_ARGUMENT when either pointer is null;
 * a refusal by the transport sets no code (our transport says why through
 * HaluUsbGetOpenError, DervoUSB.h). */
DERVO_API uint32_t DERVO_CALL DervoOpen(const char *deviceName, DeviceHandle *handle);
/* Flag: closes `h`. Errors: DERVO_ERROR_CLOSE_FAILED when the transport
 * refuses (an unknown or closed handle).
 * A handle stays valid until it is closed, even when its recorder goes away
 * (unplugged, switched off at the mains): every export on it that talks to
 * the recorder then fails with DERVO_ERROR_USB_TRANSFER (no retry mends
 * that), and it must still be closed, which succeeds and frees what it holds
 * (the USB interface, a disc file's lock); open the recorder again under the
 * name a new DervoEnumerateDevice lists. A close
 * waits for an export another thread is running to end (the lock), but not
 * for the busy gate: between another thread's DervoUsbAvcSend and its
 * DervoUsbAvcRecv, the close goes through, and that DervoUsbAvcRecv fails
 * with DERVO_ERROR_USB_TRANSFER and gives the gate back; a Vcom transfer
 * under way still ends on the recorder. On a closed handle, every export
 * that talks to the recorder fails with DERVO_ERROR_USB_TRANSFER (DervoClose
 * with DERVO_ERROR_CLOSE_FAILED) and reaches no recorder; our transport never
 * gives the same handle out again. */
DERVO_API uint32_t DERVO_CALL DervoClose(DeviceHandle h);

/* ---- Pass-through ----------------------------------------------------- */

/* Sends one AV/C frame of `length` bytes (the host's choice of bytes; the
 * library adds nothing) as DERVO_REQUEST_AVC_COMMAND. Drops an answer that
 * still waits from an earlier command first. Takes the busy gate, which stays
 * taken until DervoUsbAvcRecv has read the answer (or, after a failed send,
 * is given back at once). The transport's result. Errors:
 * DERVO_ERROR_USB_TRANSFER (the send failed), DERVO_ERROR_NONE (the gate not
 * taken within 10 s). */
DERVO_API uint32_t DERVO_CALL DervoUsbAvcSend(DeviceHandle h, const uint8_t *frame, uint32_t length);
/* Reads the final answer to the frame sent (INTERIM answers are read past)
 * into `buffer`, which must have room for DERVO_ANSWER_BUFFER_SIZE bytes
 * (`length` is not consulted), and its byte count into `*received`; gives the
 * busy gate back. Flag. The answer is the recorder's, unchecked: its first
 * byte is the response code (0x09 ACCEPTED, 0x0A REJECTED, 0x08 NOT
 * IMPLEMENTED, 0x0C IMPLEMENTED/STABLE, ...); a byte counted that the
 * transport did not write is zero. Errors: DERVO_ERROR_USB_TRANSFER
 * (a transfer failed, or nothing was announced within 15 s, or INTERIM
 * answers went on for 60 s). Called on the thread whose DervoUsbAvcSend took
 * the gate, it does not wait behind other threads' exports that wait for it. */
DERVO_API uint32_t DERVO_CALL DervoUsbAvcRecv(DeviceHandle h, uint8_t *buffer, uint32_t length, uint32_t *received);
/* The second control channel (DERVO_REQUEST_VCOM), passed through unchanged;
 * its content is the host's business (of the `length` bytes offered to a
 * read, those the transport does not write are zero). No lock, no gate; the
 * transport's result. Errors: DERVO_ERROR_USB_TRANSFER when the transfer fails. */
DERVO_API uint32_t DERVO_CALL DervoUsbVcomSend(DeviceHandle h, const uint8_t *buffer, uint32_t length);
DERVO_API uint32_t DERVO_CALL DervoUsbVcomRecv(DeviceHandle h, uint8_t *buffer, uint32_t length, uint32_t *received);
/* Dispatch by request code (DervoUSB.h): DERVO_REQUEST_AVC_COMMAND and
 * DERVO_REQUEST_AVC_RESPONSE to the AV/C pair above, DERVO_REQUEST_VCOM to
 * Vcom, with those exports' results and codes; any other code returns 0 and
 * touches nothing, the last-error value included. */
DERVO_API uint32_t DERVO_CALL DervoUsbControlSend(DeviceHandle h, uint32_t request, const uint8_t *buffer,
                                                  uint32_t length);
DERVO_API uint32_t DERVO_CALL DervoUsbControlRecv(DeviceHandle h, uint32_t request, uint8_t *buffer, uint32_t length,
                                                  uint32_t *received);
/* 1 when nothing waited to be read (byte 0 of the status record is zero).
 * Otherwise reads the waiting answer, stores its byte 11 (when it has one) in
 * `*value` (else 0) and returns 0. Errors: DERVO_ERROR_USB_TRANSFER when the
 * status record or the answer cannot be read (result 0). */
DERVO_API uint32_t DERVO_CALL DervoCtrlRecvEmpty(DeviceHandle h, uint8_t *value);

/* ---- Disc and track information --------------------------------------- */
/* A null out-pointer fails the call: nothing is sent, no code is set. */

/* Count: 1 when a disc is loaded, 0 when none is, -1 on failure (the
 * command codes). */
DERVO_API int32_t DERVO_CALL DervoGetDiscCount(DeviceHandle h);
/* Count: the number of tracks on the disc (0 to 65535), -1 on failure (the
 * command codes). */
DERVO_API int32_t DERVO_CALL DervoFileCount(DeviceHandle h);
/* Flag; `*isProtected` becomes 1 when the disc is write-protected, else 0.
 * Errors: the command codes. */
DERVO_API uint32_t DERVO_CALL DervoWriteProtected(DeviceHandle h, uint32_t *isProtected);
/* Flag: the format the recorder is set to record in. `codecName` (room for 4
 * bytes) gets "VX1" or "VX3", `*channels` 1 or 2, `*bitRate` in bit/s
 * (292000, 146000, 132000 or 66000: not kbit/s, unlike MusicInfo.bitRate),
 * `*modeWord` the recorder's mode word. For a format code this library does
 * not know, only `*channels` and `*modeWord` are written. Errors: the
 * command codes; `*modeWord` may be written when a later step failed. */
DERVO_API uint32_t DERVO_CALL DervoGetRecordingParameters(DeviceHandle h, char *codecName, uint32_t *channels,
                                                          uint32_t *bitRate, uint16_t *modeWord);
/* Count: the free space, in bytes (`inBytes` nonzero; in the bytes per
 * frame of the recording format) or in frames of 512 samples at 44.1 kHz,
 * counted in the 424-byte full-rate stereo format (`inBytes` 0; frames
 * either way for a format this library does not know); -1 on failure (the
 * command codes). A figure past 2^31 - 1 reads negative. In use: with
 * `inBytes` nonzero, the bytes a recording in the current format can still
 * take (DeviceInfo.freeSpace); with 0, how long one could still record in
 * full-rate stereo (VX1, 292 kbit/s): frames * 512 / 44100 seconds. */
DERVO_API int32_t DERVO_CALL DervoFileSpace(DeviceHandle h, int32_t inBytes);
/* Flag; writes discSpace (the whole disc) and freeSpace (what is left) of
 * `*info` in bytes of the recording format (in frames for a format this
 * library does not know), never its reserved words: the room a recording in
 * that format has, not the bytes the tracks take (MusicInfo.size, in their
 * own formats). Errors: the command codes; after a failure the two figures
 * may hold frames. */
DERVO_API uint32_t DERVO_CALL DervoGetDeviceInfo(DeviceHandle h, DeviceInfo *info);
/* Flag; fills `*info` for `track` (from 1): codecName, halfRate, bitRate
 * (kbit/s, not bit/s), size (bytes), duration (ms), attributeFlag; reserved
 * stays as it was. Errors: the command codes. */
DERVO_API uint32_t DERVO_CALL DervoGetMusicAttribution(DeviceHandle h, uint32_t track, MusicInfo *info);
/* Flag; `*durationMs`: the length of `track` (from 1) in milliseconds.
 * Errors: the command codes. */
DERVO_API uint32_t DERVO_CALL DervoGetMusicDuration(DeviceHandle h, uint32_t track, uint32_t *durationMs);
/* Zero or minus one; fills `*info` exactly as DervoGetMusicAttribution,
 * with its codes. */
DERVO_API int32_t DERVO_CALL DervoGetMusicInfo(DeviceHandle h, uint32_t track, MusicInfo *info);
/* Flag; the current track (from 1) and the position in it in milliseconds.
 * Errors: the command codes. */
DERVO_API uint32_t DERVO_CALL DervoGetPlayCounter(DeviceHandle h, uint32_t *track, uint32_t *positionMs);
/* Flag; the recorder's operating-mode status byte, as it sends it (0x00 to
 * 0xFF; the library gives the values no meaning). Errors: the command codes. */
DERVO_API uint32_t DERVO_CALL DervoGetDiscOperatingModeStatus(DeviceHandle h, uint8_t *status);
/* The bytes a host file of `fileSize` bytes takes on the recorder, computed
 * without a recorder: `codecName` "VX1" (bitRate not read), "VX3" with
 * `bitRate` 66, 105 or 132 (kbit/s, low 16 bits; not bit/s), or "PCM"
 * (the file less its 16-byte header), compared case-sensitively. -1 for any
 * other name or rate. The result wraps at 32 bits: read it as unsigned (a
 * result of 2 GiB or more reads negative, and "PCM" of 1 to 15 bytes gives a
 * negative count). No code is set. */
DERVO_API int32_t DERVO_CALL DervoCalcFileSizeOnDervo(uint32_t fileSize, uint32_t reserved1, const char *codecName,
                                                      uint32_t reserved2, uint32_t bitRate);

/* ---- Titles ----------------------------------------------------------- */
/* Titles are code page 932 text (see the top of this file), zero-terminated.
 * Each disc and track title exists in a half-width form (halfWidth nonzero)
 * and a full-width form (halfWidth 0); the library converts from and to the
 * recorder's own code page.
 *
 * Reading: a read takes no length: it writes up to the longest title the
 * recorder holds (1793 bytes) and the zero, so the buffer must have room for
 * DERVO_TITLE_BUFFER_SIZE (1794) bytes, whatever the title on the disc. It is
 * written only when the whole text arrived. A track title's leading "LP:" is
 * left out.
 *
 * Reading and writing back is not a no-op for a full-width title: katakana
 * in the recorder's own codes are read as half-width katakana ("サクラ"
 * reads as "ｻｸﾗ"; the long vowel mark and the middle dot stay full-width), and
 * any katakana are written in the standard full-width codes of JIS X 0208. A
 * full-width title read and written back unchanged is stored in other codes,
 * and reads "サクラ" from then on: the disc has changed. Write a title only
 * when its text changed.
 *
 * Writing never fails for a character it cannot represent: that character
 * is stored as a space, and the write reports success.
 *   half-width  holds ASCII 0x20 to 0x7E but [ \ ] { | } ~, and with
 *               kanaMode 1 half-width katakana 0xA6 to 0xDF (then ^ becomes
 *               a space, and 0xB0 a hyphen). Everything else is a space: a
 *               control byte, half-width katakana without kanaMode, and the
 *               first byte of a double-byte character, whose second byte is
 *               converted on its own (a kanji becomes a space and another
 *               space, or a stray ASCII or katakana character); UTF-8 passed
 *               by mistake becomes spaces (and stray katakana with kanaMode).
 *   full-width  holds double bytes only: ASCII and half-width katakana are
 *               stored in their full-width forms ("AB 1" reads back as
 *               "ＡＢ　１"), a kana with its voicing mark as one character;
 *               ① to ⑳, Ⅰ to Ⅹ and ㊤ to ㊨ as the recorder's own codes; the
 *               rows of JIS X 0208 as they are. Any other double-byte code
 *               (NEC row 13 but those above, the IBM extensions), a control
 *               byte, and a lone or invalid lead byte become the ideographic
 *               space; UTF-8 passed by mistake turns into unrelated kanji.
 * A long title is cut, without a failure: the disc title to 1792 bytes, a
 * track title to 1785 half-width bytes ("LP:" included) or 1786 full-width
 * bytes (893 characters). kanaMode: only its low byte counts, and only the
 * value 1. A null pointer fails with DERVO_ERROR_NONE and sends nothing.
 * Errors: the command codes; a write that fails midway leaves the title
 * partly written. */

/* Flag. Reads the disc title into `buffer`, which needs
 * DERVO_TITLE_BUFFER_SIZE bytes (no length is passed); the full-width title
 * comes with the recorder's katakana as half-width ones (see above). */
DERVO_API uint32_t DERVO_CALL DervoGetDiscName(DeviceHandle h, char *buffer, uint32_t halfWidth);
/* Flag. Replaces the disc title with `title` (read first, then written in
 * pieces of 256 bytes). Full-width katakana go out as the standard codes,
 * not the recorder's own (see above). */
DERVO_API uint32_t DERVO_CALL DervoSetDiscName(DeviceHandle h, const char *title, uint32_t halfWidth,
                                               uint32_t kanaMode);
/* Flag. Reads the title of `track` (from 1) into `buffer`, which needs
 * DERVO_TITLE_BUFFER_SIZE bytes (no length is passed), without a leading
 * "LP:"; the full-width title comes with the recorder's katakana as
 * half-width ones (see above). */
DERVO_API uint32_t DERVO_CALL DervoGetMusicTitle(DeviceHandle h, uint32_t track, char *buffer, uint32_t halfWidth);
/* Flag. Writes `title` in front of the track's title, replacing nothing;
 * `trackMode` 0x140, 0x150 or 0x1A0 puts "LP:" in front of a half-width one,
 * any other value nothing. Fails without a code of its own when the recorder's
 * answer names another track, as it always does for track 0 or a track above
 * 65536. */
DERVO_API uint32_t DERVO_CALL DervoWriteMusicTitle(DeviceHandle h, uint32_t track, const char *title,
                                                   uint32_t trackMode, uint32_t halfWidth, uint32_t kanaMode);
/* Flag. Replaces the title of `track` (from 1) with `title`; a half-width
 * title that began with "LP:" keeps it, a full-width one loses it.
 * Full-width katakana go out as the standard codes, not the recorder's own
 * (see above), as for DervoWriteMusicTitle and DervoSetDiscName. */
DERVO_API uint32_t DERVO_CALL DervoChangeMusicTitle(DeviceHandle h, uint32_t track, const char *title,
                                                    uint32_t halfWidth, uint32_t kanaMode);
/* Flag. Reads the character code of the disc title entry (the half-width
 * one when `halfWidth` is nonzero) into `*code`; 0xFF when the entry holds
 * none. What a code means is the recorder's business. */
DERVO_API uint32_t DERVO_CALL DervoGetCharacterCode(DeviceHandle h, uint8_t *code, uint32_t halfWidth);
/* Flag. Writes the low byte of `code` as the character code of the disc title
 * entry; the recorder decides which codes it takes. */
DERVO_API uint32_t DERVO_CALL DervoPutCharacterCode(DeviceHandle h, uint32_t code, uint32_t halfWidth);

/* ---- Deck control ----------------------------------------------------- */
/* Tracks count from 1; times are milliseconds, sent in frames of 12 ms.
 * `control` nonzero carries a command out; zero sends it as SPECIFIC INQUIRY,
 * so that the recorder only says whether it would accept it. Byte-sized
 * values send their low 8 bits. No argument is checked: the recorder decides
 * (a track it lacks, a time past the end: DERVO_ERROR_REJECTED). Errors: the
 * command codes. */

/* Flag. Finds track `track`. */
DERVO_API uint32_t DERVO_CALL DervoSearchAudioTrack(DeviceHandle h, uint32_t track);
/* Flag. Skips to track `track`, which goes out as given (not reduced by one). */
DERVO_API uint32_t DERVO_CALL DervoAMSByTrack(DeviceHandle h, uint32_t track);
/* Flag. Skips to `timeMs` (may be negative) within track `track`. */
DERVO_API uint32_t DERVO_CALL DervoAMSByTrackHMSF(DeviceHandle h, uint32_t track, int32_t timeMs);
/* Flag. Plays in `mode`, a byte the recorder gives its meaning: the
 * library's own DervoPlayNthAudioTrack plays with 0x75 after its search, and
 * so does the dervo tool; no other value is known here. */
DERVO_API uint32_t DERVO_CALL DervoPlayAudio(DeviceHandle h, uint32_t mode);
/* 0 playing, -2 the search failed (nothing played), -1 the play failed.
 * Finds track `track`, then plays it with mode 0x75 (DervoPlayAudio). */
DERVO_API int32_t DERVO_CALL DervoPlayNthAudioTrack(DeviceHandle h, uint32_t track);
/* Flag. Stops playing. */
DERVO_API uint32_t DERVO_CALL DervoStopPlay(DeviceHandle h);
/* Status code. Stops recording. */
DERVO_API uint32_t DERVO_CALL DervoStopRecord(DeviceHandle h);
/* Status code. Switches power on (`on` nonzero) or off. */
DERVO_API uint32_t DERVO_CALL DervoPower(DeviceHandle h, uint32_t on, uint32_t control);
/* Flag. Reads the power state (the unit's POWER status) and switches it:
 * off when on, on for any other state. */
DERVO_API uint32_t DERVO_CALL DervoPowerToggle(DeviceHandle h);
/* Status code. Ejects the disc. */
DERVO_API uint32_t DERVO_CALL DervoEject(DeviceHandle h, uint32_t control);

/* ---- Recording and editing -------------------------------------------- */
/* As for deck control: tracks from 1, times in milliseconds (a negative time
 * goes out as such), `control` zero only asks, no argument is checked and
 * the recorder's answer decides. Errors: the command codes.
 * Editing while the recorder plays: an edit of the track list carried out
 * (DervoDeleteFile, DervoAllDelete, DervoMoveAudioTrack,
 * DervoDivideAudioTrack, DervoCombineAudioTrack) stops playing, and the
 * position goes to track 1 at 0 ms (DervoGetPlayCounter); a title write
 * (DervoSetDiscName, DervoChangeMusicTitle, DervoWriteMusicTitle) leaves
 * playing and the position alone. The simulated recorder does the same. An
 * inquiry (`control` 0) changes nothing. Track numbers after an edit are the
 * new ones: read DervoFileCount again. */

/* Zero or minus one. Deletes track `track`. */
DERVO_API int32_t DERVO_CALL DervoDeleteFile(DeviceHandle h, uint32_t track);
/* Flag. Deletes every track. */
DERVO_API uint32_t DERVO_CALL DervoAllDelete(DeviceHandle h);
/* Flag. Moves track `fromTrack` to position `toTrack`. */
DERVO_API uint32_t DERVO_CALL DervoMoveAudioTrack(DeviceHandle h, uint32_t fromTrack, uint32_t toTrack);
/* Status code. Divides track `track` in two at `timeMs`. */
DERVO_API uint32_t DERVO_CALL DervoDivideAudioTrack(DeviceHandle h, uint32_t track, int32_t timeMs, int32_t control);
/* Status code. Combines two tracks into one. */
DERVO_API uint32_t DERVO_CALL DervoCombineAudioTrack(DeviceHandle h, uint32_t firstTrack, uint32_t secondTrack,
                                                     int32_t control);
/* Status code. Starts recording a new track with `mode` (a byte the
 * recorder gives its meaning; 0 is what the dervo tool sends); its number
 * (from 1) goes to `*newTrack` (not null, not checked), on success only. An
 * inquiry's answer that names no track (FF FF) gives 65536. */
DERVO_API uint32_t DERVO_CALL DervoRecordNewTrack(DeviceHandle h, uint32_t mode, uint32_t *newTrack, int32_t control);
/* Status code. Enters rehearsal mode with two positions, each a track and a
 * time; `mode` goes out unchanged. What the recorder does in rehearsal mode
 * is its business: this library only sends the frame. */
DERVO_API uint32_t DERVO_CALL DervoEnterRehearsalModePart1(DeviceHandle h, uint32_t trackA, int32_t timeA,
                                                           uint32_t trackB, int32_t timeB, uint32_t mode,
                                                           int32_t control);
/* Status code. As DervoEnterRehearsalModePart1 with four positions; `mode`
 * goes out with bit 0x02 set. */
DERVO_API uint32_t DERVO_CALL DervoEnterRehearsalModePart2(DeviceHandle h, uint32_t trackA, int32_t timeA,
                                                           uint32_t trackB, int32_t timeB, uint32_t trackC,
                                                           int32_t timeC, uint32_t trackD, int32_t timeD, uint32_t mode,
                                                           int32_t control);
/* Status code. Configures the source plug with two byte values, which go out
 * as given; what they select is the recorder's business, and nothing more is
 * known of them here. */
DERVO_API uint32_t DERVO_CALL DervoConfigureSourcePlug(DeviceHandle h, uint32_t value1, uint32_t value2,
                                                       int32_t control);
/* Status code. Configures the destination plug with a recording format:
 * `codecName` (not null, not checked; compared case-sensitively) "VX3" at
 * `bitRate` 132000 (bit/s, not kbit/s), "VX3" at any other rate (the
 * 66 kbit/s format), or any other name for the full-rate VX1 format; mono
 * when `channels` is 1; the low 16 bits of `modeWord` as the recorder's mode
 * word (0 is what the dervo tool sends). */
DERVO_API uint32_t DERVO_CALL DervoConfigureDestinationPlug(DeviceHandle h, const char *codecName, uint32_t channels,
                                                            int32_t bitRate, uint32_t modeWord, int32_t control);
/* Flag. Reserves the unit for this host (the AV/C unit command RESERVE) with
 * `priority`, a byte the recorder weighs against other controllers'; which
 * values it takes is its business, nothing more is known of them here. */
DERVO_API uint32_t DERVO_CALL DervoExclusiveLogIn(DeviceHandle h, uint32_t priority);

/* ---- Unit information ------------------------------------------------- */

/* Always 1. Writes the text of the recorder's identifier descriptor to `text`
 * (DERVO_DEVICE_TEXT_SIZE bytes: the text as the recorder holds it, code page
 * 932 unconverted, zero-padded; empty when it cannot be read), 16 to
 * `*number1` and 1 to `*number2`; a null pointer is skipped. Sets no code. */
DERVO_API uint32_t DERVO_CALL DervoGetAVDeviceInfo(DeviceHandle h, char *text, uint32_t *number1, uint32_t *number2);

#ifdef __cplusplus
}
#endif

#endif /* DERVO_API_H */
