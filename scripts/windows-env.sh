# SPDX-License-Identifier: MIT
# Sourced by the scripts that cross-build the Windows DLLs and run programs
# under Wine (test-windows.sh, build-packages.sh): one way to configure that
# build and one way to start Wine.

# configure_windows_build DIR [cmake arguments...]: the 32-bit cross-build with
# mingw-w64, its tests run through Wine; kept as it is when DIR is configured.
# LLVM's tools write the import libraries for Visual Studio, and build and link
# the test host that uses them as a Visual Studio user would.
configure_windows_build() {
  local dir=$1
  shift
  # locales: the Japanese locale the tests run Wine in; LLVM: the import
  # libraries for Visual Studio and the host built with them.
  scripts/install-deps.sh g++-mingw-w64-i686-posix wine wine32:i386 locales llvm-14 lld-14 clang-14
  cmake -S . -B "$dir" -G Ninja -DDERVO_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake "$@"
}

# start_wine PREFIX: a Wine prefix made afresh for this run and one persistent
# server for it, so that every program then starts in milliseconds; the
# server stops when the calling script exits.
start_wine() {
  export WINEPREFIX=$1
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true' EXIT
  # The server keeps whatever it inherits open: not the caller's output.
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wineboot -i </dev/null >/dev/null 2>&1
}
