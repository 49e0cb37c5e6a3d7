#!/usr/bin/env bash
# The end-to-end suite with every program it starts (the program, the next
# modules the tests start themselves, the tools) under valgrind's memcheck.
# A next module that the program starts in its own place runs unchecked:
# valgrind cannot follow an exec of an anonymous file into its new program.
#   memcheck.sh BUILD_DIR [gtest filter]
# Passes only with no memcheck error and no definite leak in any process.
set -euo pipefail
build="$(cd "$1" && pwd)"
filter="${2:-*}"
logs="$build/memcheck-logs"
rm -rf "$logs"
mkdir -p "$logs"
# Each process logs to its own file, never to the terminal under test; an
# error or a definite leak also changes the exit status (97) the tests see.
export CORVELLE_E2E_WRAPPER="$(command -v valgrind) -q --trace-children=no --leak-check=full \
--show-leak-kinds=definite --errors-for-leak-kinds=definite --error-exitcode=97 \
--log-file=$logs/%p.log"
# Valgrind runs the programs some twenty times slower.
export CORVELLE_E2E_TIME_SCALE=20
status=0
# Two kinds of test cannot run under valgrind: it keeps a SIGFPE sent from
# outside from the program's own handler, and it holds the program's signal
# mask and pending signals itself, so they do not cross the exec into the
# next module.
unfit="FloatingPointFault.*:Moments/SignalsEverywhere.*/HandOff_*"
"$build/e2e_tests" --gtest_filter="$filter-$unfit" --gtest_brief=1 || status=$?
processes=$(find "$logs" -name '*.log' | wc -l)
bad=$(grep -lE "ERROR SUMMARY: [1-9]|definitely lost: [1-9]|Invalid (read|write|free)|uninitialised" "$logs"/*.log 2>/dev/null || true)
echo "memcheck: $processes processes checked"
if [ -n "$bad" ]; then
  echo "memcheck: errors or definite leaks in:"
  for f in $bad; do echo "== $f"; head -60 "$f"; done
  status=1
fi
exit "$status"
