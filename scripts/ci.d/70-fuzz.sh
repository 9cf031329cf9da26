#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from the seed
# corpus in tests/fuzz/corpus/. A crash, a sanitizer report, a timeout or a
# memory blow-up makes the fuzzer exit non-zero and fails the step.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1/fuzz
seconds=${TESSERA_FUZZ_SECONDS:-45}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTESSERA_WERROR=ON -DTESSERA_SANITIZE=ON -DTESSERA_BUILD_FUZZ=ON -DTESSERA_BUILD_BENCH=OFF -DTESSERA_INSTALL=OFF
cmake --build "$build" --target tessera_fuzzers -j "${TESSERA_JOBS:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for seeds in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  fuzzer="$build/tests/fuzz/${name}_fuzz"
  [ -x "$fuzzer" ] || { echo "no fuzzer for corpus $name"; status=1; continue; }
  # New inputs go to a scratch corpus; the checked-in seeds are only read.
  mkdir -p "$work/$name"
  echo "-- $name: ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$work/$name-" "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    for artifact in "$work/$name"-*; do
      [ -e "$artifact" ] && { echo "artifact $(basename "$artifact") (base64):"; base64 -w0 "$artifact"; echo; }
    done
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|DONE" "$work/$name.log" || true
  fi
done
exit $status
