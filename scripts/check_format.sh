#!/usr/bin/env bash
# Every C and C++ file of the project follows .clang-format: lists each file
# that drifts and exits 1 when one does; `clang-format -i FILE` mends it.
# The tree is laid out by clang-format 14 (Debian 12's); another major
# version lays some lines out differently, so the check is skipped there,
# saying so.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "[  SKIPPED ] no clang-format on PATH (scripts/setup.sh test installs it)"
  exit 0
fi
version=$("$format" --version | sed -nE 's/.*version ([0-9]+)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "[  SKIPPED ] $format is version $version; the tree is laid out by clang-format 14"
  exit 0
fi
# The project's own files: those git knows, or, outside a clone, those of
# the project's folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  mapfile -t files < <(find src include tools tests classroom/src classroom/tests bench examples \
                         -name node_modules -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
                         -o -name '*.h' -o -name '*.hpp' \) -print | sort)
fi
# One run over every file; each drifting line is reported as FILE:LINE:COL.
mapfile -t drifting < <("$format" --dry-run -Werror "${files[@]}" 2>&1 |
                          sed -nE 's/^([^:]+):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' |
                          sort -u)
if [ ${#drifting[@]} -gt 0 ]; then
  echo "these files drift from .clang-format (clang-format -i mends them):"
  printf '  %s\n' "${drifting[@]}"
  exit 1
fi
echo "${#files[@]} files follow .clang-format"
