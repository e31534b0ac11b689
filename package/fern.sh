# Remote command of the install: the launcher passes the one line below to ssh
# as the command and writes the install stream into the session's stdin.
# Lines starting with "#" are dropped by bauen.py; the command stays one line.
#
# Work folder /tmp/korvalo-neu.PID (umask 077: only root can enter); stdin
# without CRs into "ein"; the text after the last "::KEY:" of each line into
# schluessel.pub; the text after "::B64:" joined, base64-decoded and unpacked
# as gzip tar; then start.sh takes over with the same process. The first step
# that fails ends the chain: the folder goes and one ASCII FEHLER= line comes.
d=/tmp/korvalo-neu.$$;rm -rf "$d"&&(umask 077&&mkdir "$d")&&tr -d '\r'>"$d/ein"&&sed -n 's/.*::KEY://p' "$d/ein">"$d/schluessel.pub"&&sed -n 's/.*::B64://p' "$d/ein"|tr -d '\n'|base64 -d>"$d/paket.tgz"&&rm -f "$d/ein"&&tar -xzf "$d/paket.tgz" -C "$d"&&rm -f "$d/paket.tgz"&&test -f "$d/Korvalo/start.sh"&&exec sh "$d/Korvalo/start.sh" --installieren "$d";rm -rf "$d";echo "FEHLER=Das Programm kam nicht vollstaendig auf dem GX-Geraet an - Starter erneut aufrufen"
