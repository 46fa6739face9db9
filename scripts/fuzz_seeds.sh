#!/usr/bin/env bash
# Refreshes the committed fuzz corpora (fuzz/corpus/<target>/) from the test fixtures: runs the
# tests that build detector files with XELPOR_FIXTURE_DUMP set, turns each file into an input of
# each target, and lets libFuzzer keep only the inputs that reach code the corpus does not.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

build_tree build -DXELPOR_BUILD_TESTS=ON
scripts/fuzz.sh 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fixtures"
(cd build && XELPOR_FIXTURE_DUMP="$work/fixtures" QT_QPA_PLATFORM=offscreen \
   ctest -j "$(jobs)" -L 'imageio|e2e|app' >/dev/null) || true
python3 fuzz/seed_inputs.py "$work/fixtures" "$work/candidates"
for dir in "$work"/candidates/*; do
  t=$(basename "$dir")
  mkdir -p "fuzz/corpus/$t"
  build-fuzz/fuzz/"$t" -merge=1 -timeout=10 "fuzz/corpus/$t" "$dir" 2>&1 | grep -E '^MERGE-OUTER: [0-9]+ new files' || true
done
