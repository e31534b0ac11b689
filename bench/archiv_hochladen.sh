#!/usr/bin/env bash
# A 1 GiB backup uploaded into the customer archive through the launcher,
# against a plain copy of the same bytes to the same disk (dd, flushed to the
# disk like the launcher's copy), in one run; and the launcher's peak memory
# growth during uploads of 64 MiB and 1 GiB, which must not depend on the size.
#
#   bash bench/archiv_hochladen.sh [path/to/korvalo]
#
# Works in a fresh folder below KVL_BENCH_ORDNER (default /var/tmp) and needs
# about 2.2 GiB free there; removes it at the end. Rounds: KVL_BENCH_RUNDEN
# (default 5).
set -euo pipefail

programm=$(realpath "${1:-build/default/korvalo}")
groesse=$((1 << 30))
runden=${KVL_BENCH_RUNDEN:-5}

ordner=$(mktemp -d "${KVL_BENCH_ORDNER:-/var/tmp}/kvl-bench-XXXXXX")
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$ordner"
}
trap aufraeumen EXIT
mkdir -p "$ordner/heim" "$ordner/tmp"

ns() { date +%s%N; }
kib() { awk -v f="$1" '$1 == f":" { print $2 }' "/proc/$pid/status"; }
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # clock ticks used so far
mibs() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f", b / 1048576 / (t / 1e9) }'; }

# The backup: random bytes behind the gzip magic, read once so that both
# copies start from the page cache.
quelle() {
  head -c "$1" /dev/urandom >"$2"
  printf '\x1f\x8b' | dd of="$2" bs=2 count=1 conv=notrunc status=none
  cat "$2" >/dev/null
}
echo "erzeuge Sicherungen (1 GiB, 64 MiB) in $ordner" >&2
quelle "$groesse" "$ordner/gross.tgz"
quelle $((64 << 20)) "$ordner/mittel.tgz"

env -i PATH="$PATH" HOME="$ordner/heim" TMPDIR="$ordner/tmp" KVL_KEIN_BROWSER=1 \
  KVL_URL_DATEI="$ordner/url" KVL_ARCHIV="$ordner/archiv" KVL_RUHE_SEK=3600 KVL_SP=de \
  "$programm" >"$ordner/ausgabe" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '#' "$ordner/url" 2>/dev/null && break
  sleep 0.1
