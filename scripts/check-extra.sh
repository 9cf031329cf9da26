#!/usr/bin/env bash
# Further CI steps after the two test builds: every scripts/ci.d/*.sh in name order,
# each given the build root (which holds release/ and asan/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shopt -s nullglob
for step in "$root"/scripts/ci.d/*.sh; do
  echo "== $(basename "$step")"
  bash "$step" "$build"
done
