/* SPDX-License-Identifier: MIT */
/*
 * DervoUSB: the USB transport under DervoAPI.
 *
 * Seven functions, imported by name by DervoAPI. Any library exporting the
 * same seven may stand in its place. Results are nonzero for success.
 *
 * Contract:
 *   HaluUsbSetTimeOut      four time-outs in milliseconds: AV/C send, AV/C
 *                          receive, status receive, Vcom. Called once, when
 *                          DervoAPI is loaded; its result is ignored.
 *   HaluUsbEnumerateDevices  rescans; the number of recorders found, each
 *                          name counted once.
 *   HaluUsbGetDeviceName   writes the name of recorder `index` (at most
 *                          DERVO_DEVICE_NAME_MAX bytes with its zero, no
 *                          control characters): every name counted can be
 *                          read whole.
 *   HaluUsbOpen            opens the named recorder, writes its handle
 *                          (never 0).
 *   HaluUsbClose           closes a handle.
 *   HaluUsbControlSend     one control transfer to the recorder: request
 *                          DERVO_REQUEST_AVC_COMMAND or DERVO_REQUEST_VCOM;
 *                          all bytes or 0.
 *   HaluUsbControlRecive   one control transfer from the recorder: request
 *                          DERVO_REQUEST_AVC_RESPONSE, DERVO_REQUEST_STATUS or
 *                          DERVO_REQUEST_VCOM; writes the count received,
 *                          never more than `length`.
 *
 * The buffers are the caller's and are used only during the call. Calls on
 * different handles, and Vcom calls on the same handle, may overlap.
 *
 * Names and text in this transport are UTF-8 on every platform: the names a
 * host passes ("sim:FILE"), the files named in the environment (DERVO_SIM,
 * DERVO_USB_TRACE) and the reasons it gives. On Windows it converts a name to
 * UTF-16 for the wide file functions, whatever the ANSI code page, so a file
 * in a folder named in Japanese opens in any locale; a name in another code
 * page (CP932 bytes) is refused as "not UTF-8". The system's words in a reason
 * are UTF-8 too, in Japanese in a Japanese locale.
 *
 * DervoAPI zeroes the `length` bytes it offers HaluUsbControlRecive before the
 * call: a transport that reports more bytes received than it wrote hands on
 * zeros for the rest, never what the buffer held before.
 *
 * Beyond the seven, this transport has functions of its own that DervoAPI
 * does not import. A program looks each up at run time by the name its
 * DERVO_USB_..._NAME macro gives (dlsym, GetProcAddress on DervoUSB.dll) and
 * does without it when another transport stands in:
 *   HaluUsbGetOpenError    why the calling thread's last HaluUsbOpen failed.
 *   HaluUsbGetChangeError  why the recorder could not keep the calling
 *                          thread's last change, when the transport knows.
 *   HaluUsbWaitForChange   waits for the next recorder to arrive or leave.
 */
#ifndef DERVO_USB_H
#define DERVO_USB_H

#include <stdint.h>

/* The calling convention of every function of both libraries. */
#if defined(_WIN32) && !defined(_WIN64)
#define DERVO_CALL __stdcall
#else
#define DERVO_CALL
#endif

/* Export macros, three states each: building the library, using it as a
 * shared library, or linking it statically (DERVO_STATIC). On Windows the
 * libraries are built from module-definition files, so building needs no
 * attribute there. DervoAPI calls the transport without the import attribute,
 * so that its objects link against DervoUSB.dll's import library and against a
 * transport linked in statically alike. */
#if defined(DERVO_STATIC)
#define DERVO_API
#define DERVO_USB_API
#elif defined(_WIN32)
#ifdef DERVO_BUILDING_API
#define DERVO_API
#else
#define DERVO_API __declspec(dllimport)
#endif
#if defined(DERVO_BUILDING_USB) || defined(DERVO_BUILDING_API)
#define DERVO_USB_API
#else
#define DERVO_USB_API __declspec(dllimport)
#endif
#else
#define DERVO_API     __attribute__((visibility("default")))
#define DERVO_USB_API __attribute__((visibility("default")))
#endif

/* The room a device name needs, terminating zero included. */
#define DERVO_DEVICE_NAME_MAX 256

/* The control request codes: the `request` of HaluUsbControlSend and
 * HaluUsbControlRecive. */
#define DERVO_REQUEST_AVC_COMMAND  0x80u /* send: one AV/C command frame */
#define DERVO_REQUEST_AVC_RESPONSE 0x81u /* receive: the AV/C answer that waits */
#define DERVO_REQUEST_STATUS       0x01u /* receive: the status record */
#define DERVO_REQUEST_VCOM         0xFFu /* send and receive: the Vcom channel */

/* The most bytes of one AV/C answer: a read with DERVO_REQUEST_AVC_RESPONSE
 * never asks for more, and a buffer for one answer has this room. */
#define DERVO_ANSWER_BUFFER_SIZE 512u

/* The status record, DERVO_STATUS_RECORD_SIZE bytes read with
 * DERVO_REQUEST_STATUS:
 *   byte 0    zero when nothing waits to be read
 *   byte 1    one of the status codes below
 *   bytes 2-3 the length of the answer that waits, low byte first */
