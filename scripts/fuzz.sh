#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each of them for a fixed time
# on its committed corpus (fuzz/corpus/<target>/); new inputs go to build-fuzz/corpus/<target>/,
# crashes to build-fuzz/artifacts/. Ends with status 1 when any target found a crash.
#
#   scripts/fuzz.sh [seconds per target] [target...]     (default 25 s, every target)
#
# 0 seconds only builds the targets.
# Several targets run side by side, at most XELPOR_FUZZ_PARALLEL (default 3) at a time.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

seconds=${1:-25}
shift || true
dir=build-fuzz

if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DXELPOR_BUILD_FUZZERS=ON -DXELPOR_WERROR=ON -DXELPOR_BUILD_TESTS=OFF \
    -DXELPOR_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$dir" --target fuzzers -j "$(jobs)" >/dev/null 2>&1 || {
  cmake --build "$dir" --target fuzzers -j 1 2>&1 | grep -E -A5 'error' | head -40
  exit 1
}

[ "$seconds" = 0 ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$dir"/fuzz/*_fuzzer; do targets+=("$(basename "$t")"); done
fi

mkdir -p "$dir/artifacts" "$dir/logs"
run_one() {
  local t=$1
  mkdir -p "$dir/corpus/$t" "fuzz/corpus/$t"
  local extra=()
  [ -f "fuzz/$t.options" ] && read -r -a extra < "fuzz/$t.options"
  "$dir/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$dir/artifacts/$t-" "${extra[@]}" "$dir/corpus/$t" "fuzz/corpus/$t" \
    >"$dir/logs/$t.log" 2>&1
}

parallel=${XELPOR_FUZZ_PARALLEL:-3}
status=0
pids=()
names=()
report() {
  local t=$1 rc=$2
  local execs
  execs=$(grep -E '^stat::number_of_executed_units' "$dir/logs/$t.log" | awk '{print $2}')
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $t: ok, ${execs:-?} runs in ${seconds} s"
  else
    echo "fuzz $t: FAILED (status $rc), see $dir/logs/$t.log"
    grep -E 'ERROR|fuzz finding|SUMMARY|Test unit written' "$dir/logs/$t.log" | head -5
    status=1
  fi
}
for t in "${targets[@]}"; do
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}"; report "${names[0]}" $?
    pids=("${pids[@]:1}"); names=("${names[@]:1}")
  fi
  run_one "$t" & pids+=($!); names+=("$t")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"; report "${names[$i]}" $?
done
exit $status
