#!/usr/bin/env bash
# Includes point one way. In src/, from the ground up:
#
#   host, text            the host-call table; UTF-8 and the glyphs
#   dos, term             DOS rules and services; the cell screen, renderer,
#                         keys and keyboard (pure: they never call the host)
#   platform              the POSIX adapters and their twins: host under the
#                         interfaces of dos and term
#   console <- datapath, prorate <- handoff <- flow
#                         the program, on the interfaces of dos and term only
#   program               the composition root: the adapters meet the program
#   api, main.cpp         the public runtime; the entry
#
# Outside src/: the next modules in tools/ build on the runtime as the
# program does, but never on the first module's flow nor on the adapters;
# the pictures tool, the classroom and the benchmarks run the program as a
# process and share only text/ with it, the public headers and the two facts
# they check a class's files against (the required files, the module
# header). Prints every include that breaks this and exits 1 when there is
# one.
set -euo pipefail
cd "$(dirname "$0")/.."

src_layers='host text dos term platform console datapath prorate handoff flow program api'
engine='text dos term'
program_layers="$engine console datapath prorate handoff"
shared_with_processes='text corvelle datapath/required_files.hpp handoff/module_header.hpp'
declare -A allowed=(
  [host]='host'
  [text]='text'
  [dos]='text dos'
  [term]='text term'
  [platform]="host $engine platform"
  [console]="$engine console"
  [datapath]="$engine console datapath"
  [prorate]="$engine console prorate"
  [handoff]="$engine console datapath prorate handoff"
  [flow]="$program_layers flow"
  [program]="host platform $program_layers flow program"
  [api]="host platform $program_layers flow program api corvelle"
  [main.cpp]='program flow'
  [next-module]="host $program_layers program corvelle"
  [pictures]='text'
  [classroom]="$shared_with_processes"
  [bench]="$shared_with_processes"
)

# The layer of a file: src/ by its folder, the other trees as a whole.
layer_of_file() {
  case $1 in
    src/*/*) local rest=${1#src/}; echo "${rest%%/*}" ;;
    src/*) echo "${1#src/}" ;;
    tools/screen_svg/* | tools/pictures/*) echo pictures ;;
    tools/*) echo next-module ;;
    classroom/*) echo classroom ;;
    bench/*) echo bench ;;
  esac
}

# The layer an include names, or "" for a header of the including tree's own.
layer_of_include() {
  local first=${1%%/*}
  if [[ $1 == */* && ( " $src_layers " == *" $first "* || $first == corvelle ) ]]; then
    echo "$first"
  fi
}

status=0
while IFS= read -r file; do
  from=$(layer_of_file "$file")
  if [[ -z $from || -z ${allowed[$from]+set} ]]; then
    echo "$file: in no known layer (add it to scripts/check_layers.sh)"; status=1; continue
  fi
  while IFS=: read -r line target; do
    to=$(layer_of_include "$target")
    if [[ -z $to ]]; then
      [[ $file == src/* ]] || continue
      echo "$file:$line: includes $target, which is in no layer"; status=1; continue
    fi
    if [[ " ${allowed[$from]} " != *" $to "* && " ${allowed[$from]} " != *" $target "* ]]; then
      echo "$file:$line: $from includes $target ($to is not below it)"; status=1
    fi
  done < <(grep -noE '^#include "[^"]+"' "$file" | sed -E 's/^([0-9]+):#include "([^"]+)"/\1:\2/')
done < <(find src tools classroom/src classroom/tests classroom/bench bench \
           \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) | sort)
exit $status
