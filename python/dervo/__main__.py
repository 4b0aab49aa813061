# SPDX-License-Identifier: MIT
"""python3 -m dervo [NAME]: the disc of recorder NAME (default: the first one listed), as `dervo info` prints it."""

from __future__ import annotations

import shutil
import sys
from typing import Optional

import dervo


def main(arguments: Optional[list[str]] = None) -> int:
    arguments = sys.argv[1:] if arguments is None else arguments
    if len(arguments) > 1 or (arguments and arguments[0] in ("-h", "--help")):
        print("usage: python3 -m dervo [NAME]   (NAME: usb:BUS:ADDR, sim: or sim:FILE)", file=sys.stderr)
        return 2
    columns = shutil.get_terminal_size().columns if sys.stdout.isatty() else 0
    try:
        with dervo.open(arguments[0] if arguments else None) as recorder:
            sys.stdout.write(recorder.listing(columns))
    except dervo.Error as e:
        print(f"python3 -m dervo: {e}", file=sys.stderr)
        return 2 if isinstance(e, dervo.InvalidArgument) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
