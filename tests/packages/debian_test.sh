#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages of make package, as a system that installs them gets
# them: each unpacked into one scratch root, their control fields checked
# (version, the dependencies dpkg-shlibdeps wrote), the files in their
# places with the licence, the source package's Build-Depends against the
# libraries they link, and then consumer_test.sh builds the README's program against what
# they hold and runs it, the README's Python example and the packaged dervo,
# against the simulator; and the README's Python example from the wheel.
# Usage: debian_test.sh PACKAGE_DIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
packages=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
soname_major=${version%%.*}

fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }

deb() { # the Python package is one for every architecture
  if [ "$1" = python3-dervo ]; then echo "$packages/${1}_${version}-1_all.deb"; else echo "$packages/${1}_${version}-1_$arch.deb"; fi
}
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in "libdervoapi$soname_major" "libdervousb$soname_major" "libdervoapp$soname_major" libdervoapi-dev dervo \
  python3-dervo; do
  [ -f "$(deb "$p")" ] || { echo "FAIL: no $(deb "$p")"; exit 1; }
  dpkg-deb -x "$(deb "$p")" "$root"
  [ "$(field "$p" Version)" = "$version-1" ] && ok "$p $version-1" || bad "$p is version $(field "$p" Version)"
done

# Dependencies as dpkg-shlibdeps and the symbols files make them.
depends() { # package, pattern the Depends field must match
  if field "$1" Depends | grep -qE "$2"; then ok "$1 depends on $2"; else bad "$1: Depends: $(field "$1" Depends)"; fi
}
# A program asks for the release of the newest node it uses: the library and
# the tool use the first nodes only, so any release since those will do.
minimum() { # symbols file, node
  awk -v node="(symver)$2" '$1 == node {print $2}' "$source/packaging/debian/$1.symbols"
}
usb_base=$(minimum "libdervousb$soname_major" "DERVOUSB_$soname_major.1")
api_base=$(minimum "libdervoapi$soname_major" "DERVOAPI_$soname_major.1")
depends "libdervoapi$soname_major" "(^|, )libdervousb$soname_major \\(>= ${usb_base//./\\.}\\)"
depends "libdervoapi$soname_major" "(^|, )libc6 \\(>= "
depends "libdervoapi$soname_major" "(^|, )libstdc\\+\\+6 \\(>= "
depends dervo "(^|, )libdervoapi$soname_major \\(>= ${api_base//./\\.}\\)"
depends libdervoapi-dev "(^|, )libdervoapi$soname_major \\(= $version-1\\)"
depends libdervoapi-dev "(^|, )libdervousb$soname_major \\(= $version-1\\)"
depends libdervoapi-dev "(^|, )libdervoapp$soname_major \\(= $version-1\\)"
depends "libdervoapp$soname_major" "(^|, )libdervoapi$soname_major \\(>= ${api_base//./\\.}\\)"
# The Python package loads both libraries by name, which no shlibs file sees.
depends python3-dervo "(^|, )libdervoapi$soname_major \\(>= $version\\)"
depends python3-dervo "(^|, )libdervoapp$soname_major \\(>= $version\\)"
depends python3-dervo "(^|, )python3(:any)?( |,|$)"

# Every file where Debian puts it; the template is an example, not a rule.
for f in "usr/lib/$multiarch/libDervoAPI.so.$soname_major" "usr/lib/$multiarch/libDervoUSB.so.$soname_major" \
  "usr/lib/$multiarch/libDervoApp.so.$soname_major" usr/include/DervoApp.h \
  usr/lib/python3/dist-packages/dervo/__init__.py usr/lib/python3/dist-packages/dervo/py.typed \
  usr/lib/python3/dist-packages/dervo/_error_table.py \
  usr/include/DervoAPI.h usr/include/DervoUSB.h usr/include/DervoVersion.h \
  "usr/lib/$multiarch/pkgconfig/DervoAPI.pc" "usr/lib/$multiarch/cmake/DervoAPI/DervoAPIConfig.cmake" \
  usr/bin/dervo usr/share/man/man1/dervo.1.gz usr/share/doc/dervo/examples/70-dervo.rules \
  usr/share/doc/dervo/README.Debian usr/share/doc/dervo/changelog.gz; do
  [ -e "$root/$f" ] && ok "$f" || bad "missing $f"
