#!/usr/bin/env bash
# Builds the Debian packages into <dir> (build-package by default) and checks
# them with lintian: a tree of its own, configured with the prefix /usr, the
# program in the games directory and Debian's build flags.
set -euo pipefail
dir=${1:-build-package}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
# Packages link every library shared (docs/architecture.md, "Start-up and
# memory"): the system's updates of the C library and terminfo then reach the
# program, as Debian requires of what it installs.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCORVELLE_TESTS=OFF -DCORVELLE_LINK=dynamic \
  -DCMAKE_INSTALL_PREFIX=/usr -DCORVELLE_INSTALL_GAMESDIR=games \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
lintian --fail-on error,warning --display-info "$dir"/*.deb
ls "$dir"/*.deb
