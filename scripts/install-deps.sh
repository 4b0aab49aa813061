#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build needs, when they are missing.
# As root it installs them; otherwise it prints the exact command and fails.
# Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail

# nlohmann-json: the simulator's disc files and the page's requests; libusb:
# the backend for real recorders; umockdev: the virtual USB devices its tests
# run against; CLI11: dervo's command line; utf8proc: the columns text takes
# in a terminal; libmicrohttpd: the HTTP server of dervo serve; python3: dervo's
# end-to-end tests and the page's API tests; chromium, chromium-driver and
# python3-selenium: the page's browser tests; fonts-ipafont-gothic: the kana
# and kanji of its titles in the screenshot; libcue and TagLib: the CUE sheets
# and audio tags titles are imported from; flac, vorbis-tools, lame and sox:
# the tagged audio files the import's tests make; valgrind: the tests that
# no byte a transport did not write reaches a branch or the host; libpcap: the
# capture of a session the transport writes, dervo capture show reads and a
# recorder is replayed from; tshark: the tests that others read that capture
# as a capture of the bus; python3-pytest and mypy: the Python package's
# tests and its type hints' check.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev nlohmann-json3-dev valgrind
  libusb-1.0-0-dev umockdev libumockdev-dev libcli11-dev libutf8proc-dev libmicrohttpd-dev python3
  chromium chromium-driver python3-selenium fonts-ipafont-gothic libcue-dev libtag1-dev
  flac vorbis-tools lame sox libpcap-dev tshark python3-pytest mypy "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Packages of another architecture (wine32:i386) need it added first.
add_arch=()
for p in "${missing[@]}"; do
  arch=${p#*:}
  if [ "$arch" != "$p" ] && [ "$arch" != "$(dpkg --print-architecture)" ] &&
    ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    add_arch+=("$arch")
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  echo "error: missing packages: ${missing[*]}" >&2
  echo "install them with:" >&2
  for arch in "${add_arch[@]}"; do echo "  sudo dpkg --add-architecture $arch" >&2; done
  [ ${#add_arch[@]} -gt 0 ] && echo "  sudo apt-get update" >&2
  # The command run as root below, word for word.
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  echo "(if apt-get finds none of them, run 'sudo apt-get update' first)" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
for arch in "${add_arch[@]}"; do dpkg --add-architecture "$arch"; done
[ ${#add_arch[@]} -gt 0 ] && apt-get update
if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
