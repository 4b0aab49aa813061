#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The export driver reaches every export DervoAPI.h declares, and no other name.
set -euo pipefail
header=$1 seeds=$2
declared=$(grep -oE 'DERVO_API [a-z0-9_]+ DERVO_CALL [A-Za-z0-9_]+\(' "$header" | sed -E 's/.* ([A-Za-z0-9_]+)\($/\1/' | sort)
driven=$("$seeds" --list | sort)
if ! diff -u <(echo "$declared") <(echo "$driven"); then
  echo "FAIL: the export driver's table differs from DervoAPI.h (- declared, + driven)"
  exit 1
fi
echo "ok: the export driver reaches all $(echo "$driven" | wc -l) exports"
