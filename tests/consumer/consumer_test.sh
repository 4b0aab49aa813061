#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a host developer meets once the library is installed: the README's C
# program (its "recorder.c", taken from README.md itself) built through
# pkg-config and through find_package(DervoAPI), and run against a simulated
# recorder named in DERVO_SIM; the README's Python example with the installed
# Python package; the installed dervo, its man page, and the one version
# everywhere (pkg-config, the CMake package, the header macro, dervo, the
# Python package).
# Installed either by `cmake --install` of a build into a fresh prefix, or
# already, under ROOT/usr (the Debian packages unpacked by debian_test.sh):
#   consumer_test.sh SOURCE_DIR VERSION --build BUILD_DIR
#   consumer_test.sh SOURCE_DIR VERSION --root ROOT
set -euo pipefail
source=$1 version=$2 mode=$3 where=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$mode" in
  --build)
    prefix=$work/prefix
    cmake --install "$where" --prefix "$prefix" >"$work/install.log"
    # Installed in a prefix of its own, the tool and the libraries find each
    # other through their run paths.
    run=()
    ;;
  --root)
    prefix=$where/usr
    # Installed by the packages, the libraries sit in the system's library
    # folder, which a program under ROOT finds through LD_LIBRARY_PATH.
    run=(env LD_LIBRARY_PATH="$(dirname "$(find "$prefix" -name 'libDervoAPI.so.*' | head -n 1)")")
    ;;
  *) echo "usage: $0 SOURCE_DIR VERSION --build BUILD_DIR | --root ROOT" >&2; exit 2 ;;
esac
libdir=$(dirname "$(find "$prefix" -name 'libDervoAPI.so' | head -n 1)")

fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
same() { # what, expected, actual
  if [ "$2" = "$3" ]; then ok "$1"; else bad "$1: \"$3\", not \"$2\""; fi
}

# The program exactly as the README shows it.
awk '/`recorder.c`/ {found = 1} found && /^```c$/ {on = 1; next} on && /^```$/ {exit} on {print}' \
  "$source/README.md" >"$work/recorder.c"
[ -s "$work/recorder.c" ] || { echo "FAIL: no recorder.c in $source/README.md"; exit 1; }

export DERVO_SIM="sim:$work/disc.json"
expected="sim:$work/disc.json has 12 tracks, disc title \"Summer Drive Mix\""
check() { # what, command...
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1); then bad "$what: $out"; else same "$what" "$expected" "$out"; fi
}

# pkg-config, with the .pc file found where it was installed. Its flags name
# the folders themselves: the prefix it was installed under (the packages'
# /usr, whose folders the compiler searches anyway, reached through the
# scratch root as a system root).
export PKG_CONFIG_PATH=$libdir/pkgconfig
case "$mode" in
  --build)
    same "pkg-config's prefix" "$prefix" "$(pkg-config --variable=prefix DervoAPI)"
    same "pkg-config's flags" "-I$prefix/include -L$libdir -lDervoAPI -lDervoUSB" \
      "$(pkg-config --cflags --libs DervoAPI | sed 's/ *$//')"
    ;;
  --root)
    same "pkg-config's prefix" /usr "$(pkg-config --variable=prefix DervoAPI)"
    same "pkg-config's flags" "-lDervoAPI -lDervoUSB" "$(pkg-config --cflags --libs DervoAPI | sed 's/ *$//')"
    export PKG_CONFIG_SYSROOT_DIR=$where
    same "pkg-config's flags in the root" "-I$prefix/include -L$libdir -lDervoAPI -lDervoUSB" \
      "$(pkg-config --cflags --libs DervoAPI | sed 's/ *$//')"
    ;;
esac
cc -Wall -Werror -o "$work/recorder-pc" "$work/recorder.c" $(pkg-config --cflags --libs DervoAPI)
check "built through pkg-config" env LD_LIBRARY_PATH="$libdir" "$work/recorder-pc"
same "pkg-config's version" "$version" "$(pkg-config --modversion DervoAPI)"
macro=$(cc -E -dM $(pkg-config --cflags DervoAPI) -x c - <<<'#include <DervoAPI.h>' |
  sed -n 's/^#define DERVO_VERSION_STRING "\(.*\)"$/\1/p')
same "the header's DERVO_VERSION_STRING" "$version" "$macro"

# find_package(DervoAPI VERSION), with the package found through the prefix.
mkdir -p "$work/project"
cp "$source/tests/consumer/CMakeLists.txt" "$work/recorder.c" "$work/project/"
cmake -S "$work/project" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DDERVO_VERSION="$version" \
  >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
check "built through find_package" "${run[@]}" "$work/cmake-build/recorder"

# The Python package, installed where Debian's Python finds packages.
python_dir=$(find "$prefix" -type d -path '*/python3/dist-packages' | head -n 1)
"$source/tests/consumer/python_example_test.sh" "$source" "$python_dir" "$libdir" || fail=1
same "the Python package's version" "$version" \
  "$(PYTHONPATH="$python_dir" /usr/bin/python3 -B -c 'import dervo; print(dervo.__version__)')"

# The installed tool finds the installed libraries.
same "installed dervo" "Summer Drive Mix" "$("${run[@]}" "$prefix/bin/dervo" title 2>&1)"
same "dervo --version" "dervo $version" "$("${run[@]}" "$prefix/bin/dervo" --version 2>&1)"
man=$(find "$prefix/share/man/man1" -name 'dervo.1*' 2>/dev/null | head -n 1)
if [ -z "$man" ]; then
  bad "no man page"
else
  same "the man page's version" "\"Dervo $version\"" "$(zcat -f "$man" | sed -nE 's/^\.TH DERVO 1 "[^"]*" ("[^"]*").*/\1/p')"
fi
exit $fail
