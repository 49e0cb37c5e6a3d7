#!/usr/bin/env bash
# Installs what a fresh machine lacks, from Debian's archive (Debian 12 or
# later; as root, or through sudo), for one purpose:
#
#   scripts/setup.sh run        building and running the program (make run)
#   scripts/setup.sh classroom  that, and the classroom server and its page
#                               (make build, make classroom)
#   scripts/setup.sh test       everything: the tests, the packages, the
#                               fuzz and memory checks, the benchmarks
#                               (make check, make test, make bench, ...)
#
# Every package the project needs is in the lists below, by group: add a
# package to the group of the command that needs it, with its reason.
set -euo pipefail
purpose=${1:-test}

# Building and running the program: the compiler, CMake, and terminfo (the
# renderer reads the terminal's description; its static archive for the
# static link).
run_packages=(cmake g++ pkg-config libncurses-dev)

# The classroom server: libvterm (the server's screen of each run), Boost's
# Beast and Asio (HTTP and WebSocket), SQLite (the roster), libsodium
# (password hashes, tokens), OpenSSL (TLS); npm for the page's packages.
classroom_packages=(libvterm-dev libboost-dev libsqlite3-dev libsodium-dev libssl-dev npm)

# The tests, and the other checks and measurements.
test_packages=(
  # GoogleTest for every C++ suite; libvterm reads the program's screen.
  libgtest-dev libgmock-dev libvterm-dev
  # The format check (make check).
  clang-format
  # The fuzz build: clang 16's libFuzzer, and std::source_location.
  clang-16 libclang-rt-16-dev
  # The classroom's browser tests drive Debian's chromium; its TLS tests
  # make certificates with openssl.
  chromium openssl
  # The classroom behind a web server: its browser tests run Debian's nginx
  # in front of it (one server, and a school of two); the installed page's
  # font is the system's (the package test serves it from there); the
  # Prometheus text-format parser reads the school's /metrics.
  nginx fonts-dejavu-core python3-prometheus-client
  # The Debian packages: build flags, packing, their check.
  dpkg-dev fakeroot file lintian
  # make memcheck.
  valgrind
  # make bench: Google Benchmark (the curses peer uses libncurses-dev);
  # terminado, a web terminal the classroom is measured against (the other,
  # node-pty with ws, comes from npm by bench/run.sh).
  libbenchmark-dev python3-terminado
)

case "$purpose" in
  run) wanted=("${run_packages[@]}") ;;
  classroom) wanted=("${run_packages[@]}" "${classroom_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${classroom_packages[@]}" "${test_packages[@]}") ;;
  *) echo "setup: unknown purpose '$purpose' (run, classroom or test)" >&2; exit 2 ;;
esac

# A package counts as there when dpkg has it, or when a command of its name
# is on PATH (a tool installed some other way).
have() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed' || command -v "$1" >/dev/null
}
need=()
for p in "${wanted[@]}"; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if ! command -v apt-get >/dev/null; then
    echo "setup: this machine has no apt-get; install these by hand: ${need[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The classroom's page and its browser tests: the npm packages exactly as
# pinned in the lock file, installed again only when the lock file changes.
if [ "$purpose" != run ]; then
  web="$(dirname "$0")/../classroom/web"
  if [ -f "$web/package-lock.json" ] && ! cmp -s "$web/package-lock.json" "$web/node_modules/.setup-lock.json"; then
    echo "setup: installing the classroom page's npm packages"
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$web/package-lock.json" "$web/node_modules/.setup-lock.json"
  fi
fi
