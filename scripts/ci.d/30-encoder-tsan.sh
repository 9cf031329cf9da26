#!/usr/bin/env bash
# The sample ring's and the encoder's two-thread tests, built on their own
# with clang's ThreadSanitizer and run once. Receives the build root.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1/tsan-encoder
mkdir -p "$out"
clang++ -std=c++17 -g -O1 -fsanitize=thread -Wall -Wextra -Werror \
  -I"$root/include" -I"$root/src" -I"$root/src/host" \
  "$root/tests/encoder/sample_fifo_stress_test.cpp" "$root/tests/encoder/encoder_threads_test.cpp" \
  "$root/src/encoder/biphase_mark_encoder.cpp" "$root/src/timing/sample_count.cpp" \
  "$root/src/host/vantor/vantor.cpp" "$root/src/host/plinth/plinth.cpp" \
  -lgtest -lgtest_main -pthread -o "$out/encoder_threads_tsan"
# Run from the build folder, never the source tree.
(cd "$out" && TSAN_OPTIONS=halt_on_error=1 ./encoder_threads_tsan)
