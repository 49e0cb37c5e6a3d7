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
# Packages link as the source tree's default does (docs/architecture.md,
# "How the executables are linked"): the fast start and the small memory are
# what a player installs, and a next module built on libcorvelle-dev inherits
# the same choice. lintian's tags for a static program are overridden, with
# the reason, in packaging/.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCORVELLE_TESTS=OFF -DCORVELLE_LINK=static \
  -DCMAKE_INSTALL_PREFIX=/usr -DCORVELLE_INSTALL_GAMESDIR=games \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
lintian --fail-on error,warning --display-info "$dir"/*.deb
ls "$dir"/*.deb
