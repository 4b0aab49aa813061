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
 * dispatchers resets it to DERVO_ERROR_NONE on entry.
 *
 * Threads: any number of host threads may call in. One process-wide
 * recursive lock serialises the exports; the Vcom exports and SetBusy run
 * without it. Buffers that carry results are the caller's; the library keeps
 * nothing between calls.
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
#define DERVO_ERROR_TABLE(X)                                                                                          \
    X(DERVO_ERROR_NONE, None, "none", "success, or a failure with no code of its own")                                \
    X(DERVO_ERROR_REJECTED, Rejected, "rejected", "the recorder rejected it")                                         \
    X(DERVO_ERROR_NOT_IMPLEMENTED, NotImplemented, "not-implemented", "the recorder does not implement it")           \
    X(DERVO_ERROR_NULL_ARGUMENT, NullArgument, "null-argument", "the library was called without a required argument") \
    X(DERVO_ERROR_USB_TRANSFER, UsbTransfer, "usb-transfer", "the USB transfer failed")                               \
    X(DERVO_ERROR_CLOSE_FAILED, CloseFailed, "close-failed", "the transport could not close the recorder")
#define DERVO_ERROR_CASE_NAME(code, Name, name, message) case code: return name;
#define DERVO_ERROR_CASE_MESSAGE(code, Name, name, message) case code: return message;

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
    uint32_t discSpace;   /* first space figure of the capacity block, bytes */
    uint32_t freeSpace;   /* free space, bytes */
} DeviceInfo;

typedef struct MusicInfo {
    char codecName[4];    /* "VX1" or "VX3", zero-terminated */
    uint16_t halfRate;    /* 1 for the half bit rates (146, 66), else 0 */
    uint16_t bitRate;     /* kbit/s: 292, 146, 132 or 66 */
    uint8_t reserved[20]; /* never written by the library */
    uint32_t size;        /* bytes */
    uint32_t duration;    /* milliseconds */
    uint32_t attributeFlag;
} MusicInfo;

#ifdef __cplusplus
static_assert(sizeof(DeviceInfo) == 40, "DeviceInfo is 40 bytes");
static_assert(offsetof(DeviceInfo, discSpace) == 32, "DeviceInfo.discSpace at 32");
static_assert(offsetof(DeviceInfo, freeSpace) == 36, "DeviceInfo.freeSpace at 36");
static_assert(sizeof(MusicInfo) == 40, "MusicInfo is 40 bytes");
static_assert(offsetof(MusicInfo, halfRate) == 4, "MusicInfo.halfRate at 4");
static_assert(offsetof(MusicInfo, bitRate) == 6, "MusicInfo.bitRate at 6");
static_assert(offsetof(MusicInfo, reserved) == 8, "MusicInfo.reserved at 8");
static_assert(offsetof(MusicInfo, size) == 28, "MusicInfo.size at 28");
static_assert(offsetof(MusicInfo, duration) == 32, "MusicInfo.duration at 32");
static_assert(offsetof(MusicInfo, attributeFlag) == 36, "MusicInfo.attributeFlag at 36");
#else
typedef char dervo_check_device_info_size[sizeof(DeviceInfo) == 40 ? 1 : -1];
typedef char dervo_check_device_info_free[offsetof(DeviceInfo, freeSpace) == 36 ? 1 : -1];
typedef char dervo_check_music_info_size[sizeof(MusicInfo) == 40 ? 1 : -1];
typedef char dervo_check_music_info_size_field[offsetof(MusicInfo, size) == 28 ? 1 : -1];
typedef char dervo_check_music_info_flag[offsetof(MusicInfo, attributeFlag) == 36 ? 1 : -1];
#endif

/* ---- Call frame and errors -------------------------------------------- */

/* The calling thread's last-error value as it stood; leaves it at
 * DERVO_ERROR_NONE. On Windows the value lives in the thread's GetLastError()
 * slot: read it before any other call that may change the slot. */
DERVO_API uint32_t DERVO_CALL DervoGetLastError(void);
/* 1 when an operation that failed with this code may be tried again. */
DERVO_API uint32_t DERVO_CALL DervoIsRetriable(uint32_t code);
/* Nonzero flag: take the busy gate (wait up to 10 s; 1 taken, 0 not).
 * Zero: give it back (result 0). Holds off the library's own commands. */
DERVO_API uint32_t DERVO_CALL SetBusy(uint32_t flag);

