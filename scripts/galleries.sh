#!/usr/bin/env bash
# Renders the screens of every gallery program (built beside the tests, listed
# in <build>/galleries.txt) into one folder: each in the light and the dark
# theme, 768 and 1200 points wide. Run it inside the test environment:
#   scripts/with-test-env.sh scripts/galleries.sh [build folder] [picture folder]
set -euo pipefail
build="${1:-build}"
out="$(realpath -m "${2:-$build/galleries}")"
mkdir -p "$out"
status=0
while IFS= read -r program; do
  [ -n "$program" ] || continue
  echo "== $(basename "$program")"
  VANTREL_GALLERY_DIR="$out" "$program" || status=1
done < "$build/galleries.txt"
echo "pictures in $out"
exit "$status"
