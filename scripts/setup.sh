#!/usr/bin/env bash
# Installs what a fresh machine lacks for building and testing, from Debian's archive.
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v npm >/dev/null || need+=(npm)
# Libraries and tools the build, the tests, the benchmarks and the packages use.
# The fuzz build takes clang 16: its libFuzzer, and std::source_location.
for p in libvterm-dev libgtest-dev libgmock-dev libbenchmark-dev \
         clang libclang-rt-14-dev valgrind libncurses-dev \
         libboost-dev libsqlite3-dev libsodium-dev libssl-dev \
         chromium lintian bubblewrap dpkg-dev fakeroot file openssl \
         clang-16 libclang-rt-16-dev; do
  have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
# The classroom's page and its browser tests: the npm packages exactly as
# pinned in the lock file, installed again only when the lock file changes.
web="$(dirname "$0")/../classroom/web"
if [ -f "$web/package-lock.json" ] && ! cmp -s "$web/package-lock.json" "$web/node_modules/.setup-lock.json"; then
  echo "setup: installing the classroom page's npm packages"
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$web/package-lock.json" "$web/node_modules/.setup-lock.json"
fi
