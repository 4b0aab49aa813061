#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-format (the style of .clang-format) over every C and C++ file of the
# repository, then clang-tidy (the checks of .clang-tidy) and cppcheck over the
# library, the transport, the simulator, the tool and its core: every folder of
# those that exists.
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
# cppcheck reads every file of the database and fails on one that is missing:
# the sources the build writes (the page's files built into the tool) are
# made first when only configured, not built, as on a clean clone.
mapfile -t generated < <(sed -nE 's|^ *"file": *"([^"]+)".*|\1|p' "$build/compile_commands.json" |
  sort -u | while read -r f; do [ -e "$f" ] || echo "${f#"$(cd "$build" && pwd)"/}"; done)
if [ ${#generated[@]} -gt 0 ]; then cmake --build "$build" --target "${generated[@]}"; fi

# Every tracked C and C++ file, tests and benchmarks too, as clang-format would
# write it: a difference fails, and `clang-format -i FILE` mends it.
mapfile -t formatted < <(git ls-files '*.c' '*.cpp' '*.h')
echo "clang-format: ${#formatted[@]} files"
if ! printf '%s\n' "${formatted[@]}" | xargs -P "$jobs" -n 16 clang-format --dry-run --Werror 2>"$build/clang-format.log"; then
  grep -E ': (warning|error):' "$build/clang-format.log" | sed -E 's/:[0-9]+:[0-9]+: .*//' | sort -u | sed 's/^/  not formatted: /'
  echo "FAIL: clang-format (clang-format -i FILE writes it as the style says)"; exit 1
fi
echo "ok: clang-format clean"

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
