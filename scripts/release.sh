#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make release: the release of the version in CMakeLists.txt, from a clean
# tree at the commit to be tagged:
#   1. refuses a tree with changes not committed, a tag of the version that
#      exists already, a version CHANGELOG.md has not dated, entries still
#      under "Unreleased", and any break of the symbol-version rules
#      (scripts/symbol-versions.py check);
#   2. runs make abi-check, then make package (the Debian source package and
#      the packages built from it, the Windows archive, the Python wheel when
#      the tree has one), each checked as it is made;
#   3. copies the release files into RELEASE_DIR/VERSION (release/0.2.0) with
#      their SHA256SUMS;
#   4. makes the annotated tag vVERSION on the commit and prints the command
#      that pushes it.
# --dry-run does 1 and 3 from what BUILD_PACKAGE already holds, says what 2
# and 4 would run, and makes no tag.
# Usage: scripts/release.sh [--dry-run]   (BUILD_PACKAGE, RELEASE_DIR, JOBS and MAKE may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
dry_run=0
case "${1:-}" in
  --dry-run) dry_run=1 ;;
  "") ;;
  *) echo "usage: $0 [--dry-run]" >&2; exit 2 ;;
esac
packages=${BUILD_PACKAGE:-build-package}
releases=${RELEASE_DIR:-release}
jobs=${JOBS:-$(nproc)}
make=${MAKE:-make}

refuse() { echo "FAIL: $*" >&2; echo "No release was made." >&2; exit 1; }

git rev-parse --is-inside-work-tree >/dev/null 2>&1 || refuse "$PWD is not a git work tree: a release is made from a commit"
version=$(sed -nE 's/^project\(Dervo VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || refuse "no project(Dervo VERSION x.y.z ...) in CMakeLists.txt"
tag=v$version

# ---- 1. what a release needs ----
check_clean() { # when
  local changes
  changes=$(git status --porcelain --untracked-files=normal)
  [ -z "$changes" ] || refuse "the tree has changes not committed $1 (commit or remove them):"$'\n'"$changes"
}
check_clean "before the release"
commit=$(git rev-parse --verify HEAD)
if git rev-parse -q --verify "refs/tags/$tag" >/dev/null; then
  refuse "tag $tag exists already (on $(git rev-list -n 1 "$tag" | cut -c1-12)): version $version is released;" \
    "set the next version in CMakeLists.txt"
fi
grep -qE "^## ${version//./\\.} \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$" CHANGELOG.md ||
  refuse "CHANGELOG.md has no dated section for $version (a heading \"## $version (YYYY-MM-DD)\")"
unreleased=$(awk '/^## / {on = ($0 == "## Unreleased"); next} on && /^- / {n++} END {print n + 0}' CHANGELOG.md)
[ "$unreleased" -eq 0 ] ||
  refuse "CHANGELOG.md holds $unreleased entries under \"Unreleased\": move them into $version's section or leave them for the next release"
scripts/symbol-versions.py check . >/dev/null || { scripts/symbol-versions.py check . >&2 || true; refuse "the versions disagree"; }
echo "== release $version of $(git rev-parse --abbrev-ref HEAD) at ${commit:0:12}"

# ---- 2. the checks and the packages ----
run_step() { # command...
  if [ $dry_run -eq 1 ]; then echo "dry run: would run $*"; else echo "== $*"; "$@" || refuse "$* failed"; fi
}
run_step "$make" abi-check JOBS="$jobs"
run_step "$make" package JOBS="$jobs"

# ---- 3. the release files ----
# Exactly the files of this version, each one required but the wheel, which
# is required once the tree holds a Python package.
mapfile -t debs < <(find "$packages" -maxdepth 1 -name "*_${version}-*_*.deb" ! -name '*-dbgsym_*' | LC_ALL=C sort)
[ ${#debs[@]} -gt 0 ] || refuse "no Debian packages of $version in $packages/ (make package makes them)"
files=("${debs[@]}")
for f in "dervo_$version-1.dsc" "dervo_$version.orig.tar.xz" "dervo_$version-1.debian.tar.xz" "dervo-$version-win32.zip"; do
  [ -f "$packages/$f" ] || refuse "no $f in $packages/ (make package makes it)"
  files+=("$packages/$f")
done
mapfile -t wheels < <(find "$packages" -maxdepth 1 -name "*-${version}-*.whl" | LC_ALL=C sort)
if [ ${#wheels[@]} -eq 0 ] && [ -n "$(git ls-files '*pyproject.toml' 'pyproject.toml')" ]; then
  refuse "the tree holds a Python package ($(git ls-files '*pyproject.toml' 'pyproject.toml' | head -n 1)) but" \
    "$packages/ has no wheel of $version"
fi
files+=("${wheels[@]}")
folder=$releases/$version
rm -rf "$folder"
mkdir -p "$folder"
cp "${files[@]}" "$folder/"
(cd "$folder" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
  xargs -d '\n' sha256sum -- >SHA256SUMS)
echo "== $folder"
(cd "$folder" && for f in $(LC_ALL=C ls); do printf '%10s  %s\n' "$(stat -c %s "$f")" "$f"; done)

# ---- 4. the tag ----
check_clean "after the build"
[ "$(git rev-parse HEAD)" = "$commit" ] || refuse "HEAD moved during the release (from ${commit:0:12})"
if [ $dry_run -eq 1 ]; then
  echo "dry run: would tag ${commit:0:12} as $tag"
  echo "dry run: then push it with: git push origin $tag"
  exit 0
fi
git tag -a "$tag" -m "Dervo $version" "$commit"
echo "Tagged ${commit:0:12} as $tag. Push it with:"
echo "  git push origin $tag"
