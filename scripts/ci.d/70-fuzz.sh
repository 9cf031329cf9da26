#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from the seed
# corpus in tests/fuzz/corpus/, two at a time (CI machines have two cores).
# A crash, a sanitizer report, a failed invariant, a timeout or a memory
# blow-up makes the fuzzer exit non-zero and fails the step; its log and the
# input that caused it (base64) are printed.
#
# Seconds per target follow what a target needs to get anywhere from its
# seeds: the reader and the media input run a few to a few hundred inputs a
# second, the frame model and the timing arithmetic tens of thousands. About
# three minutes of fuzzing in all; TESSERA_FUZZ_SECONDS gives every target the
# same time instead (longer runs by hand: tests/fuzz/README.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1/fuzz

declare -A seconds=([reader]=75 [media]=60 [audio]=45 [bwf]=45 [timeline]=40 [decoder]=40 [generator]=30 [frame]=25 [timing]=25)
default_seconds=30
lanes=2

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTESSERA_WERROR=ON -DTESSERA_SANITIZE=ON -DTESSERA_BUILD_FUZZ=ON -DTESSERA_BUILD_BENCH=OFF -DTESSERA_INSTALL=OFF
cmake --build "$build" --target tessera_fuzzers -j "${TESSERA_JOBS:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one target; its verdict goes to $work/NAME.status.
run_one() {
  local name=$1 fuzzer=$2 time=$3 seeds=$4
  # New inputs go to a scratch corpus; the checked-in seeds are only read.
  mkdir -p "$work/$name"
  if "$fuzzer" -max_total_time="$time" -timeout=25 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$work/$name-" "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    echo ok >"$work/$name.status"
  else
    echo failed >"$work/$name.status"
  fi
}

status=0
names=()
for seeds in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  fuzzer="$build/tests/fuzz/${name}_fuzz"
  [ -x "$fuzzer" ] || { echo "no fuzzer for corpus $name"; status=1; continue; }
  time=${TESSERA_FUZZ_SECONDS:-${seconds[$name]:-$default_seconds}}
  echo "-- $name: ${time}s"
  while [ "$(jobs -rp | wc -l)" -ge "$lanes" ]; do wait -n || true; done
  run_one "$name" "$fuzzer" "$time" "$seeds" &
  names+=("$name")
done
wait

for name in "${names[@]}"; do
  if [ "$(cat "$work/$name.status" 2>/dev/null)" = ok ]; then
    echo "-- $name"
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|DONE" "$work/$name.log" || true
  else
    echo "-- $name FAILED"
    tail -n 60 "$work/$name.log"
    for artifact in "$work/$name"-*; do
      [ -e "$artifact" ] && { echo "artifact $(basename "$artifact") (base64):"; base64 -w0 "$artifact"; echo; }
    done
    status=1
  fi
done
exit $status
