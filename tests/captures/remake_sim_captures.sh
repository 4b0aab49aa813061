#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes every capture of the simulated recorder in this folder anew:
#   tests/captures/remake_sim_captures.sh BUILD
# Each starts from the demo disc, in a disc file of its own where the
# recorder has to be set up first (a write-protected disc, INTERIM answers).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make=("$here/make_capture.sh" "$build")

# A disc file of the demo disc with one change made by python: NAME EXPR.
disc() {
  "$build/cli/dervo" --sim="$work/$1.json" info >/dev/null
  /usr/bin/python3 - "$work/$1.json" "$2" <<'PY'
import json, os, sys
path, change = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    doc = json.load(f)
exec(change, {"doc": doc})
with open(path + ".new", "w", encoding="utf-8") as f:
    json.dump(doc, f, ensure_ascii=False, indent=2)
os.replace(path + ".new", path)
PY
}

"${make[@]}" info sim: info
# An edit goes to a disc file, where it is kept (the in-memory demo disc
# would add a note that it is forgotten, which a replay has no cause to say).
"${make[@]}" rename-kana "sim:$work/rename.json" rename 3 ナイト
"${make[@]}" divide "sim:$work/divide.json" divide 2 1:00
disc protected 'doc["disc"]["writeProtected"] = True'
"${make[@]}" protected-rename "sim:$work/protected.json" rename 2 "Coast Road"
disc interim 'doc.setdefault("knobs", {})["interimAnswers"] = 1'
"${make[@]}" interim-info "sim:$work/interim.json" info

# A command the capture does not hold: the capture of info, asked to rename.
cp "$here/info.pcap" "$here/divergence.pcap"
printf '%s\n' rename 1 X >"$here/divergence.args"
: >"$here/divergence.out"
LC_ALL=C.UTF-8 "$build/cli/dervo" --device "replay:$here/divergence.pcap" rename 1 X \
  2>"$here/divergence.err" || echo $? >"$here/divergence.exit"
