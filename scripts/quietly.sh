#!/usr/bin/env bash
# Runs a step of the Makefile with its output kept in a log, not on the
# screen: one line says what it does and how long it took; when it fails,
# the end of the log follows, and where the whole log is.
#
#   scripts/quietly.sh WHAT LOG COMMAND...
set -uo pipefail
what=$1 log=$2
shift 2
mkdir -p "$(dirname "$log")"
start=$(date +%s)
printf '%s ... ' "$what"
if "$@" >"$log" 2>&1; then
  echo "done in $(($(date +%s) - start)) s"
  exit 0
else
  status=$?
  echo "FAILED (status $status)"
  tail -n 150 "$log"
  echo "$what failed; the whole log is $log"
  exit "$status"
fi
