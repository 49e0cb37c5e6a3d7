#!/usr/bin/env bash
# Prints the benchmark tables of the bench build: every figure against its
# baseline measured in the same run, with its goal, PASS or OVER. The
# classroom's figures are measured even when one of the first table is OVER;
# the run fails when any does.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
status=0
# The web terminal peers' npm packages exactly as pinned in their lock file,
# installed again only when it changes; node-pty's addon is built against
# the installed node's headers.
peers="$here/peers"
if [ -x "$build/classroom/classroom_peers" ] && ! cmp -s "$peers/package-lock.json" "$peers/node_modules/.setup-lock.json"; then
  echo "bench: installing the web terminal peers' npm packages"
  (cd "$peers" && npm_config_nodedir=/usr npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$peers/package-lock.json" "$peers/node_modules/.setup-lock.json"
fi
"$build/bench/bench_table" || status=$?
# The classroom: 100 runs at once through their WebSockets, memory per run.
if [ -x "$build/classroom/classroom_load" ]; then
  "$build/classroom/classroom_load" || status=$?
fi
# The classroom beside the web terminals a teacher could pick instead.
if [ -x "$build/classroom/classroom_peers" ]; then
  "$build/classroom/classroom_peers" || status=$?
fi
exit "$status"
