#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Zips a folder so that the archive's bytes depend on nothing but the names,
contents and executable bits of its files and on SOURCE_DATE_EPOCH: entries
in name order, each dated SOURCE_DATE_EPOCH (UTC), mode 0644 or 0755, and no
owner, access time or other extra field.

Usage: reproducible-zip.py FOLDER ARCHIVE
Entries are named FOLDER's last component/relative path (NAME/bin/x.dll).
"""
import os
import stat
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01, the first time a zip entry can carry


def fail(message):
    sys.exit(f"error: {message}")


def source_date():
    text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not text.isdigit():
        fail(f"SOURCE_DATE_EPOCH must be a count of seconds, not {text!r}")
    epoch = int(text)
    if epoch < ZIP_EPOCH:
        fail(f"SOURCE_DATE_EPOCH {epoch} is before 1980, which a zip entry cannot carry")
    return time.gmtime(epoch)[:6]


def files_of(folder):
    names = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                fail(f"{path} is not a regular file")
            names.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    if not names:
        fail(f"{folder} holds no file")
    return sorted(names)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    folder, archive = sys.argv[1], sys.argv[2]
    if not os.path.isdir(folder):
        fail(f"{folder} is not a folder")
    date = source_date()
    top = os.path.basename(os.path.normpath(folder))
    partial = archive + ".partial"
    with zipfile.ZipFile(partial, "w") as out:
        for name in files_of(folder):
            path = os.path.join(folder, name)
            entry = zipfile.ZipInfo(f"{top}/{name}", date_time=date)
            entry.create_system = 3  # Unix, so that the mode below is read
            mode = 0o755 if os.stat(path).st_mode & 0o111 else 0o644
            entry.external_attr = (stat.S_IFREG | mode) << 16
            with open(path, "rb") as source:
                out.writestr(entry, source.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(partial, archive)


if __name__ == "__main__":
    main()
