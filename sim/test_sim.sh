#!/usr/bin/env bash
# Tests of the simulated GX device: real namespaces, real sshd, real ssh.
# Needs root. Run: bash sim/test_sim.sh   (exit 0 when all pass)
set -u

sim=$(cd "$(dirname "$0")" && pwd)
gx="$sim/gx"
tmp=$(mktemp -d /tmp/test_sim.XXXXXX)
praefix="t$$"  # device names of this run; other runs may have devices too
namen=()
bestanden=0
gescheitert=0
uebersprungen=0

aufraeumen() {
  ((${#namen[@]})) && "$gx" stop "${namen[@]}" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap aufraeumen EXIT

ok() { echo "ok   - $1"; bestanden=$((bestanden + 1)); }
nok() {
  echo "FAIL - $1"
  [ -n "${2-}" ] && printf '%s\n' "$2" | sed 's/^/       | /'
  gescheitert=$((gescheitert + 1))
}
# erwarte TEXT AUSGABE MUSTER: passes when AUSGABE matches the extended regex
erwarte() { if grep -Eq -- "$3" <<<"$2"; then ok "$1"; else nok "$1 (erwartet: $3)" "$2"; fi; }
erwarteNicht() { if grep -Eq -- "$3" <<<"$2"; then nok "$1 (unerwartet: $3)" "$2"; else ok "$1"; fi; }

# starte KUERZEL OPTIONEN...: starts a device owned by this script; its
# lines go to $tmp/KUERZEL; wert KUERZEL FELD reads one of them.
starte() {
  local k=$1
  shift
  namen+=("$praefix$k")
  "$gx" start --name "$praefix$k" --besitzer $$ "$@" >"$tmp/$k" 2>"$tmp/$k.err"
}
wert() { sed -n "s/^$2=//p" "$tmp/$1"; }

# gxssh KUERZEL [ssh options...] -- BEFEHL: password login through sim/askpass
gxssh() {
  local k=$1
  shift
  GX_PASSWORT=$(wert "$k" PASSWORT) SSH_ASKPASS="$sim/askpass" SSH_ASKPASS_REQUIRE=force \
    timeout 30 ssh -F none -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
    -o LogLevel=ERROR -o ConnectTimeout=3 -o NumberOfPasswordPrompts=1 \
    -o PubkeyAuthentication=no -o User=root "$@" </dev/null 2>&1
}

# probe ADRESSE PORT: offen, abgelehnt or still (3 s)
probe() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import socket, sys
try:
    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=3).close()
    print("offen")
except ConnectionRefusedError:
    print("abgelehnt")
except OSError:
    print("still")
EOF
}

# nichtsUebrig NAME LINK: nothing of that device is left on the host. LINK is
# what link printed while it ran: its host link counts as left only while that
# very interface exists, not when a newer device has taken the freed name.
nichtsUebrig() {
  local n=$1 link=${2%:*} nr=${2##*:} reste=""
  ip netns list | grep -Eq "^kvlgxr?-$n( |$)" && reste+="netns "
  [ -n "$link" ] && [ -e "/sys/class/net/$link" ] && [ "$(cat "/sys/class/net/$link/ifindex")" = "$nr" ] &&
    reste+="link:$link "
  grep -q "/run/kvl-gx/${n}[ /]" /proc/self/mountinfo && reste+="mount "
  [ -e "/run/kvl-gx/$n" ] && reste+="zustand "
  pgrep -f "/run/kvl-gx/$n( |$)|_waechter $n$" >/dev/null && reste+="prozess "
  echo "$reste"
}
# link KUERZEL: the host end of the device's veth pair as NAME:IFINDEX (the
# kernel does not hand out an interface index again soon)
link() {
  local l
  l="kvlgx$(wert "$1" PC_ADRESSE | cut -d. -f3)"
  echo "$l:$(cat "/sys/class/net/$l/ifindex" 2>/dev/null)"
}

[ "$(id -u)" = 0 ] || { echo "test_sim: braucht root"; echo "0 passed, 1 failed"; exit 1; }

# --- two devices started at the same time -----------------------------------
starte a --web80 &
pa=$!
starte b --kein-passwort --nur-lesen &
pb=$!
wait $pa && wait $pb && ok "zwei Geräte starten gleichzeitig" ||
  nok "zwei Geräte starten gleichzeitig" "$(cat "$tmp/a.err" "$tmp/b.err")"
erwarte "Start nennt Adresse, Passwort, Hostschlüssel" "$(cat "$tmp/a")" \
  '^ADRESSE=10\.231\.[0-9]+\.2$'
[ "$(wert a ADRESSE)" != "$(wert b ADRESSE)" ] && ok "jedes Gerät hat seine Adresse" ||
  nok "jedes Gerät hat seine Adresse" "$(cat "$tmp/a" "$tmp/b")"
[ "$(wert a PASSWORT)" != "$(wert b PASSWORT)" ] &&
  ok "Passwort ist je Gerät zufällig" || nok "Passwort ist je Gerät zufällig"

A=$(wert a ADRESSE)
B=$(wert b ADRESSE)

# --- a normal device ------------------------------------------------------------
aus=$(gxssh a "$A" 'id -u; hostname; echo "$SSH_CONNECTION";
  for t in sh base64 tar sed tr gzip python3; do command -v $t >/dev/null || echo fehlt:$t; done
  echo hallo > /data/probe && cat /data/probe
  echo stick > /run/media/sda1/probe && cat /run/media/sda1/probe
  ls -A /root | wc -l')
erwarte "Anmeldung mit Passwort als root" "$aus" '^0$'
erwarte "SSH-Sitzung kommt auf der Geräteadresse an" "$aus" " $A 22$"
erwarteNicht "Werkzeuge des Geräts da" "$aus" 'fehlt:'
erwarte "/data beschreibbar" "$aus" '^hallo$'
erwarte "Medium unter /run/media beschreibbar" "$aus" '^stick$'

aus=$(GX_PASSWORT=falsch SSH_ASKPASS="$sim/askpass" SSH_ASKPASS_REQUIRE=force timeout 30 \
  ssh -F none -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o ConnectTimeout=3 \
  -o NumberOfPasswordPrompts=1 -o PubkeyAuthentication=no "root@$A" true </dev/null 2>&1)
erwarte "falsches Passwort abgelehnt" "$aus" 'Permission denied'

# The device program daemonises its web server on 8099; the host reaches it.
gxssh a "$A" 'cd /tmp; setsid python3 -m http.server 8099 >/dev/null 2>&1 </dev/null &
  for i in $(seq 50); do python3 -c "import socket; socket.create_connection((\"127.0.0.1\", 8099))" 2>/dev/null && break; sleep 0.1; done' >/dev/null
erwarte "Port 8099 des Geräts vom PC erreichbar" "$(probe "$A" 8099)" '^offen$'
erwarte "--web80: Port 80 offen" "$(probe "$A" 80)" '^offen$'
erwarte "ohne --web80: Port 80 abgelehnt" "$(probe "$B" 80)" '^abgelehnt$'
erwarte "Gerät sieht keine Dateien des PCs" "$("$gx" exec "$praefix"a -- sh -c 'ls /work /home/* 2>&1; ls -A /root')" \
  'No such file'

# exec: exit status and stdin pass through.
"$gx" exec "$praefix"a -- sh -c 'exit 7'
[ $? -eq 7 ] && ok "exec gibt den Exit-Status weiter" || nok "exec gibt den Exit-Status weiter"
aus=$(echo eingabe | "$gx" exec "$praefix"a -- sh -c 'cat > /data/ein; cat /data/probe /data/ein')
erwarte "exec sieht die Dateien des Geräts und liest stdin" "$aus" $'hallo\neingabe'

# --- host keys ------------------------------------------------------------------
echo "$A $(wert a HOSTSCHLUESSEL)" >"$tmp/kh"
streng() {
  GX_PASSWORT=$(wert a PASSWORT) SSH_ASKPASS="$sim/askpass" SSH_ASKPASS_REQUIRE=force \
    timeout 30 ssh -F none -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$tmp/kh" \
    -o ConnectTimeout=3 -o PubkeyAuthentication=no "root@$A" echo drin </dev/null 2>&1
}
erwarte "ausgegebener Hostschlüssel passt" "$(streng)" '^drin$'
"$gx" neuer-hostschluessel "$praefix"a >"$tmp/a2" 2>&1
aus=$(sed -n 's/^FINGERABDRUCK=//p' "$tmp/a2")
[ -n "$aus" ] && [ "$aus" != "$(wert a FINGERABDRUCK)" ] && ok "neuer-hostschluessel nennt neuen Schlüssel" ||
  nok "neuer-hostschluessel nennt neuen Schlüssel" "$(cat "$tmp/a2")"
erwarte "geänderter Hostschlüssel fällt ssh auf" "$(streng)" 'REMOTE HOST IDENTIFICATION HAS CHANGED'

# --- reboot: /data stays, /tmp and all processes go -------------------------------
gxssh a "$A" 'echo t > /tmp/weg; setsid sleep 600 >/dev/null 2>&1 </dev/null &' >/dev/null
"$gx" neustart "$praefix"a >/dev/null 2>"$tmp/err" || nok "neustart" "$(cat "$tmp/err")"
aus=$(gxssh a "$A" 'ls /tmp; cat /data/probe; ps -eo comm | grep -c "^sleep$"')
erwarte "nach Neustart: /data bleibt, /tmp leer, Prozesse weg" "$aus" $'^hallo\n0$'
erwarte "nach Neustart: Port 8099 zu" "$(probe "$A" 8099)" '^abgelehnt$'

# --- password login off, key login, read-only medium -----------------------------
erwarte "--kein-passwort: Passwort abgelehnt" "$(gxssh b "$B" true)" 'Permission denied \(publickey\)'
ssh-keygen -q -t ed25519 -N "" -f "$tmp/id" -C test
"$gx" exec "$praefix"b -- sh -c 'mkdir -m 700 -p /root/.ssh && cat > /root/.ssh/authorized_keys' <"$tmp/id.pub"
aus=$(timeout 30 ssh -F none -i "$tmp/id" -o IdentitiesOnly=yes -o BatchMode=yes \
  -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o ConnectTimeout=3 \
  "root@$B" 'touch /run/media/sda1/x 2>&1; echo ende' </dev/null 2>&1)
erwarte "--kein-passwort: Anmeldung mit Schlüssel" "$aus" '^ende$'
erwarte "--nur-lesen: Medium schreibgeschützt" "$aus" 'Read-only file system'

# --- failure variants ------------------------------------------------------------
starte c --ssh-aus || nok "Start --ssh-aus" "$(cat "$tmp/c.err")"
starte d --still --web80 || nok "Start --still" "$(cat "$tmp/d.err")"
starte e --ssh-gefiltert || nok "Start --ssh-gefiltert" "$(cat "$tmp/e.err")"
starte f --trennt || nok "Start --trennt" "$(cat "$tmp/f.err")"
starte g --hinter-router --kein-medium || nok "Start --hinter-router" "$(cat "$tmp/g.err")"
starte h --medium-voll || nok "Start --medium-voll" "$(cat "$tmp/h.err")"

erwarte "--ssh-aus: Connection refused" "$(gxssh c "$(wert c ADRESSE)" true)" \
  'port 22: Connection refused'
erwarte "--ssh-aus: Webport antwortet (abgelehnt)" "$(probe "$(wert c ADRESSE)" 80)" '^abgelehnt$'
erwarte "--still: ssh läuft in die Zeit" "$(gxssh d "$(wert d ADRESSE)" true)" \
  'port 22: Connection timed out'
erwarte "--still: auch Port 80 still" "$(probe "$(wert d ADRESSE)" 80)" '^still$'
erwarte "--still: im Gerät läuft sshd trotzdem" \
  "$("$gx" exec "$praefix"d -- ssh-keyscan -T 3 127.0.0.1 2>/dev/null)" 'ssh-ed25519'
erwarte "--ssh-gefiltert: ssh läuft in die Zeit" "$(gxssh e "$(wert e ADRESSE)" true)" \
  'port 22: Connection timed out'
erwarte "--ssh-gefiltert: Webport antwortet" "$(probe "$(wert e ADRESSE)" 80)" '^abgelehnt$'
erwarte "--trennt: Verbindung gleich getrennt" "$(gxssh f "$(wert f ADRESSE)" true)" \
  'kex_exchange_identification|Connection (closed|reset)'

G=$(wert g ADRESSE)
erwarte "--hinter-router: Weg über den Router" "$(ip route get "$G")" "via $(wert g ROUTER) "
[ "$(wert g PC_ADRESSE | cut -d. -f1-3)" != "$(cut -d. -f1-3 <<<"$G")" ] &&
  ok "--hinter-router: anderes Subnetz" || nok "--hinter-router: anderes Subnetz" "$(cat "$tmp/g")"
aus=$(gxssh g "$G" 'ls -A /run/media | wc -l; echo "$SSH_CONNECTION"')
erwarte "--hinter-router: ssh geht; --kein-medium: /run/media leer" "$aus" "^0$"
erwarte "--hinter-router: Gerät sieht den PC" "$aus" "^$(wert g PC_ADRESSE) "
erwarte "--medium-voll: weniger als 2048 KB frei" \
  "$("$gx" exec "$praefix"h -- df -k /run/media/sda1 | awk 'NR==2{print $4}')" '^[0-9]{1,4}$'

# --- a second PC: its own ~/.ssh ------------------------------------------------
vorher=$(ls -la ~/.ssh 2>&1; cat ~/.ssh/known_hosts 2>/dev/null | md5sum)
aus=$("$sim/pc" --heim "$tmp/pc2" sh -c 'ls -A ~ | wc -l; echo "$HOME"' 2>&1)
erwarte "pc: leerer Heimordner" "$aus" $'^0\n'"$HOME"'$'
GX_PASSWORT=$(wert a PASSWORT) SSH_ASKPASS="$sim/askpass" SSH_ASKPASS_REQUIRE=force \
  "$sim/pc" --heim "$tmp/pc2" timeout 30 ssh -F none -o StrictHostKeyChecking=accept-new \
  -o ConnectTimeout=3 -o PubkeyAuthentication=no "root@$A" true </dev/null >/dev/null 2>&1
erwarte "pc: ssh schreibt known_hosts in den eigenen Ordner" \
  "$(cat "$tmp/pc2/.ssh/known_hosts" 2>&1)" "^$A ssh-ed25519 "
[ "$vorher" = "$(ls -la ~/.ssh 2>&1; cat ~/.ssh/known_hosts 2>/dev/null | md5sum)" ] &&
  ok "pc: ~/.ssh des Rechners unberührt" || nok "pc: ~/.ssh des Rechners unberührt"
"$sim/pc" sh -c 'touch ~/nur-hier'
[ ! -e ~/nur-hier ] && ok "pc ohne --heim: tmpfs, nichts bleibt" || nok "pc ohne --heim: tmpfs, nichts bleibt"

# --- stop leaves nothing behind ---------------------------------------------------
la=$(link a)
lg=$(link g)
gxssh a "$A" 'setsid sleep 6001 >/dev/null 2>&1 </dev/null &' >/dev/null
"$gx" stop "$praefix"a "$praefix"g 2>"$tmp/err" && ok "stop" || nok "stop" "$(cat "$tmp/err")"
erwarte "stop: nichts von a übrig" "[$(nichtsUebrig "$praefix"a "$la")]" '^\[\]$'
erwarte "stop: nichts von g (mit Router) übrig" "[$(nichtsUebrig "$praefix"g "$lg")]" '^\[\]$'
pgrep -fx "sleep 6001" >/dev/null && nok "stop: daemonisierter Prozess weg" || ok "stop: daemonisierter Prozess weg"

# The address keeps its host key across a stop and a new start: a new device
# gets the lowest free address, normally the one a just left.
namen+=("$praefix"a2)
"$gx" start --name "$praefix"a2 --besitzer $$ >"$tmp/a3" 2>&1
if [ "$(sed -n 's/^ADRESSE=//p' "$tmp/a3")" = "$A" ]; then
  erwarte "stop: a bleibt weg, auch wenn a2 seine Adresse hat" \
    "[$(nichtsUebrig "$praefix"a "$la")]" '^\[\]$'
  [ "$(sed -n 's/^FINGERABDRUCK=//p' "$tmp/a3")" = "$(sed -n 's/^FINGERABDRUCK=//p' "$tmp/a2")" ] &&
    ok "gleiche Adresse, gleicher Hostschlüssel" ||
    nok "gleiche Adresse, gleicher Hostschlüssel" "$(cat "$tmp/a2" "$tmp/a3")"
else
  echo "skip - gleiche Adresse, gleicher Hostschlüssel (Adresse inzwischen vergeben)"
  uebersprungen=$((uebersprungen + 1))
fi
"$gx" stop "$praefix"a2

# The owner ends: the device goes with it.
sleep 600 &
besitzer=$!
namen+=("$praefix"w)
"$gx" start --name "$praefix"w --besitzer $besitzer >"$tmp/w" 2>&1
lw=$(link w)
kill $besitzer
wait $besitzer 2>/dev/null
for _ in $(seq 50); do [ -z "$(nichtsUebrig "$praefix"w "$lw")" ] && break; sleep 0.1; done
erwarte "--besitzer: Gerät endet mit seinem Besitzer" "[$(nichtsUebrig "$praefix"w "$lw")]" '^\[\]$'

# The device dies on its own (init killed): its watcher removes the rest.
namen+=("$praefix"x)
"$gx" start --name "$praefix"x --besitzer $$ >"$tmp/x" 2>&1
lx=$(link x)
kill -9 "$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' \
  "/run/kvl-gx/${praefix}x/geraet.json")"
for _ in $(seq 50); do [ -z "$(nichtsUebrig "$praefix"x "$lx")" ] && break; sleep 0.1; done
erwarte "abgestürztes Gerät wird weggeräumt" "[$(nichtsUebrig "$praefix"x "$lx")]" '^\[\]$'

aus=$("$gx" start --name "Kein Name" 2>&1)
[ $? -eq 1 ] && ok "ungültiger Name: Exit-Status 1" || nok "ungültiger Name: Exit-Status 1" "$aus"
erwarte "ungültiger Name: klare Meldung" "$aus" "^gx: Name 'Kein Name'"
erwarte "exec auf unbekanntes Gerät: klare Meldung" "$("$gx" exec "$praefix"nix -- true 2>&1)" \
  "kein GX-Gerät namens"

# A start killed half-way is cleaned up by stop; one told to stop cleans itself.
"$gx" start --name "$praefix"k >/dev/null 2>&1 &
p=$!
sleep 0.2
kill -9 $p
wait $p 2>/dev/null
"$gx" stop "$praefix"k >/dev/null 2>&1
erwarte "abgebrochener Start: stop räumt auf" "[$(nichtsUebrig "$praefix"k "")]" '^\[\]$'
"$gx" start --name "$praefix"t >/dev/null 2>&1 &
p=$!
sleep 0.2
kill $p
wait $p 2>/dev/null
erwarte "Start mit SIGTERM räumt selbst auf" "[$(nichtsUebrig "$praefix"t "")]" '^\[\]$'

# --- BusyBox, Dropbear, a slow link ---------------------------------------------
hilfe=$("$sim/gx" start --help 2>&1)
for v in --busybox --dropbear "--langsam RATE,VERZUG"; do
  erwarte "start --help nennt $v" "$hilfe" "^ +$v"
done
t0=$(date +%s%N)
starte bd --busybox --dropbear || nok "--busybox --dropbear startet" "$(cat "$tmp/bd.err")"
ms=$((($(date +%s%N) - t0) / 1000000))
((ms < 5000)) && ok "--busybox --dropbear steht in $ms ms" || nok "--busybox --dropbear braucht $ms ms"
BD=$(wert bd ADRESSE)
aus=$(gxssh bd "$BD" 'for t in sh tar sed base64; do readlink /bin/$t; done;
  python3 -c "print(6*7)"; ls /usr/bin | wc -l')
erwarte "--busybox: sh, tar, sed, base64 sind BusyBox" "$(grep -c '^/usr/bin/busybox$' <<<"$aus")" '^4$'
erwarte "--busybox: python3 bleibt" "$aus" '^42$'
erwarte "--dropbear: der Server ist Dropbear" \
  "$(timeout 5 /usr/bin/python3 -c "import socket,sys; print(socket.create_connection((sys.argv[1],22),3).recv(64))" "$BD")" \
  'SSH-2\.0-dropbear'
# strengLogin ZEILE: password login that accepts only the host key ZEILE
strengLogin() {
  echo "$BD $1" >"$tmp/bd.kh"
  GX_PASSWORT=$(wert bd PASSWORT) SSH_ASKPASS="$sim/askpass" SSH_ASKPASS_REQUIRE=force \
    timeout 30 ssh -F none -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$tmp/bd.kh" \
    -o ConnectTimeout=10 -o NumberOfPasswordPrompts=1 -o PubkeyAuthentication=no \
    "root@$BD" echo drin </dev/null 2>&1
}
erwarte "--dropbear: Hostschlüssel wie ausgegeben" "$(strengLogin "$(wert bd HOSTSCHLUESSEL)")" '^drin$'
erwarte "--dropbear: falsches Passwort abgelehnt" "$(GX_PASSWORT=falsch SSH_ASKPASS="$sim/askpass" \
  SSH_ASKPASS_REQUIRE=force timeout 30 ssh -F none -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o ConnectTimeout=3 -o NumberOfPasswordPrompts=1 \
  -o PubkeyAuthentication=no "root@$BD" true </dev/null 2>&1)" 'Permission denied'
"$gx" exec "$praefix"bd -- sh -c 'cat > /data/home/root/.ssh/authorized_keys' <"$tmp/id.pub"
erwarte "--dropbear: Schlüssel aus /data/home/root/.ssh" "$(timeout 30 ssh -F none -i "$tmp/id" \
  -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes \
  -o ConnectTimeout=3 "root@$BD" echo mit-schluessel 2>&1)" '^mit-schluessel$'
starte dk --dropbear --kein-passwort || nok "--dropbear --kein-passwort startet" "$(cat "$tmp/dk.err")"
erwarte "--dropbear --kein-passwort: Passwort abgelehnt" "$(gxssh dk "$(wert dk ADRESSE)" true)" \
  'Permission denied \(publickey\)'
"$gx" neuer-hostschluessel "$praefix"bd >"$tmp/bd2" 2>&1
neu=$(sed -n 's/^HOSTSCHLUESSEL=//p' "$tmp/bd2")
[ -n "$neu" ] && [ "$neu" != "$(wert bd HOSTSCHLUESSEL)" ] &&
  erwarte "--dropbear: neuer-hostschluessel gilt" "$(strengLogin "$neu")" '^drin$' ||
  nok "--dropbear: neuer-hostschluessel nennt neuen Schlüssel" "$(cat "$tmp/bd2")"
erwarte "--dropbear: alter Schlüssel abgewiesen" "$(strengLogin "$(wert bd HOSTSCHLUESSEL)")" \
  'REMOTE HOST IDENTIFICATION HAS CHANGED|Host key verification failed'

starte l --langsam 100kbit,200ms,0% || nok "--langsam startet" "$(cat "$tmp/l.err")"
L=$(wert l ADRESSE)
t0=$(date +%s%N)
gxssh l "$L" 'head -c 50000 /dev/zero' | wc -c >"$tmp/l.n"
ms=$((($(date +%s%N) - t0) / 1000000))
# 50 kB at 100 kbit/s take 4 s at least; unshaped it is well under a second.
erwarte "--langsam: 50 kB kommen an" "$(cat "$tmp/l.n")" '^50000$'
((ms >= 4000)) && ok "--langsam: Rate begrenzt ($ms ms für 50 kB)" || nok "--langsam: nur $ms ms für 50 kB"
erwarte "--langsam: ungültige Angabe klar abgelehnt" "$("$gx" start --langsam 1mbit 2>&1)" \
  'RATE,VERZUG\[,VERLUST\]'
linkL=$(link l)
"$gx" stop "$praefix"l "$praefix"dk 2>"$tmp/err" || nok "stop langsam" "$(cat "$tmp/err")"
erwarte "--langsam: stop räumt alles ab" "[$(nichtsUebrig "$praefix"l "$linkL")]" '^\[\]$'

"$gx" stop "$praefix"b "$praefix"c "$praefix"d "$praefix"e "$praefix"f "$praefix"h "$praefix"bd 2>"$tmp/err" ||
  nok "stop der übrigen" "$(cat "$tmp/err")"
namen=()

echo "$bestanden passed, $gescheitert failed$( ((uebersprungen)) && echo ", $uebersprungen skipped")"
[ "$gescheitert" -eq 0 ]
