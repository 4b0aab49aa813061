#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's Python example (its "dervo_example.py", taken from README.md
# itself), run on Debian's Python with the package found in PACKAGE_DIR and
# the libraries in LIBRARY_DIR, against a simulated recorder named in
# DERVO_SIM: what it prints must be what the README says.
# Usage: python_example_test.sh SOURCE_DIR PACKAGE_DIR LIBRARY_DIR
set -euo pipefail
source=$1 package=$2 libraries=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk '/`dervo_example.py`/ {found = 1} found && /^```python$/ {on = 1; next} on && /^```$/ {exit} on {print}' \
  "$source/README.md" >"$work/dervo_example.py"
[ -s "$work/dervo_example.py" ] || { echo "FAIL: no dervo_example.py in $source/README.md"; exit 1; }
[ -f "$package/dervo/__init__.py" ] || { echo "FAIL: no package dervo in $package"; exit 1; }

disc=sim:$work/disc.json
expected="$disc has 12 tracks, disc title \"Summer Drive Mix\"
 1  Morning Light  0:04:12.116000
 2  Coastal Road  0:03:47.603000
 3  Radio Days  0:02:58.034000"
if ! out=$(cd "$work" && env -u DERVO_USB_IDS DERVO_SIM="$disc" PYTHONPATH="$package" LD_LIBRARY_PATH="$libraries" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 dervo_example.py 2>&1); then
  echo "FAIL: the README's Python example from $package: $out"
  exit 1
fi
if [ "$out" != "$expected" ]; then
  echo "FAIL: the README's Python example from $package printed:"
  echo "$out"
  exit 1
fi
echo "ok: the README's Python example, with the package of $package"
