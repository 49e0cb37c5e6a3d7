#!/usr/bin/env bash
# Runs every benchmark of the bench build; each reports its budget as a
# counter beside the measured time, and this script prints them side by side.
set -euo pipefail
build=${1:-build-bench}
found=0
for b in "$build"/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ "$found" -eq 1 ] || echo "no benchmarks built"
