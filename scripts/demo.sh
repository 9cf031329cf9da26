#!/usr/bin/env bash
# The main job on a built-in example: installs what is missing, builds the
# tessera tool, renders six seconds of 29.97 drop-frame LTC that starts three
# seconds before a minute boundary (where drop-frame counting skips the labels
# ;00 and ;01), decodes it back and prints the frames (stdout) and the summary
# (stderr). Everything it writes lands in a temporary directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSERA_BUILD_DIR:-$root/build}/release

bash "$root/scripts/install-deps.sh"

echo "== building the tessera tool" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tessera_cli -j "$(nproc)" >/dev/null
tool=$build/tools/tessera

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== tessera encode -o demo.wav --fps 29.97df --start '00:00:57;00' --duration 6 --user-bits 4f434950" >&2
"$tool" encode -o demo.wav --fps 29.97df --start '00:00:57;00' --duration 6 --user-bits 4f434950
echo "== tessera decode demo.wav" >&2
"$tool" decode demo.wav
