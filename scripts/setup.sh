#!/usr/bin/env bash
# Installs every Debian package (and the npm packages of the browser tests)
# that building, running and testing the launcher needs. Idempotent: quiet and
# quick when nothing is missing. Run as root on Debian 12.
set -euo pipefail

pakete=(
  # build
  g++ cmake ninja-build pkg-config clang-format
  libboost-dev libre2-dev libsodium-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  # fuzzing: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  # runtime tools the launcher drives
  openssh-client
  # embedding the page and the device package
  python3
  # simulated GX device
  openssh-server iproute2 util-linux procps psmisc
  # its variants: a BusyBox userland, a second SSH server
  busybox dropbear-bin iptables
  # browser tests and benchmarks
  chromium wrk socat hyperfine curl
  # packages a user installs (.deb with menu entry and icon) and their checks
  dpkg-dev lintian desktop-file-utils xdg-utils
)
# The machine may bring its own Node.js with npm (not Debian's packages, which
# would conflict with it): only install Debian's when there is no node at all.
command -v node >/dev/null && command -v npm >/dev/null || pakete+=(nodejs npm)

. "$(dirname "$0")/pakete.sh"
pakete_installieren setup "${pakete[@]}"

# playwright-core drives Debian's Chromium; it never downloads a browser of its own.
oben=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$oben/tests/browser/package.json" ] && [ ! -d "$oben/tests/browser/node_modules/playwright-core" ]; then
  echo "setup: npm install in tests/browser" >&2
  (cd "$oben/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent >/dev/null)
fi

# The Windows build and its Wine tests only when asked: `setup.sh windows`.
if [ "${1:-}" = windows ]; then
  bash "$oben/scripts/windows_setup.sh"
fi
