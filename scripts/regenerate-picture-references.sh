#!/usr/bin/env bash
# Regenerates the references of the picture regression suite (tests/regression/references) and
# shows what changed; review that diff like code before committing it.
#
#   scripts/regenerate-picture-references.sh --before=BINARY [--current=BINARY] [--build=DIR] [FILTER]
#
# Each case of the suite's table names the build that makes its reference: "before" cases run
# BINARY of --before, which must be built from commit 55836c4 (the build before the last speed-up
# round, which drew those inputs right); "current" cases run --current, by default DIR/xelpor.
# FILTER (a GoogleTest pattern of case names, e.g. 'cut_*') limits the run to some cases; a run
# that only touches "current" cases needs no --before.
#
# A build of 55836c4, once:
#   git worktree add /tmp/xelpor-55836c4 55836c4
#   cmake -S /tmp/xelpor-55836c4 -B /tmp/xelpor-55836c4/build && cmake --build /tmp/xelpor-55836c4/build --target xelpor
set -euo pipefail
cd "$(dirname "$0")/.."

before="" current="" build=build filter="*"
for arg in "$@"; do
  case $arg in
    --before=*) before=$(realpath "${arg#--before=}") ;;
    --current=*) current=$(realpath "${arg#--current=}") ;;
    --build=*) build=${arg#--build=} ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    -*) echo "unknown option: $arg" >&2; exit 2 ;;
    *) filter=$arg ;;
  esac
done
[ -n "$current" ] || current=$(realpath "$build/xelpor")

cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target regression_picture_regression_test xelpor >/dev/null
mkdir -p tests/regression/references
(cd "$build/tests" &&
  XELPOR_REGENERATE_REFERENCES=1 XELPOR_REFERENCE_BEFORE="$before" XELPOR_REFERENCE_CURRENT="$current" \
  QT_QPA_PLATFORM=offscreen ./regression_picture_regression_test "--gtest_filter=Cases/PictureRegression.*/$filter")
git status --short tests/regression/references
git diff --stat tests/regression/references
