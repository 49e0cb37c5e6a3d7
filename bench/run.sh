#!/usr/bin/env bash
# Prints the benchmark table of the bench build: every figure against its
# baseline measured in the same run, with its goal, PASS or OVER. The
# classroom's figures are measured even when one of the table is OVER; the
# run fails when either does.
set -euo pipefail
build=${1:-build-bench}
status=0
"$build/bench/bench_table" || status=$?
# The classroom: 100 runs at once through their WebSockets, memory per run.
if [ -x "$build/classroom/classroom_load" ]; then
  "$build/classroom/classroom_load" || status=$?
fi
exit "$status"
