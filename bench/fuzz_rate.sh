#!/usr/bin/env bash
# Inputs per second of one fuzz target over a bounded run from its kept
# seeds (a fresh corpus each time), as libFuzzer counts them.
# usage: fuzz_rate.sh FUZZ_BUILD_DIR [TARGET] [SECONDS]
set -euo pipefail
build=$1
target=${2:-fuzz_walk}
seconds=${3:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$build/$target" ]; then
  echo "$target: not built ($build/$target; make fuzz-build)"
  exit 0
fi
corpus=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$corpus" "$log"' EXIT
"$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  "$corpus" "$here/tests/fuzz/seeds/$target" 2>"$log" || { tail -20 "$log"; exit 1; }
done=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
runs=$(echo "$done" | sed -E 's/^#([0-9]+).*/\1/')
echo "$target: $((runs / seconds)) inputs/s over ${seconds} s ($runs inputs)"
