#!/usr/bin/env bash
# Relay throughput: 1 GiB from a local source through the launcher's relay
# against the same path relayed by socat and against the direct path (the
# sink reading the source itself, no relay in between), measured in the same
# run; once over one connection, once over 64 at a time (16 MiB each). Prints
# the ratios relay/direct (at most about 1) and relay/socat (above 1 means
# the relay is faster than socat).
#
#   bench/weiter_bench.sh [build folder, default build/default] [runs, default 3]
#
# Needs root: it runs in a network namespace of its own, so the relay takes
# its real port 8099 and nothing is reachable from outside.
set -euo pipefail
hier=$(cd "$(dirname "$0")" && pwd)
bau=$(cd "${1:-$hier/../build/default}" && pwd)
runden=${2:-3}

if [ -z "${KVL_BENCH_NETZRAUM:-}" ]; then
  exec unshare -n env KVL_BENCH_NETZRAUM=1 "$0" "$bau" "$runden"
fi
ip link set lo up

gib=$((1 << 30))
viele=64
je=$((gib / viele))
last="/usr/bin/python3 $hier/weiter_last.py"
ordner=$(mktemp -d /tmp/kvl-weiter-bench-XXXXXX)
pids=()
aufraeumen() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$ordner"
}
trap aufraeumen EXIT

warten_auf_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "weiter_bench: nothing listens on port $1" >&2
  exit 1
}

# the "devices": one source per connection size
$last quelle 9000 "$gib" & pids+=($!)
$last quelle 9001 "$je" & pids+=($!)
# socat on the same path, with a backlog that takes 64 connects at once (its
# default of 5 drops SYNs and measures the retry time instead)
# (its complaints about the readiness probes hanging up are dropped)
socat TCP-LISTEN:8201,fork,reuseaddr,backlog=128 TCP:127.0.0.1:9000 2>/dev/null & pids+=($!)
socat TCP-LISTEN:8202,fork,reuseaddr,backlog=128 TCP:127.0.0.1:9001 2>/dev/null & pids+=($!)

# the launcher, with its relay pointed at a source through its own API
mkdir -p "$ordner/heim" "$ordner/tmp"
HOME="$ordner/heim" TMPDIR="$ordner/tmp" KVL_KEIN_BROWSER=1 KVL_SP=en KVL_RUHE_SEK=3600 \
  KVL_URL_DATEI="$ordner/url" "$bau/korvalo" >"$ordner/ausgabe" 2>&1 & pids+=($!)
for _ in $(seq 100); do [ -s "$ordner/url" ] && break; sleep 0.1; done
url=$(cat "$ordner/url")
[[ $url =~ ^http://127\.0\.0\.1:([0-9]+)/#([0-9a-f]{32})$ ]] || { cat "$ordner/ausgabe" >&2; exit 1; }
lport=${BASH_REMATCH[1]} token=${BASH_REMATCH[2]}
api() {
  curl -sS --fail-with-body -H "X-Token: $token" -H "Content-Type: application/json" \
    -d "$2" "http://127.0.0.1:$lport/api/$1"
}
relais_auf() {
  api merken "{\"url\":\"http://127.0.0.1:$1/#0123456789abcdef0123456789abcdef\",\"ip\":\"127.0.0.1\"}" >/dev/null
  api weiterleiten '{"an":"1"}' | grep -q '"port":"8099"' || { echo "weiter_bench: relay not on 8099" >&2; exit 1; }
}
for p in 9000 9001 8201 8202; do warten_auf_port $p; done

median() { printf '%s\n' "$@" | sort -g | sed -n "$(((runden + 1) / 2))p"; }

# median of $runden runs, relay, socat and the direct path taking turns
messen() {  # relay port, socat port, source port, connections, bytes each
  local r=() s=() d=()
  for _ in $(seq "$runden"); do
    r+=("$($last ziehen "$1" "$4" "$5")")
    s+=("$($last ziehen "$2" "$4" "$5")")
    d+=("$($last ziehen "$3" "$4" "$5")")
  done
  awk -v r="$(median "${r[@]}")" -v s="$(median "${s[@]}")" -v d="$(median "${d[@]}")" \
    -v n="$4" -v g="$gib" 'BEGIN {
    mib = g / 1048576
    printf "relay %2d connection(s), 1 GiB: relay %7.0f MiB/s, direct %7.0f MiB/s, socat %7.0f MiB/s, relay/direct %.2f, relay/socat %.2f\n",
      n, mib / r, mib / d, mib / s, d / r, s / r }'
}

relais_auf 9000
messen 8099 8201 9000 1 "$gib"
relais_auf 9001
messen 8099 8202 9001 "$viele" "$je"
