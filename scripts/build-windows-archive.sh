#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows archive dervo-VERSION-win32.zip of a cross-build: the DLLs
# (stripped), the headers, the import libraries for mingw-w64
# (libDervoAPI.dll.a, libDervoUSB.dll.a) and for Visual Studio (DervoAPI.lib,
# DervoUSB.lib) with the DLLs' .def files, README.txt and CHANGELOG.md.
# Its bytes depend on the commit alone: the DLLs carry no link time, and each
# entry of the zip is dated SOURCE_DATE_EPOCH (when unset, the last commit's
# time), in name order. VERSION is the one the build was configured with.
# Usage: scripts/build-windows-archive.sh BUILD_WINDOWS OUT_DIR   (JOBS and
# CMAKE_FLAGS may be set; BUILD_WINDOWS is configured when it is not yet).
# Prints the archive's path; the build's output goes to BUILD_WINDOWS/archive-build.log.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_WINDOWS OUT_DIR" >&2; exit 2; }
cd "$(dirname "$0")/.."
. scripts/windows-env.sh
windows=$1 out=$2
jobs=${JOBS:-$(nproc)}
read -r -a cmake_flags <<<"${CMAKE_FLAGS:-}"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "error: SOURCE_DATE_EPOCH is not set and $PWD is not a git work tree to take it from" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

if [ ! -f "$windows/CMakeCache.txt" ]; then
  configure_windows_build "$windows" "${cmake_flags[@]}" >&2
fi
log=$windows/archive-build.log
cmake --build "$windows" -j "$jobs" >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "FAIL: the cross-build (log: $log)" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows/CMakeCache.txt")
[ -n "$version" ] || { echo "error: no project version in $windows/CMakeCache.txt" >&2; exit 1; }

name=dervo-$version-win32
mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# Stripped: a host developer needs no debugging information in the DLLs.
# strip writes SOURCE_DATE_EPOCH into a DLL's header as its link time: 0
# keeps the none the linker wrote.
SOURCE_DATE_EPOCH=0 cmake --install "$windows" --prefix "$stage/$name" --strip >/dev/null
cp packaging/windows/README.txt CHANGELOG.md LICENSE "$stage/$name/"
scripts/reproducible-zip.py "$stage/$name" "$out/$name.zip"
echo "$(cd "$out" && pwd)/$name.zip"
