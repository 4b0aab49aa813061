#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes tests/captures/NAME.* from a session with the simulated recorder:
#   tests/captures/make_capture.sh BUILD NAME SIM-DEVICE ARG...
# records the transfers of `dervo --device SIM-DEVICE ARG...` through
# DERVO_USB_TRACE, turns them into NAME.pcap, and keeps the arguments and
# what dervo printed beside it.
set -euo pipefail
build=$1 name=$2 device=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
status=0
LC_ALL=C.UTF-8 DERVO_USB_TRACE="$trace" "$build/cli/dervo" --device "$device" "$@" \
  >"$here/$name.out" 2>"$here/$name.err" || status=$?
[ -s "$here/$name.err" ] || rm -f "$here/$name.err"
if [ "$status" -ne 0 ]; then echo "$status" >"$here/$name.exit"; else rm -f "$here/$name.exit"; fi
printf '%s\n' "$@" >"$here/$name.args"
"$build/tests/usb/dervo_trace_to_capture" "$trace" "$here/$name.pcap"
