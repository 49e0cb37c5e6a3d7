#!/usr/bin/env bash
# bench/run.sh on a bench tree of stand-ins: the classroom's load test runs
# even when a figure of the table is OVER, and the run still fails then.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bench" "$tree/classroom"
printf '#!/bin/sh\necho table\nexit %s\n' "${TABLE_STATUS:-1}" > "$tree/bench/bench_table"
printf '#!/bin/sh\necho load > "%s/load-ran"\n' "$tree" > "$tree/classroom/classroom_load"
chmod +x "$tree/bench/bench_table" "$tree/classroom/classroom_load"
fail() { echo "bench_run_test: $*" >&2; exit 1; }

status=0
bash "$source_dir/bench/run.sh" "$tree" >/dev/null || status=$?
[ -f "$tree/load-ran" ] || fail "the load test did not run after a table with a figure OVER"
[ "$status" -ne 0 ] || fail "a table with a figure OVER did not fail the run"

rm -f "$tree/load-ran"
printf '#!/bin/sh\necho table\n' > "$tree/bench/bench_table"
bash "$source_dir/bench/run.sh" "$tree" >/dev/null || fail "a table all PASS failed the run"
[ -f "$tree/load-ran" ] || fail "the load test did not run"
echo "bench_run_test: passed"