#define DERVO_STATUS_RECORD_SIZE   4u
#define DERVO_STATUS_NOTHING_READY 0x00u /* no answer yet */
#define DERVO_STATUS_ANSWER_WAITS  0x81u /* an answer waits */
#define DERVO_STATUS_ACCEPTED      0xFFu /* accepted; ends a poll like an answer */

#ifdef __cplusplus
extern "C" {
#endif

/* An open recorder; never 0 when valid. */
typedef uint32_t DeviceHandle;

DERVO_USB_API uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t timeouts[4]);
DERVO_USB_API int32_t DERVO_CALL HaluUsbEnumerateDevices(void);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbGetDeviceName(uint32_t index, char *name);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbOpen(const char *deviceName, DeviceHandle *handle);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbClose(DeviceHandle handle);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbControlSend(DeviceHandle handle, uint32_t request, const uint8_t *buffer,
                                                     uint32_t length);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbControlRecive(DeviceHandle handle, uint32_t request, uint8_t *buffer,
                                                       uint32_t length, uint32_t *received);

/* Why the last HaluUsbOpen on the calling thread failed, in words for a
 * person (UTF-8, the system's words included, with the name as given, such
 * as "disc file /home/a/d.json: in use by another simulated recorder
 * (locked)"; a byte of the name that is no part of a UTF-8 character shows
 * as U+FFFD): written to `text`, cut to
 * at most size - 1 bytes at a character boundary, and zero-terminated.
 * Returns DERVO_USB_OPEN_FAILED, or DERVO_USB_OPEN_IN_USE when another
 * program holds the recorder (or its disc file), so that trying again later
 * may succeed; 0 and nothing written when that open succeeded, none failed
 * yet, or `text` is null or `size` 0. DervoOpen calls HaluUsbOpen on the
 * caller's thread, so the reason of a failed DervoOpen is found here. */
#define DERVO_USB_GET_OPEN_ERROR_NAME "HaluUsbGetOpenError"
#define DERVO_USB_OPEN_FAILED         1u
#define DERVO_USB_OPEN_IN_USE         2u
typedef uint32_t(DERVO_CALL *HaluUsbGetOpenErrorFunction)(char *text, uint32_t size);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbGetOpenError(char *text, uint32_t size);

/* Why the recorder could not keep the last change a command sent on the
 * calling thread made, when the transport knows more than the recorder's
 * answer (REJECTED) says: a simulated recorder whose disc file could not be
 * saved, such as "the disc file /home/a/d.json could not be saved: cannot
 * write /home/a/d.json.saving-Xy12Ab: No space left on device". Written to
 * `text` as HaluUsbGetOpenError writes its reason, and then forgotten; a
 * change kept later on the thread forgets it too. Returns 1 when there was a
 * reason, 0 and nothing written when there was none, or `text` is null or
 * `size` 0. */
#define DERVO_USB_GET_CHANGE_ERROR_NAME "HaluUsbGetChangeError"
typedef uint32_t(DERVO_CALL *HaluUsbGetChangeErrorFunction)(char *text, uint32_t size);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbGetChangeError(char *text, uint32_t size);

/* Waits up to `timeoutMs` milliseconds for the next change of the recorder
 * list: a recorder that arrived (plugged in, switched on; a simulated one
 * plugged in with `dervo sim plug`) or left. The transport follows the list
 * on a thread of its own from the first call on: through libusb's hotplug
 * events where the system has them, else by listing the recorders every
 * second (DERVO_USB_HOTPLUG=poll asks for that everywhere), and simulated
 * recorders always so. Changes are numbered in order; `*sequence` is the
 * number of the last one the caller has seen, 0 before the first call. Returns
 *   DERVO_USB_CHANGE_ARRIVED or DERVO_USB_CHANGE_LEFT  the next change: its
 *       number in `*sequence`, the recorder's name in `name` (written as
 *       HaluUsbGetOpenError writes its reason; DERVO_DEVICE_NAME_MAX bytes
 *       always hold it);
 *   DERVO_USB_CHANGE_MISSED  the caller does not know the list as it stands
 *       (its first call, or changes it had not read are forgotten: the
 *       transport keeps the latest 64): `*sequence` is set to the latest, and
 *       the caller enumerates now and reads the changes that follow;
 *   DERVO_USB_CHANGE_NONE  nothing changed within `timeoutMs`;
 *       0 as well when `sequence` is null.
 * So a program calls it once (it answers MISSED at once), enumerates, and
 * then waits; a change it sees in that enumeration may come once more as a
 * change. For a short while after a recorder arrived, HaluUsbOpen tries again
 * when the open fails for another reason than another program holding the
 * recorder: the system may not have made its device node the user's yet.
 * The transport's thread runs until the process ends: a program that has
 * waited keeps the transport loaded. */
#define DERVO_USB_WAIT_FOR_CHANGE_NAME "HaluUsbWaitForChange"
#define DERVO_USB_CHANGE_NONE          0u
#define DERVO_USB_CHANGE_ARRIVED       1u
#define DERVO_USB_CHANGE_LEFT          2u
#define DERVO_USB_CHANGE_MISSED        3u
typedef uint32_t(DERVO_CALL *HaluUsbWaitForChangeFunction)(uint32_t *sequence, uint32_t timeoutMs, char *name,
                                                           uint32_t size);
DERVO_USB_API uint32_t DERVO_CALL HaluUsbWaitForChange(uint32_t *sequence, uint32_t timeoutMs, char *name,
                                                       uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* DERVO_USB_H */