done
url=$(cat "$ordner/url")
port=$(sed -E 's|^http://127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$url")
token=${url##*#}

# One upload through a plain socket client: header, then the file straight
# from the page cache into the socket (sendfile: the sender costs little CPU,
# as a network card would not, and both cores are left to the launcher, like
# dd has them), then a half-close; the launcher's reply goes to $ordner/antwort.
# The client times itself, from the connect to the reply's last byte, into
# $ordner/dauer (nanoseconds): the start of the Python interpreter (a version
# manager's shim can take several tenths of a second) is no part of the upload.
hochladen() {
  python3 - "$port" "$token" "$1" "$2" "$ordner/antwort" "$ordner/dauer" <<'PY'
import os, socket, sys, time
port, token, datei, name, antwort, dauer = sys.argv[1:]
kopf = ("POST /api/archiv-ablegen HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Token: %s\r\n"
        "X-Geraet: bench\r\nX-Datei: %s\r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: %d\r\n\r\n" % (port, token, name, os.path.getsize(datei)))
beginn = time.monotonic_ns()
with socket.create_connection(("127.0.0.1", int(port))) as s, open(datei, "rb") as f:
    s.sendall(kopf.encode())
    s.sendfile(f)
    s.shutdown(socket.SHUT_WR)
    with open(antwort, "wb") as aus:
        while True:
            teil = s.recv(65536)
            if not teil:
                break
            aus.write(teil)
    ende = time.monotonic_ns()
with open(dauer, "w") as aus:
    aus.write("%d\n" % (ende - beginn))
PY
}
# The reply and the stored copy, checked outside the timed part: comparing
# 1 GiB takes as long as storing it.
pruefen() {
  if ! head -1 "$ordner/antwort" | grep -q ' 200 ' || ! cmp -s "$1" "$ordner/archiv/bench/$2"; then
    echo "Hochladen fehlgeschlagen:" >&2
    cat "$ordner/antwort" >&2
    exit 1
  fi
}

# Peak memory of one upload: VmHWM is reset to the current VmRSS first.
# Sets vorher (VmRSS before) and spitze (VmHWM after), in KiB.
speicher() {
  echo 5 >"/proc/$pid/clear_refs"
  vorher=$(kib VmRSS)
  hochladen "$1" "$2"
  pruefen "$1" "$2"
  rm -f "$ordner/archiv/bench/"*
  spitze=$(kib VmHWM)
}
zeile() { printf '  %-26s %6s -> %6s  Zuwachs %5s KiB\n' "$1" "$vorher" "$spitze" $((spitze - vorher)); }

# The first upload of the run also pays for its thread and buffers.
speicher "$ordner/mittel.tgz" warm_2024-01-01_0000.tgz
kalt=$(zeile "erstes Hochladen, 64 MiB:")

# dd and the upload take turns, each going first in every other round, both
# from the same source in the page cache and onto a disk without dirty pages
# (sync), so neither pays for the other's write-back.
kopieren() {
  # (bs=256K: 512 KiB and larger writes into the page cache ran several
  # times slower per byte on a 6.x kernel and made the baseline look poor)
  /usr/bin/time -f '%U %S' -o "$ordner/dd-zeit" \
    dd if="$ordner/gross.tgz" of="$ordner/kopie.tgz" bs=256K conv=fsync status=none
}
# CPU seconds per round beside the wall clock: on a shared machine they
# vary far less and show what each copy costs by itself.
hz=$(getconf CLK_TCK)
cpu_dd=() cpu_hoch=()
verhaeltnisse=()
for runde in $(seq "$runden"); do
  for schritt in $([ $((runde % 2)) = 1 ] && echo "dd hoch" || echo "hoch dd"); do
    sync
    c0=$(cpu "$pid")
    t0=$(ns)
    if [ "$schritt" = dd ]; then kopieren; else hochladen "$ordner/gross.tgz" bench_2024-05-01_1230.tgz; fi
    t1=$(ns)
    c1=$(cpu "$pid")
    if [ "$schritt" = dd ]; then
      cpu_dd+=("$(awk '{ printf "%.2f", $1 + $2 }' "$ordner/dd-zeit")")
      kopie=$((t1 - t0))
      rm -f "$ordner/kopie.tgz"
    else
      hoch=$(cat "$ordner/dauer")
      cpu_hoch+=("$(awk -v t=$((c1 - c0)) -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }')")
      pruefen "$ordner/gross.tgz" bench_2024-05-01_1230.tgz
      rm -f "$ordner/archiv/bench/"*
    fi
  done

  v=$(awk -v k="$kopie" -v h="$hoch" 'BEGIN { printf "%.2f", k / h }')
  verhaeltnisse+=("$v")
  printf 'Runde %d: Kopie (dd) %4s MiB/s   Hochladen %4s MiB/s   Hochladen/Kopie %s   CPU-s dd %s, Starter %s\n' \
    "$runde" "$(mibs "$groesse" "$kopie")" "$(mibs "$groesse" "$hoch")" "$v" "${cpu_dd[-1]}" "${cpu_hoch[-1]}"
done
median=$(printf '%s\n' "${verhaeltnisse[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

speicher "$ordner/mittel.tgz" mittel_2024-05-01_1230.tgz
mittel=$(zeile "Hochladen, 64 MiB:")
speicher "$ordner/gross.tgz" gross_2024-05-01_1230.tgz
gross=$(zeile "Hochladen, 1 GiB:")

echo
echo "Durchsatz 1 GiB, Hochladen durch den Starter / Kopie mit dd (Median aus $runden Runden): $median" \
  "(Spanne $(printf '%s\n' "${verhaeltnisse[@]}" | sort -n | sed -n '1p;$p' | paste -sd '-'))"
echo "CPU-Sekunden je GiB (Median): dd $(printf '%s\n' "${cpu_dd[@]}" | sort -g | sed -n "$(((runden + 1) / 2))p")," \
  "Starter $(printf '%s\n' "${cpu_hoch[@]}" | sort -g | sed -n "$(((runden + 1) / 2))p")"
echo "Speicher des Starters (VmRSS vorher -> VmHWM danach):"
printf '%s\n' "$kalt" "$mittel" "$gross"
