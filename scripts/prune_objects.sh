#!/usr/bin/env bash
# Removes from a build tree the objects whose source file is gone (a file
# moved or deleted): the build never looks at them again, but the host-call
# check reads every object of the tree and would still find their calls.
#
#   scripts/prune_objects.sh TREE
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "$1" && pwd)
find "$tree" -path '*/CMakeFiles/*.dir/*' -name '*.o' -print0 |
  while IFS= read -r -d '' object; do
    binary_dir=${object%%/CMakeFiles/*}
    within=${object#"$binary_dir"/CMakeFiles/*.dir/}
    # CMake spells a step out of the target's folder as "__".
    source=$source_dir${binary_dir#"$tree"}/${within%.o}
    while [[ $source == */__/* ]]; do source=${source/\/__\//\/..\/}; done
    case "$source" in
      *.c | *.cc | *.cpp) [ -e "$source" ] || rm -f "$object" ;;
    esac
  done
