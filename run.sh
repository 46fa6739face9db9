#!/usr/bin/env bash
# Sets up what is missing, builds Xelpor in build/ and runs it with the given options.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
install_missing_packages
build_tree build -DXELPOR_BUILD_TESTS=OFF -DXELPOR_BUILD_BENCH=OFF
exec build/xelpor "$@"
