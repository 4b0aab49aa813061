#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the dynamic symbol tables of the two shipped libraries against the
# declarations of the public headers:
#   - libDervoAPI exports exactly the functions DervoAPI.h declares,
#   - it leaves the seven HaluUsb* functions undefined and needs libDervoUSB,
#   - libDervoUSB exports exactly the functions DervoUSB.h declares: the
#     seven, and its own additions, which programs look up at run time by the
#     names of the header's DERVO_USB_..._NAME macros and DervoAPI never imports,
#   - every export carries a symbol version of its library's own (DERVOAPI_*,
#     DERVOUSB_*), while libDervoAPI asks for the transport's functions
#     without one, so that any transport may stand in;
#   - libDervoApp (APP, when given) exports exactly what DervoApp.h declares,
#     each under a DERVOAPP_* version.
set -euo pipefail
include=$1 api=$2 usb=$3 app=${4:-}
fail=0

declared() { # header -> function names declared with the export macro
  grep -oE 'DERVO(_USB|_APP)?_API [a-z0-9_]+ \*?DERVO_CALL [A-Za-z0-9_]+\(' "$1" | sed -E 's/.* ([A-Za-z0-9_]+)\($/\1/' |
    sort -u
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

# Symbol versions: "Name@@NODE" for each export, a bare "Name" for each
# transport function libDervoAPI leaves undefined.
check_versions() { # what, library, node prefix
  local wrong
  wrong=$(nm -D --defined-only "$2" | awk '$2 ~ /^[TtWiV]$/ {print $3}' | grep -vE "^[A-Za-z0-9_]+@@?$3_[0-9]+\.[0-9]+\$" || true)
  if [ -n "$wrong" ]; then
    echo "FAIL: $1 without a $3_x.y version:"; echo "$wrong"; fail=1
  else
    echo "ok: $1 carry $3_x.y versions"
  fi
}
check_versions "libDervoAPI exports" "$api" DERVOAPI
check_versions "libDervoUSB exports" "$usb" DERVOUSB
if [ -n "$app" ]; then
  compare "libDervoApp exports" "$(declared "$include/DervoApp.h")" "$(exported "$app")"
  check_versions "libDervoApp exports" "$app" DERVOAPP
fi
versioned=$(nm -D --undefined-only "$api" | awk '{print $2}' | grep '^HaluUsb.*@' || true)
if [ -n "$versioned" ]; then
  echo "FAIL: libDervoAPI asks for versioned transport functions:"; echo "$versioned"; fail=1
else
  echo "ok: libDervoAPI asks for the transport functions without a version"
fi

if readelf -d "$api" | grep -q 'NEEDED.*\[libDervoUSB\.so'; then
  echo "ok: libDervoAPI needs libDervoUSB"
else
  echo "FAIL: libDervoAPI does not list libDervoUSB.so as needed"; fail=1
fi
exit $fail