done
# Each package carries the licence, whole, in its machine-readable copyright.
for p in "libdervoapi$soname_major" "libdervousb$soname_major" libdervoapi-dev dervo; do
  copyright=$root/usr/share/doc/$p/copyright
  if grep -qx 'License: Expat' "$copyright" && grep -q 'Permission is hereby granted, free of charge' "$copyright"; then
    ok "$p carries the licence"
  else
    bad "$p: no Expat licence text in /usr/share/doc/$p/copyright"
  fi
done
if [ -n "$(find "$root" -path '*udev/rules.d*' -print -quit)" ]; then bad "an active udev rule is installed"; fi
for f in "$root/usr/lib/$multiarch"/libDervo*.so."$soname_major" "$root/usr/bin/dervo"; do
  if readelf -d "$f" | grep -qE 'R(UN)?PATH'; then bad "$f keeps a run path"; fi
done

# Every library the packaged programs link, but the toolchain's and ours,
# comes from a development package the source package's Build-Depends name
# (or one that depends on it): dpkg-buildpackage checks that what they name is
# installed, this that they name all it links.
build_depends=$(sed -n 's/^Build-Depends: //p' "$packages/dervo_$version-1.dsc" | tr ',|' '\n\n' |
  sed -E 's/\(.*\)|\[.*\]|<.*>|:[a-z0-9]+//g; s/ //g' | grep -v '^$' | sort -u)
[ -n "$build_depends" ] || bad "no Build-Depends in $packages/dervo_$version-1.dsc"
declared_dev() { # development package -> the Build-Depends entry that names it or depends on it
  local named
  grep -qx "$1" <<<"$build_depends" && { echo "$1"; return 0; }
  for named in $build_depends; do
    dpkg-query -W -f='${Depends}\n' "$named" 2>/dev/null | tr ',|' '\n\n' | sed -E 's/\(.*\)|:[a-z0-9]+//g; s/ //g' |
      grep -qx "$1" && { echo "$named (for $1)"; return 0; }
  done
  return 1
}
mapfile -t needed < <(find "$root" -type f \( -name '*.so.*' -o -path '*/bin/*' \) -exec readelf -d {} + 2>/dev/null |
  sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p' | grep -v '^libDervo' | sort -u)
owner() { # file name: the package that installed it in a library folder (either side of the /usr merge)
  local d
  for d in "/usr/lib/$multiarch" "/lib/$multiarch" /usr/lib /lib; do
    dpkg -S "$d/$1" 2>/dev/null | head -n 1 | sed 's/:.*//' | grep . && return 0
  done
  return 0
}
for soname in "${needed[@]}"; do
  runtime=$(owner "$soname")
  [ -n "$runtime" ] || { bad "$soname, linked by the packages, is installed by no package of this system"; continue; }
  case "$runtime" in libc6 | libstdc++6 | libgcc-s1) continue ;; esac
  development=$(owner "${soname%%.so*}.so")
  if [ -z "$development" ]; then
    bad "$soname ($runtime): no package of this system holds its development link ${soname%%.so*}.so"
  elif entry=$(declared_dev "$development"); then
    ok "$soname: Build-Depends names $entry"
  else
    bad "$soname is linked, but Build-Depends names neither $development nor a package depending on it"
  fi
done

"$source/tests/consumer/consumer_test.sh" "$source" "$version" --root "$root" || fail=1

# The wheel: pure Python for any Python 3, the version's, loading the libraries the packages hold.
wheel=$packages/dervo-$version-py3-none-any.whl
if [ -f "$wheel" ]; then
  mkdir -p "$work/wheel"
  (cd "$work/wheel" && /usr/bin/python3 -m zipfile -e "$wheel" .)
  info=$work/wheel/dervo-$version.dist-info
  grep -qx "Tag: py3-none-any" "$info/WHEEL" && ok "the wheel is py3-none-any" || bad "the wheel's tags: $(grep Tag "$info/WHEEL")"
  grep -qx "Version: $version" "$info/METADATA" && ok "the wheel is version $version" || bad "the wheel's version"
  grep -q "MIT License" "$info/METADATA" && [ -f "$info/LICENSE" ] && ok "the wheel carries the licence" ||
    bad "the wheel's licence: $(grep -i licen "$info/METADATA")"
  "$source/tests/consumer/python_example_test.sh" "$source" "$work/wheel" \
    "$(dirname "$(find "$root" -name 'libDervoAPI.so.*' | head -n 1)")" || fail=1
else
  bad "no $wheel"
fi
exit $fail
