#!/usr/bin/env bash
# scripts/run_tests.sh and scripts/test_summary.sh on stand-in ctest trees:
# every tree runs even after one fails, the closing line counts every test
# (a test runner's own tally as its tests), the fault sweep's counts are
# folded over its shards, the failed tests and their pictures are listed, and
# the exit status says whether anything failed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "run_tests_test: $*" >&2; exit 1; }

# A tree of stand-in tests, configured from the given add_test lines.
make_tree() {
  local name=$1
  shift
  mkdir -p "$work/$name-src"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(standin NONE)'
    echo 'enable_testing()'
    printf '%s\n' "$@"
  } > "$work/$name-src/CMakeLists.txt"
  cmake -S "$work/$name-src" -B "$work/$name" >/dev/null
}

# A passing shard of the fault sweep writes its counts where the runner says.
sweep='sh -c "echo layout=names_as_written calls=10 swept=9 injected=20 ran=$1 boxes=$2 absorbed=$3 >> \"$CORVELLE_TEST_RESULTS_DIR/fault-sweep.txt\"" sweep'
tap='printf "TAP version 13\nok 1 - one\nok 2 - two\nok 3 - three\n# tests 3\n# pass 3\n# fail 0\n# skipped 0\n"'
tap_failing='printf "TAP version 13\nok 1 - one\nnot ok 2 - the teacher grid\n# tests 2\n# pass 1\n# fail 1\n# skipped 0\n"; exit 1'

make_tree green \
  'add_test(NAME Unit.Passes COMMAND true)' \
  "add_test(NAME Sweep.Shard1 COMMAND $sweep 12 7 5)" \
  "add_test(NAME Sweep.Shard2 COMMAND $sweep 8 5 3)" \
  "add_test(NAME Browser COMMAND sh -c [=[$tap]=])" \
  'add_test(NAME Unit.Skips COMMAND sh -c "echo \"[  SKIPPED ] not here\"")' \
  'set_tests_properties(Unit.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")'
make_tree red \
  'add_test(NAME E2e.Passes COMMAND true)' \
  'add_test(NAME E2e.ScreenDiffers COMMAND sh -c "echo pictures: $0/test-output/E2e.ScreenDiffers/1-side-by-side.svg; exit 1" ${CMAKE_BINARY_DIR})' \
  "add_test(NAME Browser COMMAND sh -c [=[$tap_failing]=])"

cd "$work"
# Each case: the trees, the exit status expected, and lines the output must hold.
check() {
  local expect_status=$1 trees=$2
  shift 2
  local status=0
  # shellcheck disable=SC2086
  bash "$source_dir/scripts/run_tests.sh" -j 2 $trees > out.txt 2>&1 || status=$?
  if [ "$expect_status" = 0 ] && [ "$status" -ne 0 ]; then fail "$trees: status $status, expected 0"; fi
  if [ "$expect_status" != 0 ] && [ "$status" -eq 0 ]; then fail "$trees: status 0, expected a failure"; fi
  for line in "$@"; do
    grep -qxF -- "$line" out.txt || { cat out.txt >&2; fail "$trees: no line '$line'"; }
  done
}

check 0 "green" \
  "fault sweep, names as written: 10 host calls in a whole run, 9 of them swept with 20 faults: 12 reached the box, 8 were absorbed" \
  "6 passed, 0 failed, 1 skipped"
tail -n 1 out.txt | grep -qxF "6 passed, 0 failed, 1 skipped" || fail "the verdict is not the last line"
check 1 "red green" \
  "Failed:" \
  "  E2e.ScreenDiffers" \
  "      red/test-output/E2e.ScreenDiffers/1-side-by-side.svg" \
  "  Browser: the teacher grid" \
  "8 passed, 2 failed, 1 skipped"
grep -q "== tests of green" out.txt || fail "the tree after a failing one did not run"
check 1 "green missing" "no test report in missing" "6 passed, 0 failed, 1 skipped"