/* ---- Sessions --------------------------------------------------------- */

/* Number of recorders attached, as the transport counts them (waits 100 ms
 * first). */
DERVO_API int32_t DERVO_CALL DervoEnumerateDevice(void);
/* Name of recorder `index` into `name` (DERVO_DEVICE_NAME_MAX bytes); the
 * transport's result. A null name: 0, DERVO_ERROR_NULL_ARGUMENT. */
DERVO_API uint32_t DERVO_CALL DervoGetDeviceName(uint32_t index, char *name);
/* Open the recorder named `deviceName` and write its handle. Either pointer
 * null: 0, DERVO_ERROR_NULL_ARGUMENT. */
DERVO_API uint32_t DERVO_CALL DervoOpen(const char *deviceName, DeviceHandle *handle);
/* Flag; a refused close leaves DERVO_ERROR_CLOSE_FAILED. */
DERVO_API uint32_t DERVO_CALL DervoClose(DeviceHandle h);

/* ---- Pass-through ----------------------------------------------------- */

/* Send one AV/C frame. Takes the busy gate, which stays taken until the
 * answer has been read with DervoUsbAvcRecv. The transport's result. */
DERVO_API uint32_t DERVO_CALL DervoUsbAvcSend(DeviceHandle h, const uint8_t *frame, uint32_t length);
/* Read the final answer (past INTERIM ones) into `buffer`, which must have
 * room for DERVO_ANSWER_BUFFER_SIZE bytes; `length` is not consulted. Flag.
 * Called on the thread whose DervoUsbAvcSend took the gate, it does not wait
 * behind other threads' exports that wait for that gate. */
DERVO_API uint32_t DERVO_CALL DervoUsbAvcRecv(DeviceHandle h, uint8_t *buffer, uint32_t length,
                                              uint32_t *received);
/* The second control channel, passed through unchanged; no lock, no gate. */
DERVO_API uint32_t DERVO_CALL DervoUsbVcomSend(DeviceHandle h, const uint8_t *buffer, uint32_t length);
DERVO_API uint32_t DERVO_CALL DervoUsbVcomRecv(DeviceHandle h, uint8_t *buffer, uint32_t length,
                                               uint32_t *received);
/* Dispatch by request code (DervoUSB.h): DERVO_REQUEST_AVC_COMMAND and
 * DERVO_REQUEST_AVC_RESPONSE to the AV/C pair, DERVO_REQUEST_VCOM to Vcom;
 * any other code returns 0 and touches nothing. */
DERVO_API uint32_t DERVO_CALL DervoUsbControlSend(DeviceHandle h, uint32_t request, const uint8_t *buffer,
                                                  uint32_t length);
DERVO_API uint32_t DERVO_CALL DervoUsbControlRecv(DeviceHandle h, uint32_t request, uint8_t *buffer,
                                                  uint32_t length, uint32_t *received);
/* 1 when nothing waited to be read. Otherwise drains the waiting answer,
 * stores its byte 11 (when it has one) in *value and returns 0. */
DERVO_API uint32_t DERVO_CALL DervoCtrlRecvEmpty(DeviceHandle h, uint8_t *value);

/* ---- Disc and track information --------------------------------------- */
/* A null out-pointer fails the call: nothing is sent, no code is set. */

/* Count: 1 when a disc is loaded, 0 when none is, -1 on failure. */
DERVO_API int32_t DERVO_CALL DervoGetDiscCount(DeviceHandle h);
/* Count: the number of tracks on the disc (0 to 65535), -1 on failure. */
DERVO_API int32_t DERVO_CALL DervoFileCount(DeviceHandle h);
/* Flag; *isProtected becomes 1 when the disc is write-protected, else 0. */
DERVO_API uint32_t DERVO_CALL DervoWriteProtected(DeviceHandle h, uint32_t *isProtected);
/* Flag; recording format: codec ("VX1"/"VX3", 4 bytes), channels, bit/s, mode word (unknown format: no codec, rate). */
DERVO_API uint32_t DERVO_CALL DervoGetRecordingParameters(DeviceHandle h, char *codecName, uint32_t *channels,
                                                          uint32_t *bitRate, uint16_t *modeWord);
