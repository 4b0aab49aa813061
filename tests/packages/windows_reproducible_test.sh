#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows archive of make package is the same, byte for byte, when made
# again from the same commit in another folder: the DLLs cross-built afresh in
# BUILD_AGAIN (without the tests) and packed by the same script, then compared
# with ARCHIVE, made from BUILD_WINDOWS; a difference names the entries that
# differ. The two builds' DLLs are the same as linked too, debugging
# information included, and carry no link time. BUILD_AGAIN is removed when
# every check holds.
# Usage: windows_reproducible_test.sh ARCHIVE BUILD_WINDOWS BUILD_AGAIN   (JOBS
# and CMAKE_FLAGS as for make package)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: $0 ARCHIVE BUILD_WINDOWS BUILD_AGAIN" >&2; exit 2; }
archive=$(realpath "$1") first=$(realpath "$2")
again=$(realpath -m "$3")
read -r -a cmake_flags <<<"${CMAKE_FLAGS:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$again"
(cd "$source" && . scripts/windows-env.sh &&
  configure_windows_build "$again" -DDERVO_BUILD_TESTS=OFF "${cmake_flags[@]}") >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "FAIL: configuring $again"; exit 1; }
second=$("$source/scripts/build-windows-archive.sh" "$again" "$work/again")

# Each entry of a zip: name, date, mode, size and CRC.
entries() {
  /usr/bin/python3 -c 'import sys, zipfile
for e in zipfile.ZipFile(sys.argv[1]).infolist():
    print(e.filename, "%04d-%02d-%02d %02d:%02d:%02d" % e.date_time, oct(e.external_attr >> 16), e.file_size, hex(e.CRC))' "$1"
}
mkdir "$work/first" "$work/second"
(cd "$work/first" && cmake -E tar xf "$archive") && (cd "$work/second" && cmake -E tar xf "$second")
if ! cmp -s "$archive" "$second"; then
  echo "FAIL: $archive and the archive built again in $again differ; their entries (<) first, (>) again:"
  diff <(entries "$archive") <(entries "$second") || true
  for dll in "$work"/first/*/bin/*.dll; do
    other=$work/second/${dll#"$work"/first/}
    cmp -s "$dll" "$other" ||
      diff <(i686-w64-mingw32-objdump -p "$dll") <(i686-w64-mingw32-objdump -p "$other") | head -n 20
  done
  exit 1
fi
echo "ok: the archive built again in another folder is the same, byte for byte ($(stat -c %s "$archive") bytes)"

for dll in DervoAPI.dll DervoUSB.dll; do
  cmp "$first/bin/$dll" "$again/bin/$dll" ||
    { echo "FAIL: $dll as linked in $first and in $again differ"; exit 1; }
done
echo "ok: both builds linked the same DLLs, debugging information included"

for dll in "$work"/first/*/bin/*.dll; do
  stamp=$(i686-w64-mingw32-objdump -p "$dll" | awk -F '\t+' '$1 == "Time/Date" { print $2 }')
  [ "$stamp" = "Thu Jan  1 00:00:00 1970" ] || { echo "FAIL: $(basename "$dll") carries a link time: $stamp"; exit 1; }
done
echo "ok: neither DLL carries a link time"
# Kept only when a check failed, to be looked into.
rm -rf "$again"
