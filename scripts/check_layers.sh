#!/usr/bin/env bash
# The layers of src/ include only what lies below them:
#
#   main.cpp, api  <- flow <- program <- handoff <- datapath, prorate
#   <- console <- platform: term, process <- dosfs <- text, host
#
# (term and dosfs use text; process answers in dosfs's codes; everything in
# platform sits on host). Prints every include that points upwards or
# sideways and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

platform='platform/host platform/text platform/dosfs platform/process platform/term'
declare -A allowed=(
  [platform/host]='platform/host'
  [platform/text]='platform/text'
  [platform/dosfs]='platform/host platform/text platform/dosfs'
  [platform/process]='platform/host platform/dosfs platform/process'
  [platform/term]='platform/host platform/text platform/term'
  [console]="$platform console"
  [datapath]="$platform console datapath"
  [prorate]="$platform console prorate"
  [handoff]="$platform console datapath prorate handoff"
  [program]="$platform console datapath prorate handoff program"
  [flow]="$platform console datapath prorate handoff program flow"
  [api]="$platform console datapath prorate handoff program flow api corvelle"
  [main.cpp]="program flow"
)

# The layer a path under src/ (or an include's target) belongs to.
layer_of() {
  case $1 in
    platform/*/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "$1" ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(layer_of "${file#src/}")
  if [[ -z ${allowed[$from]+set} ]]; then
    echo "$file: in no known layer (add it to scripts/check_layers.sh)"; status=1; continue
  fi
  while IFS=: read -r line target; do
    to=$(layer_of "$target")
    if [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "$file:$line: $from includes $target ($to is not below it)"; status=1
    fi
  done < <(grep -noE '^#include "[^"]+"' "$file" | sed -E 's/^([0-9]+):#include "([^"]+)"/\1:\2/')
done < <(find src -name '*.cpp' -o -name '*.hpp' | sort)
exit $status
