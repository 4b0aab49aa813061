#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make package: the release files of the version in CMakeLists.txt, each
# checked before it counts as made. Into BUILD_PACKAGE (build-package):
#   - the Debian source package (dervo_VERSION-1.dsc with its two tarballs),
#     and the Debian packages built from it (packaging/debian): the runtime
#     libraries (libdervoapi0, libdervousb0, libdervoapp0), the development
#     files (libdervoapi-dev), the tool (dervo) and the Python package
#     (python3-dervo); lintian finds nothing in them
#     but what packaging/debian/*.lintian-overrides explain, and
#     tests/packages/debian_test.sh builds and runs the README's program
#     and the README's Python example against what they hold;
#   - dervo-VERSION-py3-none-any.whl: the Python package as a wheel, built
#     with Debian's pip, setuptools and wheel from the same build, offline;
#     debian_test.sh runs the README's Python example from it too;
#   - dervo-VERSION-win32.zip (scripts/build-windows-archive.sh): the DLLs
#     (stripped), headers, .def files and import libraries for mingw-w64 and
#     Visual Studio of the cross-build with a README and the licence, checked
#     by the Wine tests run against what it holds
#     (tests/packages/windows_archive_test.sh) and made again from a fresh
#     build in another folder, which must give the same bytes
#     (tests/packages/windows_reproducible_test.sh).
# Usage: scripts/build-packages.sh   (BUILD_PACKAGE, BUILD_WINDOWS, JOBS,
# CMAKE_FLAGS may be set; BUILD_WINDOWS is configured when it is not yet)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${BUILD_PACKAGE:-build-package}
windows=${BUILD_WINDOWS:-build-windows}
jobs=${JOBS:-$(nproc)}

scripts/install-deps.sh debhelper dpkg-dev fakeroot lintian dh-python python3-all python3-pip python3-setuptools \
  python3-wheel
version=$(sed -nE 's/^project\(Dervo VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "error: no project(Dervo VERSION x.y.z ...) in CMakeLists.txt" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# ---- Debian packages ----
# First the source package: the upstream tarball (what git tracks or would,
# as it is now, in a reproducible order and date) and the packaging in
# ./debian with the changelog entry of this version, made into a .dsc by
# dpkg-source. Then the packages are built from that .dsc unpacked afresh, so
# that dpkg-buildpackage checks the Build-Depends it declares.
work=$out/debian
source_dir=$work/source
mkdir -p "$source_dir"
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
upstream=dervo-$version
stage=$source_dir/$upstream
mkdir -p "$stage"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$stage"
else
  tar --exclude='./build*' --exclude=./.git --exclude=./release -cf - . | tar -xf - -C "$stage"
fi
(cd "$source_dir" && tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime -cf - "$upstream" |
  xz -6 -T1 >"dervo_$version.orig.tar.xz")
cp -r packaging/debian "$stage/debian"
for package in $(sed -n 's/^Package: //p' packaging/debian/control); do
  cp packaging/debian/every-package.lintian-overrides "$stage/debian/$package.lintian-overrides"
done
mv "$stage/debian/every-package.lintian-overrides" "$stage/debian/source/lintian-overrides"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control)
cat >"$stage/debian/changelog" <<EOF
dervo ($version-1) unstable; urgency=medium

  * Release $version; CHANGELOG.md (/usr/share/doc/dervo/changelog.gz) says
    what it brings.

 -- $maintainer  $(date -R -d "@$epoch")
EOF
echo "== Debian source package of $version"
(cd "$source_dir" && SOURCE_DATE_EPOCH=$epoch dpkg-source --compression=xz -b "$upstream" >"$work/source.log" 2>&1) ||
  { cat "$work/source.log"; echo "FAIL: dpkg-source -b (log: $work/source.log)"; exit 1; }
dsc=$source_dir/dervo_$version-1.dsc
[ -f "$dsc" ] || { cat "$work/source.log"; echo "FAIL: dpkg-source wrote no $dsc"; exit 1; }
# debhelper gives the build a home of its own: a compiler cache named in the
# flags keeps the caller's folder.
if command -v ccache >/dev/null; then export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}; fi
echo "== Debian packages of $version, from $(basename "$dsc")"
build_dir=$work/build
mkdir -p "$build_dir"
dpkg-source -x "$dsc" "$build_dir/$upstream" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log"; echo "FAIL: dpkg-source -x $dsc"; exit 1; }
(cd "$build_dir/$upstream" && DERVO_CMAKE_FLAGS="${CMAKE_FLAGS:-}" SOURCE_DATE_EPOCH=$epoch \
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) ||
  { tail -n 60 "$work/build.log"; echo "FAIL: dpkg-buildpackage (log: $work/build.log)"; exit 1; }
echo "== lintian"
lintian --fail-on error,warning --info "$dsc" "$build_dir"/*.changes
# The packages people install and the source package they are built from;
# the -dbgsym ones stay with the build's files.
for deb in "$build_dir"/*.deb; do
  case "$deb" in *-dbgsym_*) ;; *) mv "$deb" "$out"/ ;; esac
done
cp "$dsc" "$source_dir/dervo_$version.orig.tar.xz" "$source_dir/dervo_$version-1.debian.tar.xz" "$out"/
ls "$out"/*.deb "$out"/*.dsc

# ---- Python wheel ----
# From the package as the Debian build staged it: nothing is fetched, the
# build backend is the system's.
echo "== Python wheel of $version"
wheel=$out/dervo-$version-py3-none-any.whl
/usr/bin/python3 -m pip wheel --no-index --no-deps --no-build-isolation --wheel-dir "$out" "$build_dir/$upstream/obj/python" \
  >"$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; echo "FAIL: pip wheel"; exit 1; }
[ -f "$wheel" ] || { ls "$out"; echo "FAIL: no $wheel"; exit 1; }
echo "$wheel"

echo "== the packages, installed"
tests/packages/debian_test.sh "$out" "$version"

# ---- Windows archive ----
echo "== Windows archive of $version"
archive=$(scripts/build-windows-archive.sh "$windows" "$out")
echo "$archive"

echo "== the archive, under Wine"
tests/packages/windows_archive_test.sh "$archive" "$windows"

echo "== the archive, made again"
tests/packages/windows_reproducible_test.sh "$archive" "$windows" "$out/windows-again"
