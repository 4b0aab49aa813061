#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLLs with mingw-w64 and runs their tests,
# and the unit tests, under Wine, in a Wine prefix made for this run alone.
# Usage: scripts/test-windows.sh   (BUILD_WINDOWS, BUILD_NATIVE, JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_WINDOWS:-build-windows}
jobs=${JOBS:-$(nproc)}
native=${BUILD_NATIVE:-build}
case "$native" in /*) ;; *) native="$PWD/$native" ;; esac

scripts/install-deps.sh g++-mingw-w64-i686-posix wine wine32:i386

# The Linux half of the disc file check, from the native build (configured
# here the way the Makefile does when it is not yet).
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -G Ninja -DDERVO_WERROR=ON
fi
cmake --build "$native" -j "$jobs" --target dervo_disc_file_check

cmake -S . -B "$build" -G Ninja -DDERVO_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
  -DDERVO_NATIVE_DISC_FILE_CHECK="$native/tests/dervo_disc_file_check"
cmake --build "$build" -j "$jobs"

# One prefix and one persistent server for the whole run: every test program
# then starts in milliseconds, and no test pays for setting the prefix up.
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
wineserver -p
timeout 300 wineboot -i

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
