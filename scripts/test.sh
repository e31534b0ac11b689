#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in named stages, each
# followed by its duration:
#   default  the default build and its whole suite
#   asan     the suite's C++ parts again under AddressSanitizer + UBSan
#   tsan     the launcher, relay and runner tests under ThreadSanitizer
#   fuzz     a short run of every fuzz target on its seed corpus
#   tmp      the device program's tests from a copy of the tree under /tmp
#   windows  korvalo.exe (preset windows) and the launcher tests against it
#            under Wine; its cross libraries are cached outside the tree
#            (scripts/windows_setup.sh), a cold cache costs a few minutes more.
# KVL_STAGES picks and orders stages (default: all of them); KVL_CTEST_ARGS
# goes to ctest in the default and asan stages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bauen() {  # preset, cmake --build arguments...
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "$@"
}

stufe_default() {
  bauen default
  # The Wine tests have a stage of their own.
  ctest --preset default -j "$jobs" -LE windows ${KVL_CTEST_ARGS:-}
}

# Under the sanitizers only what runs the launcher's C++: the browser tests and
# the device program's own suites (Python on the simulated device) ran in the
# default stage already and would only run again slower.
ohne_cxx='^(geraet_paket_.*|geraet_archiv_.*|wache_geraet_.*|sim_gx|katalog_meldungen|schichten)$'
# The other device kinds run the same launcher code as the default device; the
# sanitizers see it there once.
andere_arten='^Arten/GeraeteArten\.HauptwegeLaufen/(Busybox|Dropbear|BusyboxDropbear)$'

stufe_asan() {
  bauen asan
  ctest --preset asan -j "$jobs" -LE browser -E "$ohne_cxx|$andere_arten" ${KVL_CTEST_ARGS:-}
}

stufe_tsan() {
  bauen tsan --target korvalo kvl_tests kvl_launcher_tests kvl_netz_tests
  # The launcher tests (the real binary under load), then the relay and the
  # child-process runner.
  ctest --preset tsan -j "$jobs" -L launcher
  ctest --preset tsan -j "$jobs" -R '^(Weiter|Weiterleiten|LaufTest|LaufKonsole)\.'
}

stufe_fuzz() {
  bauen fuzz
  bash scripts/fuzz.sh "${KVL_FUZZ_SEK:-50}"
}

# The device program's tests once more from a copy of the tree under /tmp:
# a fresh clone often lives there, and the test masks /tmp in its namespace.
stufe_tmp() {
  local kopie
  kopie=$(mktemp -d /tmp/kvl-kopie.XXXXXX)
  tar --exclude=./.git --exclude=./build --exclude=./tests/browser/node_modules -cf - . |
    tar -C "$kopie" -xf -
  local rc=0
  sh "$kopie/package/test_geraet.sh" || rc=$?
  rm -rf "$kopie"
  return "$rc"
}

# The Linux test build drives the .exe: configured with its build folder, it
# registers the launcher tests a second time under the label windows. The
# tray screenshot lands beside the browser tests' ones.
stufe_windows() {
  bash scripts/windows_setup.sh
  bauen windows
  cmake --preset default -DKVL_WINDOWS_BAU="$PWD/build/windows" >/dev/null
  cmake --build --preset default -j "$jobs" --target kvl_launcher_tests
  ctest --preset default -j "$jobs" -L windows
}

gesamt=$SECONDS
for stufe in ${KVL_STAGES:-default asan tsan fuzz tmp windows}; do
  anfang=$SECONDS
  echo "== $stufe" >&2
  "stufe_$stufe"
  echo "== $stufe: $((SECONDS - anfang)) s" >&2
done
echo "== all stages: $((SECONDS - gesamt)) s" >&2
