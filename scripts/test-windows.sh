#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the 32-bit Windows DLLs with mingw-w64 and runs their tests,
# and the unit tests, under Wine, in a Wine prefix made for this run alone.
# Usage: scripts/test-windows.sh   (BUILD_WINDOWS, BUILD_NATIVE, JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/windows-env.sh
build=${BUILD_WINDOWS:-build-windows}
jobs=${JOBS:-$(nproc)}
native=${BUILD_NATIVE:-build}
case "$native" in /*) ;; *) native="$PWD/$native" ;; esac

# The Linux half of the disc file check, from the native build (configured
# here the way the Makefile does when it is not yet).
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -G Ninja -DDERVO_WERROR=ON
fi
cmake --build "$native" -j "$jobs" --target dervo_disc_file_check

configure_windows_build "$build" -DDERVO_NATIVE_DISC_FILE_CHECK="$native/tests/dervo_disc_file_check"
cmake --build "$build" -j "$jobs"

start_wine "$PWD/$build/wine-prefix"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