/* Count: the free space in bytes (inBytes nonzero) or in full-rate stereo frames (inBytes 0), -1 on failure. */
DERVO_API int32_t DERVO_CALL DervoFileSpace(DeviceHandle h, int32_t inBytes);
/* Flag; writes discSpace and freeSpace (bytes) of *info, never its reserved words. */
DERVO_API uint32_t DERVO_CALL DervoGetDeviceInfo(DeviceHandle h, DeviceInfo *info);
/* Flag; fills *info for a track (from 1): codec, rate, size, duration, attribute; reserved stays as it was. */
DERVO_API uint32_t DERVO_CALL DervoGetMusicAttribution(DeviceHandle h, uint32_t track, MusicInfo *info);
/* Flag; a track's (from 1) length in milliseconds. */
DERVO_API uint32_t DERVO_CALL DervoGetMusicDuration(DeviceHandle h, uint32_t track, uint32_t *durationMs);
/* Zero or minus one; fills *info exactly as DervoGetMusicAttribution. */
DERVO_API int32_t DERVO_CALL DervoGetMusicInfo(DeviceHandle h, uint32_t track, MusicInfo *info);
/* Flag; the current track (from 1) and the position in it in milliseconds. */
DERVO_API uint32_t DERVO_CALL DervoGetPlayCounter(DeviceHandle h, uint32_t *track, uint32_t *positionMs);
/* Flag; the recorder's operating-mode status byte, as it sends it. */
DERVO_API uint32_t DERVO_CALL DervoGetDiscOperatingModeStatus(DeviceHandle h, uint8_t *status);
/* Bytes a file takes on the recorder ("VX1", "VX3" at 66/105/132 kbit/s, "PCM"; wraps, read unsigned), else -1. */
DERVO_API int32_t DERVO_CALL DervoCalcFileSizeOnDervo(uint32_t fileSize, uint32_t reserved1, const char *codecName,
                                                      uint32_t reserved2, uint32_t bitRate);

/* ---- Titles ----------------------------------------------------------- */
/* Titles are host Shift-JIS text. Each disc and track title exists in a
 * half-width form (halfWidth nonzero: single bytes only) and a full-width
 * form (halfWidth 0: double bytes only); the library converts from and to the
 * recorder's own code page. A title read fills a buffer of
 * DERVO_TITLE_BUFFER_SIZE bytes, written only when the whole text arrived. A
 * title written may be cut: 1792 bytes for the disc, 1785 bytes (half-width,
 * "LP:" included) or 1786 bytes (full-width) for a track. kanaMode 1 lets
 * half-width katakana into a half-width title; otherwise they become spaces.
 * A null pointer fails with DERVO_ERROR_NONE and sends nothing. A write that
 * fails midway leaves the title partly written. */

/* Flag. Reads the disc title. */
DERVO_API uint32_t DERVO_CALL DervoGetDiscName(DeviceHandle h, char *buffer, uint32_t halfWidth);
/* Flag. Replaces the disc title with `title`. */
DERVO_API uint32_t DERVO_CALL DervoSetDiscName(DeviceHandle h, const char *title, uint32_t halfWidth,
                                               uint32_t kanaMode);
/* Flag. Reads the title of `track` (from 1), without a leading "LP:". */
DERVO_API uint32_t DERVO_CALL DervoGetMusicTitle(DeviceHandle h, uint32_t track, char *buffer, uint32_t halfWidth);
/* Flag. Writes `title` in front of the track's title, replacing nothing;
 * trackMode 0x140, 0x150 or 0x1A0 puts "LP:" in front of a half-width one. */
DERVO_API uint32_t DERVO_CALL DervoWriteMusicTitle(DeviceHandle h, uint32_t track, const char *title,
                                                   uint32_t trackMode, uint32_t halfWidth, uint32_t kanaMode);
/* Flag. Replaces the track's title with `title`; a half-width title that
 * began with "LP:" keeps it. */
DERVO_API uint32_t DERVO_CALL DervoChangeMusicTitle(DeviceHandle h, uint32_t track, const char *title,
                                                    uint32_t halfWidth, uint32_t kanaMode);
/* Flag. Reads the character code of the disc title entry into *code; 0xFF
 * when the entry holds none. */
DERVO_API uint32_t DERVO_CALL DervoGetCharacterCode(DeviceHandle h, uint8_t *code, uint32_t halfWidth);
/* Flag. Writes the low byte of `code` as the disc title entry's character code. */
DERVO_API uint32_t DERVO_CALL DervoPutCharacterCode(DeviceHandle h, uint32_t code, uint32_t halfWidth);

