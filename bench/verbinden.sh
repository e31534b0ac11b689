#!/usr/bin/env bash
# A connect with password through the launcher (API command verbinden: ssh,
# the launcher as password helper, install, device page up) against a plain
# ssh login with SSH_ASKPASS and the same options that sends the same install
# stream with the same remote command, in one run against one simulated GX
# device (sim/gx); and the size of the package the launcher carries.
#
#   bash bench/verbinden.sh [path/to/korvalo] [rounds] [sim/gx variants...]
#
# e.g. over a slow, lossy link like a phone's VPN:
#   bash bench/verbinden.sh build/default/korvalo 5 --langsam 1mbit,150ms,1%
#
# Needs root (sim/gx). Runs itself as a second PC (sim/pc), so ssh's
# known-hosts file and the launcher's files stay out of this machine's
# /root/.ssh. The first connect of each kind (program copied to the stick,
# host key stored) is not counted.
set -euo pipefail

hier=$(cd "$(dirname "$0")/.." && pwd -P)
programm=$(realpath "${1:-$hier/build/default/korvalo}")
runden=${2:-7}
varianten=("${@:3}")
paket="$(dirname "$programm")/package/paket.txt"
fern="$(dirname "$programm")/package/fern.txt"

if [ "$(id -u)" -ne 0 ]; then
  echo "verbinden.sh: braucht root (sim/gx)" >&2
  exit 1
fi
if [ -z "${KVL_BENCH_PC:-}" ]; then
  KVL_BENCH_PC=1 exec "$hier/sim/pc" -- bash "$0" "$programm" "$runden" "${varianten[@]}"
fi
for d in "$programm" "$paket" "$fern"; do
  [ -f "$d" ] || { echo "verbinden.sh: $d fehlt (erst bauen)" >&2; exit 1; }
done

ordner=$(mktemp -d /tmp/kvl-bench-XXXXXX)
name="bv$$"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  "$hier/sim/gx" stop "$name" >/dev/null 2>&1 || true
  rm -rf "$ordner"
}
trap aufraeumen EXIT

"$hier/sim/gx" start --name "$name" --besitzer $$ "${varianten[@]}" >"$ordner/geraet"
adresse=$(sed -n 's/^ADRESSE=//p' "$ordner/geraet")
passwort=$(sed -n 's/^PASSWORT=//p' "$ordner/geraet")

env -i PATH="$PATH" HOME=/root TMPDIR="$ordner" KVL_KEIN_BROWSER=1 KVL_URL_DATEI="$ordner/url" \
  KVL_RUHE_SEK=3600 KVL_SP=de "$programm" >"$ordner/ausgabe" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '#' "$ordner/url" 2>/dev/null && break
  sleep 0.1
done
url=$(cat "$ordner/url")

ns() { date +%s%N; }

# verbinden through the launcher; prints the milliseconds of the request.
launcher() {
  python3 - "$url" "$adresse" "$passwort" <<'EOF'
import json, sys, time, urllib.request
url, ip, pw = sys.argv[1:]
basis, token = url.split("#")
req = urllib.request.Request(basis + "api/verbinden", data=json.dumps({"ip": ip, "passwort": pw}).encode(),
                             headers={"X-Token": token, "Content-Type": "application/json"})
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
t0 = time.monotonic()
antwort = json.loads(opener.open(req, timeout=200).read())
ms = (time.monotonic() - t0) * 1000
if antwort.get("ok") is not True or antwort.get("anmeldung") != "passwort":
    sys.exit("verbinden fehlgeschlagen: %s" % antwort)
print("%.0f" % ms)
EOF
}

# The same login and stream with ssh alone; prints milliseconds.
direkt() {
  local t0 t1
  t0=$(ns)
  GX_PASSWORT=$passwort SSH_ASKPASS="$hier/sim/askpass" SSH_ASKPASS_REQUIRE=force DISPLAY=localhost:0 \
    ssh -T -o ControlMaster=no -o ControlPath=none -o StrictHostKeyChecking=accept-new \
    -o BatchMode=no -o PasswordAuthentication=yes -o KbdInteractiveAuthentication=yes \
    -o NumberOfPasswordPrompts=1 -o ConnectTimeout=10 \
    -o "UserKnownHostsFile=~/.ssh/tessmar_known_hosts" -o LogLevel=ERROR \
    "root@$adresse" "$(tr -d '\r\n' <"$fern")" <"$paket" >"$ordner/ssh" 2>&1
  t1=$(ns)
  grep -q '^URL=http' "$ordner/ssh" || { echo "ssh allein fehlgeschlagen:" >&2; cat "$ordner/ssh" >&2; exit 1; }
  echo $(((t1 - t0) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "GX-Gerät: ${varianten[*]:-(normal)}"
printf 'Erste Verbindung mit Installation auf den Stick: %s ms\n' "$(launcher)"
direkt >/dev/null
: >"$ordner/l"
: >"$ordner/d"
for runde in $(seq "$runden"); do
  l=$(launcher)
  d=$(direkt)
  echo "$l" >>"$ordner/l"
  echo "$d" >>"$ordner/d"
  printf 'Runde %d: verbinden %5s ms   ssh allein %5s ms\n' "$runde" "$l" "$d"
done
ml=$(median <"$ordner/l")
md=$(median <"$ordner/d")
kl=$(sort -n "$ordner/l" | head -1)
kd=$(sort -n "$ordner/d" | head -1)
quote() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
printf '%-34s %6s %10s\n' "($runden Runden)" Median schnellste
printf '%-34s %6s %10s\n' "verbinden mit Passwort [ms]" "$ml" "$kl"
printf '%-34s %6s %10s\n' "ssh allein, gleicher Strom [ms]" "$md" "$kd"
printf '%-34s %6s %10s\n' "verbinden / ssh allein" "$(quote "$ml" "$md")" "$(quote "$kl" "$kd")"
echo "paket: $(stat -c %s "$paket") Bytes in $(wc -l <"$paket") Zeilen"
