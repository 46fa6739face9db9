#!/usr/bin/env bash
# Sets up what is missing, builds Xelpor with its tests and runs them: once as a normal build
# (build/), once under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/); then runs
# each fuzz target briefly on its committed corpus (build-fuzz/, clang).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
install_missing_packages
ensure_test_locale

status=0
run_suite() {
  local dir=$1; shift
  echo "== Building $dir"
  build_tree "$dir" "$@"
  echo "== Testing $dir"
  # A real X server for the end-to-end runs; every other test picks the offscreen platform.
  if ! (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest -j "$(jobs)" --output-on-failure --timeout 600); then
    status=1
  fi
}

run_suite build -DXELPOR_WERROR=ON -DXELPOR_BUILD_TESTS=ON -DXELPOR_BUILD_BENCH=ON
run_suite build-asan -DXELPOR_WERROR=ON -DXELPOR_SANITIZE=ON -DXELPOR_BUILD_TESTS=ON -DXELPOR_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug
echo "== Fuzzing each target for ${XELPOR_FUZZ_SECONDS:-20} s (build-fuzz)"
scripts/fuzz.sh "${XELPOR_FUZZ_SECONDS:-20}" || status=1
exit $status
