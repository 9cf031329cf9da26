#!/usr/bin/env bash
# The trace file's many-thread tests (decoders constructed and fed on several
# threads at once), built on their own with clang's ThreadSanitizer and run
# once. Receives the build root.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1/tsan-decoder-trace
mkdir -p "$out"
clang++ -std=c++17 -g -O1 -fsanitize=thread -Wall -Wextra -Werror -DTESSERA_DECODER_TESTS_SHORT=1 \
  -I"$root/include" -I"$root/src" -I"$root/src/host" -I"$root/tests" \
  "$root/tests/decoder/trace_threads_test.cpp" "$root/tests/support/main.cpp" "$root/tests/support/temp_dir.cpp" \
  "$root"/src/decoder/*.cpp "$root"/src/frame/*.cpp "$root/src/host/corbel/corbel.cpp" \
  "$root/src/host/plinth/plinth.cpp" \
  -lgtest -pthread -o "$out/decoder_trace_tsan"
# Run from the build folder, never the source tree (the test main moves into a
# private temporary directory, where the trace lands).
(cd "$out" && TSAN_OPTIONS=halt_on_error=1 ./decoder_trace_tsan)
