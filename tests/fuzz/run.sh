#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from the kept seeds.
# usage: run.sh BUILD_DIR SECONDS
# With FUZZ_KEEP_SEEDS=1 the inputs of the run that reach code the seeds do
# not are added to the seeds afterwards (as few as reach it all, counting
# branches taken rather than how often; the seeds already kept stay).
set -euo pipefail
build=$1
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
status=0
targets=0
for target in "$build"/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  targets=$((targets + 1))
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="$here/seeds/$name"
  mkdir -p "$seeds"
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/$name-" "$corpus" "$seeds" 2>"$build/$name.log"; then
    tail -40 "$build/$name.log"
    status=1
  else
    grep -E '^(#[0-9]+ *DONE|Done)' "$build/$name.log" | tail -1 || true
    if [ "${FUZZ_KEEP_SEEDS:-0}" = 1 ]; then
      before=$(ls "$seeds" | wc -l)
      "$target" -merge=1 -use_counters=0 -use_value_profile=0 -use_cmp=0 \
        "$seeds" "$corpus" 2>>"$build/$name.log" || status=1
      echo "   seeds: $before, now $(ls "$seeds" | wc -l)"
    fi
  fi
  rm -rf "$corpus"
done
if [ "$targets" -eq 0 ]; then
  echo "no fuzz targets in $build" >&2
  exit 1
fi
exit $status
