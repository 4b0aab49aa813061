#!/usr/bin/env bash
# The installed package as a host developer meets it: `cmake --install` of the
# build into a fresh prefix, then the same small C program built through
# pkg-config and through find_package(DervoAPI), and run against a simulated
# recorder named in DERVO_SIM; the installed dervo and its man page too.
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(dirname "$(find "$prefix" -name 'libDervoAPI.so' | head -n 1)")
export DERVO_SIM="sim:$work/disc.json"
expected="sim:$work/disc.json has 12 tracks, disc title \"Summer Drive Mix\""
fail=0
check() { # what, command...
  local what=$1; shift
  local out
  if ! out=$("$@" 2>&1); then
    echo "FAIL: $what: $out"; fail=1
  elif [ "$out" != "$expected" ]; then
    echo "FAIL: $what printed: $out"; fail=1
  else
    echo "ok: $what"
  fi
}

# pkg-config, with the .pc file found where it was installed.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -Wall -Werror -o "$work/consumer-pc" "$source/consumer.c" $(pkg-config --cflags --libs DervoAPI)
check "built through pkg-config" env LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"

# find_package(DervoAPI), with the package found through the prefix.
cmake -S "$source" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
check "built through find_package" "$work/cmake-build/consumer"

# The installed tool finds the installed libraries on its own.
DERVO_SIM="sim:$work/disc.json" "$prefix/bin/dervo" title >"$work/title.txt"
if [ "$(cat "$work/title.txt")" = "Summer Drive Mix" ]; then echo "ok: installed dervo"; else echo "FAIL: installed dervo"; fail=1; fi
if [ -f "$prefix/share/man/man1/dervo.1" ]; then echo "ok: man page"; else echo "FAIL: no man page"; fail=1; fi
exit $fail
