#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default build,
# then the whole suite again under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

for preset in default asan; do
  echo "== $preset: build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests" >&2
  ctest --preset "$preset" -j "$jobs" ${KVL_CTEST_ARGS:-}
done

# The device program's tests once more from a copy of the tree under /tmp:
# a fresh clone often lives there, and the test masks /tmp in its namespace.
echo "== geraet_paket from a copy under /tmp" >&2
kopie=$(mktemp -d /tmp/kvl-kopie.XXXXXX)
trap 'rm -rf "$kopie"' EXIT
tar --exclude=./.git --exclude=./build --exclude=./tests/browser/node_modules -cf - . |
  tar -C "$kopie" -xf -
sh "$kopie/package/test_geraet.sh"