/* ---- Deck control ----------------------------------------------------- */
/* Tracks count from 1. `control` nonzero carries a command out; zero only asks
 * whether the recorder would accept it. Byte-sized values send their low 8 bits. */

/* Flag. Finds track `track`. */
DERVO_API uint32_t DERVO_CALL DervoSearchAudioTrack(DeviceHandle h, uint32_t track);
/* Flag. Skips to track `track`, which goes out as given (not reduced by one). */
DERVO_API uint32_t DERVO_CALL DervoAMSByTrack(DeviceHandle h, uint32_t track);
/* Flag. Skips to `timeMs` (may be negative) within track `track`. */
DERVO_API uint32_t DERVO_CALL DervoAMSByTrackHMSF(DeviceHandle h, uint32_t track, int32_t timeMs);
/* Flag. Plays in `mode`. */
DERVO_API uint32_t DERVO_CALL DervoPlayAudio(DeviceHandle h, uint32_t mode);
/* 0 playing, -2 the search failed (nothing played), -1 the play failed. Finds and plays track `track`. */
DERVO_API int32_t DERVO_CALL DervoPlayNthAudioTrack(DeviceHandle h, uint32_t track);
/* Flag. Stops playing. */
DERVO_API uint32_t DERVO_CALL DervoStopPlay(DeviceHandle h);
/* Status code. Stops recording. */
DERVO_API uint32_t DERVO_CALL DervoStopRecord(DeviceHandle h);
/* Status code. Switches power on (`on` nonzero) or off. */
DERVO_API uint32_t DERVO_CALL DervoPower(DeviceHandle h, uint32_t on, uint32_t control);
/* Flag. Reads the power state and switches it: off when on, on for any other state. */
DERVO_API uint32_t DERVO_CALL DervoPowerToggle(DeviceHandle h);
/* Status code. Ejects the disc. */
DERVO_API uint32_t DERVO_CALL DervoEject(DeviceHandle h, uint32_t control);

/* ---- Recording and editing -------------------------------------------- */
/* As for deck control; no track number is refused, the recorder's answer decides. */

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
/* Status code. Starts recording a new track; its number goes to *newTrack (not null), on success only. */
DERVO_API uint32_t DERVO_CALL DervoRecordNewTrack(DeviceHandle h, uint32_t mode, uint32_t *newTrack, int32_t control);
/* Status code. Enters rehearsal mode with two positions, each a track and a time. */
DERVO_API uint32_t DERVO_CALL DervoEnterRehearsalModePart1(DeviceHandle h, uint32_t trackA, int32_t timeA,
                                                           uint32_t trackB, int32_t timeB, uint32_t mode,
                                                           int32_t control);
/* Status code. Enters rehearsal mode with four positions; `mode` goes out with bit 0x02 set. */
DERVO_API uint32_t DERVO_CALL DervoEnterRehearsalModePart2(DeviceHandle h, uint32_t trackA, int32_t timeA,
                                                           uint32_t trackB, int32_t timeB, uint32_t trackC,
                                                           int32_t timeC, uint32_t trackD, int32_t timeD,
                                                           uint32_t mode, int32_t control);
/* Status code. Configures the source plug with two byte values. */
DERVO_API uint32_t DERVO_CALL DervoConfigureSourcePlug(DeviceHandle h, uint32_t value1, uint32_t value2,
                                                       int32_t control);
/* Status code. Configures the destination plug for "VX3" (132000 or another bit/s) or, for any other
 * codecName (not null; case counts), full rate; mono when channels is 1; modeWord's low 16 bits. */
DERVO_API uint32_t DERVO_CALL DervoConfigureDestinationPlug(DeviceHandle h, const char *codecName, uint32_t channels,
                                                            int32_t bitRate, uint32_t modeWord, int32_t control);
/* Flag. Logs in exclusively (the unit command RESERVE) with `priority`. */
DERVO_API uint32_t DERVO_CALL DervoExclusiveLogIn(DeviceHandle h, uint32_t priority);

/* ---- Unit information ------------------------------------------------- */

/* Always 1; the identifier descriptor's text (DERVO_DEVICE_TEXT_SIZE bytes, zero-padded, empty if unreadable),
 * 16 and 1; skips nulls. */
DERVO_API uint32_t DERVO_CALL DervoGetAVDeviceInfo(DeviceHandle h, char *text, uint32_t *number1, uint32_t *number2);

#ifdef __cplusplus
}
#endif

#endif /* DERVO_API_H */
