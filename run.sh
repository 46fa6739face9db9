#!/usr/bin/env bash
# Sets up what is missing, builds Xelpor in build/ and runs it with the given options. With
# --demo first, it opens the first frame of a generated demo series with its predictions and spots.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
install_missing_packages
# A first build skips the tests and benchmarks; a tree that ./test.sh set up keeps them.
if [ -f build/CMakeCache.txt ]; then build_tree build; else build_tree build -DXELPOR_BUILD_TESTS=OFF -DXELPOR_BUILD_BENCH=OFF; fi
if [ "${1:-}" = "--demo" ]; then
  shift
  ensure_demo build/demo
  set -- build/demo/demo_0001.cbf --predictions=build/demo/demo_filter.txt --spots=build/demo/SPOT.XDS "$@"
fi
exec build/xelpor "$@"
