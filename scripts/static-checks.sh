#!/usr/bin/env bash
# clang-tidy (the checks of .clang-tidy) and cppcheck over the library, the
# transport, the simulator, the tool and its core: every folder of those that exists.
# Needs BUILD/compile_commands.json (make lint configures it). Fails on any
# finding.
# Usage: scripts/static-checks.sh BUILD
set -euo pipefail
build=${1:?build directory}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

folders=()
for f in src usb simulator app cli web; do [ -d "$f" ] && folders+=("$f"); done
# The files this build compiles (win32.cpp, say, is compiled for Windows only).
mapfile -t sources < <(sed -nE 's|^ *"file": *"([^"]+)".*|\1|p' "$build/compile_commands.json" |
  sed "s|^$root/||" | grep -E "^($(IFS='|'; echo "${folders[*]}"))/" | sort -u)
jobs=$(nproc)

echo "clang-tidy: ${#sources[@]} files in ${folders[*]}"
# Every finding is an error (.clang-tidy), so a file with one fails its run.
if ! printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >"$build/clang-tidy.log" 2>&1; then
  grep -E -A6 ': (warning|error):' "$build/clang-tidy.log" || cat "$build/clang-tidy.log"
  echo "FAIL: clang-tidy"; exit 1
fi
echo "ok: clang-tidy clean"

echo "cppcheck: ${folders[*]}"
filters=()
for f in "${folders[@]}"; do filters+=("--file-filter=$f/*"); done
cppcheck --project="$build/compile_commands.json" "${filters[@]}" -j "$jobs" --quiet --error-exitcode=1 \
  --enable=warning,performance,portability --std=c++20 --inline-suppr \
  --suppress=missingIncludeSystem --suppress=unmatchedSuppression
echo "ok: cppcheck clean"
