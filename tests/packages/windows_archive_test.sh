#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows archive of make package, as a host developer unpacks it: the
# DLLs' tables, import libraries and .def files against the headers it holds,
# the mingw-w64 consumer and the Visual Studio host built against its headers
# and import libraries, and the Wine tests of the DLLs
# (dervo_dll_tests.exe of the Windows build) run beside the archive's own
# DLLs, so that every DLL they load comes from the archive.
# Usage: windows_archive_test.sh ARCHIVE WINDOWS_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
archive=$(realpath "$1") windows=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source/scripts/windows-env.sh"

(cd "$work" && cmake -E tar xf "$archive")
dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
for f in README.txt CHANGELOG.md LICENSE; do
  [ -f "$dir/$f" ] || { echo "FAIL: no $f in the archive"; exit 1; }
done

start_wine "$work/wine-prefix"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# LLVM's tools as the Windows build found them.
tool() {
  local path
  path=$(sed -n "s/^$1:FILEPATH=//p" "$windows/CMakeCache.txt")
  [ -x "$path" ] || { echo "FAIL: no $1 in $windows/CMakeCache.txt" >&2; exit 1; }
  echo "$path"
}
readobj=$(tool DERVO_LLVM_READOBJ) msvc_cc=$(tool DERVO_MSVC_CC) lld_link=$(tool DERVO_LLD_LINK)
dlltool=$(tool DERVO_LLVM_DLLTOOL)

cmake -DOBJDUMP=i686-w64-mingw32-objdump -DINCLUDE="$dir/include" -DAPI="$dir/bin/DervoAPI.dll" \
  -DUSB="$dir/bin/DervoUSB.dll" -DREADOBJ="$readobj" -DAPI_LIB="$dir/lib/DervoAPI.lib" \
  -DUSB_LIB="$dir/lib/DervoUSB.lib" -DAPI_DEF="$dir/lib/DervoAPI.def" -DUSB_DEF="$dir/lib/DervoUSB.def" \
  -P "$source/tests/abi/check_windows_dlls.cmake"
cmake -DPREFIX="$dir" -DINSTALLED=ON -DCC=i686-w64-mingw32-gcc-posix -DEMULATOR=wine \
  -DCONSUMER="$source/tests/windows/import_consumer.c" -DMSVC_CC="$msvc_cc" -DLLD_LINK="$lld_link" \
  -DLLVM_DLLTOOL="$dlltool" -DMSVC_HOST="$source/tests/windows/visual_studio_host.c" \
  -DMSVC_KERNEL32="$source/tests/windows/visual_studio_host_kernel32.def" \
  -P "$source/tests/windows/check_installed_consumer.cmake"
echo "ok: the mingw-w64 consumer and the Visual Studio host built against the archive run"

# The DLL tests load DervoAPI.dll from their own folder, and from recording\
# a copy of it beside the recording stand-in for DervoUSB.dll.
cp "$windows/bin/dervo_dll_tests.exe" "$dir/bin/"
mkdir -p "$dir/bin/recording"
cp "$windows/bin/recording/DervoUSB.dll" "$dir/bin/recording/"
cp "$dir/bin/DervoAPI.dll" "$dir/bin/recording/"
# Each test in a process of its own, as CTest runs them in the Windows build:
# a DLL one test loaded stays loaded under its name, and the loader would hand
# it to the next test's DervoAPI.dll in place of that test's own DervoUSB.dll.
mapfile -t tests < <(cd "$dir/bin" && wine dervo_dll_tests.exe --gtest_list_tests | tr -d '\r' |
  awk '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print suite $1 }')
[ ${#tests[@]} -gt 0 ] || { echo "FAIL: no DLL tests listed"; exit 1; }
failed=()
for t in "${tests[@]}"; do
  (cd "$dir/bin" && wine dervo_dll_tests.exe --gtest_brief=1 --gtest_filter="$t") >"$work/test.log" 2>&1 ||
    { cat "$work/test.log"; failed+=("$t"); }
done
[ ${#failed[@]} -eq 0 ] || { echo "FAIL: the DLL tests on the archive's DLLs: ${failed[*]}"; exit 1; }
echo "ok: the ${#tests[@]} DLL tests pass on the archive's DLLs"
