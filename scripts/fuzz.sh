#!/usr/bin/env bash
# Runs every fuzz target of the "fuzz" preset for a while on its committed
# seed corpus (fuzz/korpus/<target>, left untouched; new inputs go to a
# temporary folder). Usage: scripts/fuzz.sh [seconds per target, default 50]
# [targets...]. Prints the executions of each target; fails on a finding,
# whose input libFuzzer writes to build/fuzz/funde/.
set -euo pipefail
cd "$(dirname "$0")/.."
sekunden=${1:-50}
shift || true
ziele=("$@")
((${#ziele[@]})) || ziele=(anfrage json antwortzeilen code merken)
funde=build/fuzz/funde
mkdir -p "$funde"
neu=$(mktemp -d)
trap 'rm -rf "$neu"' EXIT
for z in "${ziele[@]}"; do
  mkdir -p "$neu/$z"
  log="$neu/$z.log"
  if ! build/fuzz/fuzz/fuzz_"$z" -max_total_time="$sekunden" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=1024 -artifact_prefix="$funde/$z-" "$neu/$z" "fuzz/korpus/$z" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: $z found a fault (input in $funde)" >&2
    exit 1
  fi
  laeufe=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $z: $laeufe executions in $sekunden s"
done
