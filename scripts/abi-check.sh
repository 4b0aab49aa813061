#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ABI gate: what host programs bind to, against the baseline committed in
# abi/. Fails on any difference the change does not declare by updating the
# baseline (scripts/abi-check.sh --update, then commit abi/ with a CHANGELOG
# entry):
#   - libDervoAPI.so, libDervoUSB.so and libDervoApp.so (the tool's rules for
#     other programs), from a debug build: every exported
#     function with its symbol version, its arguments and result, the records
#     they reach (DeviceInfo, MusicInfo) byte by byte, the soname and the
#     needed libraries, as abidw (abigail-tools) reads them from the debug
#     information and the public headers, compared with abidiff;
#   - DervoAPI.dll and DervoUSB.dll, cross-built: their export tables, in which
#     "_Name@N" carries the calling convention and the argument bytes;
#   - the symbol versions: no function new since the baseline in a version node
#     the baseline has and a release shipped, the maps' nodes no newer than the
#     project version, and the symbols files' minimum versions no older than
#     the release of each node (scripts/symbol-versions.py). --update refuses
#     a baseline that breaks them too.
# Usage: scripts/abi-check.sh [--update]
# BUILD_ABI (build-abi) is the debug build; BUILD_WINDOWS (build-windows) is
# used for the DLLs when it is configured, else BUILD_ABI-windows is made.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/windows-env.sh
update=0
case "${1:-}" in
  --update) update=1 ;;
  "") ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac
build=${BUILD_ABI:-build-abi}
windows=${BUILD_WINDOWS:-build-windows}
jobs=${JOBS:-$(nproc)}
read -r -a cmake_flags <<<"${CMAKE_FLAGS:-}"
baseline=abi

scripts/install-deps.sh abigail-tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDERVO_WERROR=ON -DDERVO_BUILD_TESTS=OFF \
  "${cmake_flags[@]}" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target DervoAPI DervoUSB DervoApp

if [ ! -f "$windows/CMakeCache.txt" ]; then
  windows=$build-windows
  configure_windows_build "$windows" -DDERVO_BUILD_TESTS=OFF "${cmake_flags[@]}" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$windows" -j "$jobs" --target DervoAPI DervoUSB

# Only the exported functions and the types the public headers declare count;
# nothing that depends on where the tree was built (paths, source lines) goes
# into a dump.
dump_library() { # shared library, output
  abidw --headers-dir include --headers-dir "$build/include" --exported-interfaces-only --drop-private-types \
    --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash "$1" |
    sed "s|path='$PWD/|path='|" >"$2"
}
# The names of a DLL's export table, one a line, sorted.
dump_exports() { # DLL, output
  i686-w64-mingw32-objdump -p "$1" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}' |
    LC_ALL=C sort >"$2"
  [ -s "$2" ] || { echo "FAIL: no export table read from $1"; exit 1; }
}

dump_library "$build/src/libDervoAPI.so" "$work/libDervoAPI.so.abi"
dump_library "$build/usb/libDervoUSB.so" "$work/libDervoUSB.so.abi"
dump_library "$build/app/libDervoApp.so" "$work/libDervoApp.so.abi"
dump_exports "$windows/bin/DervoAPI.dll" "$work/DervoAPI.dll.exports"
dump_exports "$windows/bin/DervoUSB.dll" "$work/DervoUSB.dll.exports"
files=(libDervoAPI.so.abi libDervoUSB.so.abi libDervoApp.so.abi DervoAPI.dll.exports DervoUSB.dll.exports)

# A released node is closed, whether or not the baseline is being rewritten.
versions=0
scripts/symbol-versions.py check . || versions=1
for f in libDervoAPI.so.abi libDervoUSB.so.abi; do
  if [ -f "$baseline/$f" ]; then scripts/symbol-versions.py frozen "$baseline/$f" "$work/$f" . || versions=1; fi
done

if [ $update -eq 1 ]; then
  if [ $versions -ne 0 ]; then
    echo "FAIL: the baseline is not rewritten while the symbol versions break the rules above"; exit 1
  fi
  mkdir -p "$baseline"
  for f in "${files[@]}"; do cp "$work/$f" "$baseline/$f"; done
  echo "baseline written to $baseline/: commit it with a CHANGELOG entry that says what changed"
  git status --short -- "$baseline"
  exit 0
fi

fail=$versions
for f in "${files[@]}"; do
  if [ ! -f "$baseline/$f" ]; then
    echo "FAIL: no baseline $baseline/$f (scripts/abi-check.sh --update writes it)"; fail=1
  elif [[ $f == *.abi ]]; then
    # abidiff: 0 no change; any other status is a change (or an error).
    if abidiff --no-show-locs "$baseline/$f" "$work/$f" >"$work/$f.diff" 2>&1; then
      echo "ok: ${f%.abi} as in the baseline"
    else
      echo "FAIL: ${f%.abi} differs from $baseline/$f:"; cat "$work/$f.diff"; fail=1
    fi
  elif diff -u "$baseline/$f" "$work/$f" >"$work/$f.diff"; then
    echo "ok: ${f%.exports} exports as in the baseline ($(wc -l <"$work/$f") names)"
  else
    echo "FAIL: ${f%.exports} exports differ from $baseline/$f (- baseline, + built):"; cat "$work/$f.diff"; fail=1
  fi
done
if [ $fail -ne 0 ]; then
  echo "An intended change of the ABI is declared by updating the baseline: scripts/abi-check.sh --update"
  echo "(make abi-update), committed with the CHANGELOG entry that says what changed and why."
fi
exit $fail
