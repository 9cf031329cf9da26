#!/usr/bin/env bash
# Installs what is missing, builds tessera with warnings as errors and runs
# every test; then builds with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the tests again; then builds and runs a
# consumer project against a staged install.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSERA_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

echo "== release build (g++, -Werror)"
cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=g++ -DTESSERA_WERROR=ON
cmake --build "$build/release" -j "$jobs"
ctest --test-dir "$build/release" --output-on-failure -j "$jobs"

echo "== sanitizer build (clang++, ASan + UBSan, -Werror)"
cmake -S "$root" -B "$build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSERA_WERROR=ON -DTESSERA_SANITIZE=ON -DTESSERA_BUILD_BENCH=OFF
cmake --build "$build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/asan" --output-on-failure -j "$jobs"

if [ -f "$root/scripts/check-extra.sh" ]; then
  bash "$root/scripts/check-extra.sh" "$build"
fi
