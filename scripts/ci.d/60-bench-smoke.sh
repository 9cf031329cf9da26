#!/usr/bin/env bash
# Benchmark smoke test: the release build has built the benchmarks; run the
# side-by-side program once on a short input for its correctness checks (both
# decoders deliver every frame, tessera's encoding has the exact length and
# decodes with libltc) and every benchmark case once, briefly. No timing
# threshold: speed is judged only from full runs (see bench/README.md).
set -euo pipefail
build=$(cd "$1" && pwd)
release=$build/release
versus=$release/bench/versus/versus_libltc
bench=$release/bench/tessera_bench

for program in "$versus" "$bench"; do
  if [ ! -x "$program" ]; then
    echo "bench smoke: $program was not built" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

args=(--seconds 10 --rounds 1 --blocks 1024,4096)
tool=$release/tools/tessera
if [ -x "$tool" ]; then
  args+=(--tool "$tool decode" --wav-seconds 10 --batch 2)
fi
"$versus" "${args[@]}"

# Each case runs a single short repetition: this only proves that every case
# runs and finds its frames (a case that misses frames reports an error).
out=$("$bench" --benchmark_min_time=0.001 2>&1) || { echo "$out"; exit 1; }
echo "$out" | tail -n +1 | grep -E '^BM_' | cut -c1-100
if echo "$out" | grep -q 'ERROR OCCURRED'; then
  echo "bench smoke: a benchmark case reported an error" >&2
  exit 1
fi
