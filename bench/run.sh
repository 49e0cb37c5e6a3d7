#!/usr/bin/env bash
# Prints the benchmark table of the bench build: every figure against its
# baseline measured in the same run, with its goal, PASS or OVER.
set -euo pipefail
build=${1:-build-bench}
exec "$build/bench/bench_table"
