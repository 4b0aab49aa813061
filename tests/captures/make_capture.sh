#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes tests/captures/NAME.* from a session with a recorder:
#   tests/captures/make_capture.sh BUILD NAME DEVICE ARG...
# runs `dervo --device DEVICE --record NAME.pcap ARG...`, the way a person
# records their own recorder, and keeps the arguments and what dervo printed
# beside the capture.
set -euo pipefail
build=$1 name=$2 device=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$here/$name.pcap"
status=0
LC_ALL=C.UTF-8 "$build/cli/dervo" --device "$device" --record "$here/$name.pcap" "$@" \
  >"$here/$name.out" 2>"$here/$name.err" || status=$?
[ -s "$here/$name.err" ] || rm -f "$here/$name.err"
if [ "$status" -ne 0 ]; then echo "$status" >"$here/$name.exit"; else rm -f "$here/$name.exit"; fi
printf '%s\n' "$@" >"$here/$name.args"
