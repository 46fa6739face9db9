#!/usr/bin/env bash
# Refreshes the committed fuzz corpora (fuzz/corpus/<target>/) from the test fixtures: runs the
# tests that build detector files with XELPOR_FIXTURE_DUMP set, turns each file into an input of
# each target, and lets libFuzzer keep the smallest set of inputs (old and new) that reaches all
# the code they reach. Regression inputs (regression-*) are always kept.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

build_tree build -DXELPOR_BUILD_TESTS=ON
scripts/fuzz.sh 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fixtures"
(cd build && XELPOR_FIXTURE_DUMP="$work/fixtures" QT_QPA_PLATFORM=offscreen \
   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest -j "$(jobs)" >/dev/null) || true
python3 fuzz/seed_inputs.py "$work/fixtures" "$work/candidates"
for dir in "$work"/candidates/*; do
  t=$(basename "$dir")
  [ -x "build-fuzz/fuzz/$t" ] || continue
  mkdir -p "fuzz/corpus/$t" "$work/merged/$t"
  build-fuzz/fuzz/"$t" -merge=1 -timeout=10 "$work/merged/$t" "fuzz/corpus/$t" "$dir" 2>&1 |
    grep -E '^MERGE-OUTER: [0-9]+ new files' || true
  cp fuzz/corpus/"$t"/regression-* "$work/merged/$t/" 2>/dev/null || true
  rm -rf "fuzz/corpus/$t"
  mv "$work/merged/$t" "fuzz/corpus/$t"
done
