#!/usr/bin/env bash
# Runs the tests of one or more built trees and ends with one verdict:
#
#   scripts/run_tests.sh [-j JOBS] [-x LABELS] TREE...
#
# Each tree's tests run through ctest (-x leaves out the tests whose labels
# match the regular expression LABELS), one line per finished test and the output of a failed one; ctest's
# own trailer is left out, since scripts/test_summary.sh folds every tree
# into the closing line. Every tree runs even when an earlier one failed;
# the exit status is non-zero when any test failed.
set -euo pipefail
jobs=$(nproc 2>/dev/null || echo 2)
exclude=()
while getopts "j:x:" opt; do
  case "$opt" in
    j) jobs=$OPTARG ;;
    x) exclude=(-LE "$OPTARG") ;;
    *) echo "usage: $0 [-j JOBS] [-x LABELS] TREE..." >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-j JOBS] [-x LABELS] TREE..." >&2; exit 2; }

for tree in "$@"; do
  if [ ! -f "$tree/CTestTestfile.cmake" ]; then
    echo "== $tree holds no tests: is it built?"
    continue
  fi
  tree=$(cd "$tree" && pwd)
  # Only this run's reports and failure pictures stay in the tree.
  rm -rf "$tree/test-results" "$tree/test-results.xml" "$tree/test-output"
  mkdir -p "$tree/test-results"
  echo "== tests of ${tree##*/}"
  set +e
  CORVELLE_TEST_RESULTS_DIR="$tree/test-results" \
    ctest --test-dir "$tree" -j "$jobs" --output-on-failure "${exclude[@]}" \
      --output-junit "$tree/test-results.xml" \
      --test-output-size-passed 1048576 --test-output-size-failed 4194304 2>&1 |
    awk '
      /^Test project / || /^Internal ctest changing into directory/ || /^ *Start +[0-9]+: / || /^$/ { next }
      /^[0-9]+% tests passed, / { trailer = 1 }
      trailer { next }
      # "  3/520 Test  #7: Name ......   Passed    0.09 sec" as "  3/520  Passed 0.09 sec  Name"
      match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /) {
        count = $1; rest = substr($0, RLENGTH + 1)
        name = rest; sub(/ .*/, "", name)
        result = substr(rest, length(name) + 1); sub(/^[ .]*/, "", result); gsub(/  +/, " ", result)
        printf "%9s  %s  %s\n", count, result, name; fflush(); next
      }
      { print; fflush() }'
  set -e
done

echo
exec bash "$(dirname "$0")/test_summary.sh" "$@"
