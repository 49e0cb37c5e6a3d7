#!/usr/bin/env bash
# Prints the benchmark table of the bench build: every figure against its
# baseline measured in the same run, with its goal, PASS or OVER.
set -euo pipefail
build=${1:-build-bench}
"$build/bench/bench_table"
# The classroom: 100 runs at once through their WebSockets, memory per run.
if [ -x "$build/classroom/classroom_load" ]; then
  "$build/classroom/classroom_load"
fi
