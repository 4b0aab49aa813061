#!/usr/bin/env bash
# make package: the release files of the version in CMakeLists.txt, each
# checked before it counts as made. Into BUILD_PACKAGE (build-package):
#   - the Debian packages of the one CMake build (packaging/debian): the two
#     runtime libraries (libdervoapi0, libdervousb0), the development files
#     (libdervoapi-dev) and the tool (dervo); lintian finds nothing in them
#     but what packaging/debian/*.lintian-overrides explain, and
#     tests/packages/debian_test.sh builds and runs the README's program
#     against what they hold;
#   - dervo-VERSION-win32.zip (scripts/build-windows-archive.sh): the DLLs
#     (stripped), headers, .def files and import libraries for mingw-w64 and
#     Visual Studio of the cross-build with a README, checked by the Wine
#     tests run against what it holds (tests/packages/windows_archive_test.sh)
#     and made again from a fresh build in another folder, which must give
#     the same bytes (tests/packages/windows_reproducible_test.sh).
# Usage: scripts/build-packages.sh   (BUILD_PACKAGE, BUILD_WINDOWS, JOBS,
# CMAKE_FLAGS may be set; BUILD_WINDOWS is configured when it is not yet)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${BUILD_PACKAGE:-build-package}
windows=${BUILD_WINDOWS:-build-windows}
jobs=${JOBS:-$(nproc)}

scripts/install-deps.sh debhelper dpkg-dev fakeroot lintian
version=$(sed -nE 's/^project\(Dervo VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "error: no project(Dervo VERSION x.y.z ...) in CMakeLists.txt" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# ---- Debian packages ----
# dpkg-buildpackage builds a tree with the packaging in ./debian: a copy of
# the sources (what git tracks or would, as they are now), with the changelog
# entry of this version.
stage=$out/debian/dervo-$version
mkdir -p "$stage"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$stage"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$stage"
fi
cp -r packaging/debian "$stage/debian"
for package in $(sed -n 's/^Package: //p' packaging/debian/control); do
  cp packaging/debian/every-package.lintian-overrides "$stage/debian/$package.lintian-overrides"
done
rm "$stage/debian/every-package.lintian-overrides"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control)
when=$(date -R -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")
cat >"$stage/debian/changelog" <<EOF
dervo ($version-1) unstable; urgency=medium

  * Release $version; CHANGELOG.md (/usr/share/doc/dervo/changelog.gz) says
    what it brings.

 -- $maintainer  $when
EOF
# debhelper gives the build a home of its own: a compiler cache named in the
# flags keeps the caller's folder.
if command -v ccache >/dev/null; then export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}; fi
echo "== Debian packages of $version"
(cd "$stage" && DERVO_CMAKE_FLAGS="${CMAKE_FLAGS:-}" \
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc >"$out/debian/build.log" 2>&1) ||
  { tail -n 60 "$out/debian/build.log"; echo "FAIL: dpkg-buildpackage (log: $out/debian/build.log)"; exit 1; }
echo "== lintian"
lintian --fail-on error,warning --info "$out"/debian/*.changes
# The packages people install; the -dbgsym ones stay with the build's files.
for deb in "$out"/debian/*.deb; do
  case "$deb" in *-dbgsym_*) ;; *) mv "$deb" "$out"/ ;; esac
done
ls "$out"/*.deb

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
