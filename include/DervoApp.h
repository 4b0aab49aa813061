/* SPDX-License-Identifier: MIT */
/*
 * DervoApp: the rules of the dervo tool, for other programs (the Python
 * package `dervo` is one): the disc as one document, a title set as
 * `dervo rename` and `dervo title` set it (the width chosen, the title
 * refused before anything is sent when the recorder cannot hold it, read back
 * after), and the title import of `dervo titles import`, planned and applied.
 *
 * Every function works on a recorder the caller opened with DervoOpen
 * (DervoAPI.h) and named `deviceName` (the name it was opened by; messages
 * quote it, and a simulated recorder's disc file is found through it). The
 * library uses the handle and never closes it.
 *
 * Results: every function but DervoAppFree returns a JSON document, UTF-8 and
 * zero-terminated, which the caller gives back to DervoAppFree. Success is the
 * document `dervo --json` prints for the same command; a failure is the error
 * document of `dervo --json`:
 *   {"schemaVersion": 2, "error": {"code": 536870913 | null, "name": "rejected",
 *    "message": "...", "exitStatus": 1}}
 * where code and name are DervoAPI.h's when an export of the library failed,
 * else null and "usage" (the arguments ask for something impossible; nothing
 * was sent) or "failure". Null only when no memory was left for a document.
 *
 * Text: titles, sources and documents are UTF-8; the library converts from and
 * to the recorder's code page.
 *
 * Threads: any thread. Each call makes several DervoAPI exports in a row, each
 * serialised by DervoAPI's lock but not the row: the caller keeps other work on
 * the same recorder out while one runs.
 */
#ifndef DERVO_APP_H
#define DERVO_APP_H

#include <stdint.h>

#include "DervoUSB.h"

#if defined(DERVO_STATIC)
#define DERVO_APP_API
#else
#define DERVO_APP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The disc: `dervo --json info`'s document. */
DERVO_APP_API char *DERVO_CALL DervoAppReadDisc(DeviceHandle h, const char *deviceName);

/* The disc as `dervo info` lists it, as {"schemaVersion": 2, "listing": "..."}:
 * for a terminal of `columns` columns (the titles cut to fit, a bar of the
 * disc's use below), or with `columns` 0 as into a pipe (nothing cut);
 * `ambiguousWide` nonzero gives characters of ambiguous width two columns. */
DERVO_APP_API char *DERVO_CALL DervoAppDiscListing(DeviceHandle h, const char *deviceName, uint32_t columns,
                                                   uint32_t ambiguousWide);

/* Sets the disc title (`track` 0) or the title of `track` (from 1) to `title`,
 * as `dervo title` and `dervo rename` do: `width` "auto" (the width the text
 * decides, as the tool without --half or --full), "half", "full" or "both";
 * `kana` nonzero lets half-width katakana into a half-width title (--kana).
 * The document of `dervo --json rename`: {"width", "title", "other"} (with
 * "fullWidthTitle" for "both"); a title the recorder cannot hold as given is
 * refused ("usage") before anything is sent. */
DERVO_APP_API char *DERVO_CALL DervoAppSetTitle(DeviceHandle h, const char *deviceName, uint32_t track,
                                                const char *title, const char *width, uint32_t kana);

/* The title import of `dervo titles import`, from a request document:
 *   {"source": "FILE or folder" | null, "text": "the source's content" | null,
 *    "format": "text" | "csv" | "tsv" | "json" | "cue" | "tags" | null,
 *    "width": "auto" | "half" | "full" | "both", "template": "{performer} - {title}" | "",
 *    "partial": false, "apply": false, "plan": null | the plan of an earlier answer}
 * One of source and text; format null takes the one the source's extension
 * names (text for a text). Answers {"schemaVersion", "format", "plan",
 * "outcome"}: the plan as `dervo --json titles import` gives it, its problems
 * included, and with "apply" the outcome of the writes (null when nothing
 * changes). With "apply", nothing is written when the plan has problems
 * ("usage"), when the disc is write-protected, or, with "plan", when the plan
 * made now is not that plan (the disc's titles changed since): the error
 * document then carries the plan made now as "plan". */
DERVO_APP_API char *DERVO_CALL DervoAppImportTitles(DeviceHandle h, const char *deviceName, const char *request);

/* Frees a document of the functions above; null is let through. */
DERVO_APP_API void DERVO_CALL DervoAppFree(char *document);

#ifdef __cplusplus
}
#endif

#endif /* DERVO_APP_H */
