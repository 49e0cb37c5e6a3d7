#!/usr/bin/env bash
# Runs the fuzz targets.
#   fuzz.sh run TARGET SEEDS WORK SECONDS
#     replays every input in SEEDS, then fuzzes for SECONDS; new inputs go to
#     WORK (the seeds are never written), a failing input to WORK/findings/.
#   fuzz.sh all BUILD_DIR SECONDS
#     every target of a fuzz build in turn.
# A finding, once mended, goes into the target's seed corpus in tests/fuzz/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

run() {
  local target="$1" seeds="$2" work="$3" seconds="$4"
  mkdir -p "$work/corpus" "$work/findings"
  # Every seed on its own first, so that a seed that fails is named.
  "$target" -runs=0 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/findings/" "$seeds"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$seeds"
}

case "${1:-}" in
  run) shift; run "$@" ;;
  all)
    build="$2" seconds="$3" failed=0
    for target in "$build"/*_fuzz; do
      name="$(basename "$target" _fuzz)"
      echo "== $name: ${seconds}s"
      if ! run "$target" "$here/tests/fuzz/$name" "$build/fuzz-work/$name" "$seconds" 2>"$build/fuzz-work-$name.log"; then
        echo "   FAILED: see $build/fuzz-work-$name.log and $build/fuzz-work/$name/findings/"
        failed=1
      fi
      grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/fuzz-work-$name.log" | sed 's/^/   /' || true
    done
    exit "$failed" ;;
  *) echo "usage: $0 run TARGET SEEDS WORK SECONDS | all BUILD_DIR SECONDS" >&2; exit 2 ;;
esac
