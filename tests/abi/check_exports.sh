#!/usr/bin/env bash
# Checks the dynamic symbol tables of the two shipped libraries against the
# declarations of the public headers:
#   - libDervoAPI exports exactly the functions DervoAPI.h declares,
#   - it leaves the seven HaluUsb* functions undefined and needs libDervoUSB,
#   - libDervoUSB exports exactly the functions DervoUSB.h declares: the
#     seven, and its own additions, which programs look up at run time by the
#     names of the header's DERVO_USB_..._NAME macros and DervoAPI never imports.
set -euo pipefail
include=$1 api=$2 usb=$3
fail=0

declared() { # header -> function names declared with the export macro
  grep -oE 'DERVO(_USB)?_API [a-z0-9_]+ DERVO_CALL [A-Za-z0-9_]+\(' "$1" | sed -E 's/.* ([A-Za-z0-9_]+)\($/\1/' | sort -u
}
additions() { grep -oE '^#define DERVO_USB_[A-Z_]+_NAME "[A-Za-z0-9_]+"' "$1" | sed -E 's/.*"(.*)"$/\1/' | sort -u; }
imported() { comm -23 <(declared "$1") <(additions "$1"); }
exported() { nm -D --defined-only "$1" | awk '$2 ~ /^[TtWiV]$/ {print $3}' | sed 's/@.*//' | sort -u; }

compare() { # what, expected list, actual list
  if ! diff -u <(echo "$2") <(echo "$3") >/tmp/abi_diff.$$; then
    echo "FAIL: $1 differ (- declared, + exported):"; cat /tmp/abi_diff.$$; fail=1
  else
    echo "ok: $1 ($(echo "$2" | wc -l) functions)"
  fi
  rm -f /tmp/abi_diff.$$
}

compare "libDervoAPI exports" "$(declared "$include/DervoAPI.h")" "$(exported "$api")"
compare "libDervoUSB exports" "$(declared "$include/DervoUSB.h")" "$(exported "$usb")"

undefined=$(nm -D --undefined-only "$api" | awk '{print $2}' | sed 's/@.*//' | grep '^HaluUsb' | sort -u)
compare "libDervoAPI's undefined transport functions" "$(imported "$include/DervoUSB.h")" "$undefined"

if readelf -d "$api" | grep -q 'NEEDED.*\[libDervoUSB\.so'; then
  echo "ok: libDervoAPI needs libDervoUSB"
else
  echo "FAIL: libDervoAPI does not list libDervoUSB.so as needed"; fail=1
fi
exit $fail
