#!/usr/bin/env bash
# test_paket.sh BUILD VERSION CPACK CMAKE (root, Debian)
# Makes the Debian package of the build BUILD, checks it with lintian and its
# menu entry with desktop-file-validate, installs it with apt-get, starts the
# installed /usr/bin/korvalo, fetches its page, ends it, removes the package
# and checks that none of its files is left. Also packs the Windows archive
# from a stand-in .exe and checks that a missing Windows build is skipped.
set -euo pipefail
bau=$1 version=$2 cpack=$3 cmake=$4
quelle=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/kvl-paket-XXXXXX)
pid= installiert=
aufraeumen() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$installiert" ] && apt-get -y -q -o DPkg::Lock::Timeout=600 purge korvalo >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap aufraeumen EXIT
fehler() { echo "FEHLER: $*" >&2; exit 1; }

echo "== cpack" >&2
"$cpack" --config "$bau/CPackConfig.cmake" -B "$tmp/pakete" >"$tmp/cpack.txt" 2>&1 \
  || { cat "$tmp/cpack.txt" >&2; fehler "cpack failed"; }
deb="$tmp/pakete/korvalo_${version}_amd64.deb"
[ -f "$deb" ] || fehler "no $deb: $(ls "$tmp/pakete")"
dpkg-deb --info "$deb" >&2
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fehler "package version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'openssh-client' || fehler "Depends lacks openssh-client"
dpkg-deb -f "$deb" Depends | grep -q 'xdg-utils' || fehler "Depends lacks xdg-utils"
! dpkg-deb -f "$deb" Depends | grep -Eq -- '-dev\b|cmake|gtest' || fehler "Depends names build packages"

echo "== desktop-file-validate, lintian" >&2
dpkg-deb -x "$deb" "$tmp/inhalt"
desktop-file-validate "$tmp/inhalt/usr/share/applications/korvalo.desktop" \
  || fehler "desktop-file-validate"
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1 || true
cat "$tmp/lintian.txt" >&2
! grep -q '^E: ' "$tmp/lintian.txt" || fehler "lintian reports errors"

echo "== Windows archive" >&2
printf 'MZ stand-in' >"$tmp/korvalo.exe"
zip="$tmp/win/korvalo-${version}-windows.zip"
"$cmake" "-DVERSION=$version" "-DEXE=$tmp/korvalo.exe" "-DQUELLE=$quelle/windows" \
  "-DZIEL=$tmp/win" -P "$quelle/windows_zip.cmake" >&2
[ "$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")" \
  = "LIESMICH.txt README.txt korvalo.exe" ] || fehler "Windows archive holds the wrong files"
"$cmake" "-DVERSION=$version" "-DEXE=$tmp/nicht.exe" "-DQUELLE=$quelle/windows" \
  "-DZIEL=$tmp/win" -P "$quelle/windows_zip.cmake" >"$tmp/ohne.txt" 2>&1 || fehler "missing Windows build fails"
grep -q 'No Windows build' "$tmp/ohne.txt" || fehler "no message for a missing Windows build"
[ ! -e "$zip" ] || fehler "an old Windows archive stays after a missing build"

# Other runs of this test install the same package: one at a time.
exec 9>/tmp/korvalo-paket-test.lock
flock 9
export DEBIAN_FRONTEND=noninteractive
apt() { apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >"$tmp/apt.txt" 2>&1 || { cat "$tmp/apt.txt" >&2; fehler "apt-get $*"; }; }
if dpkg-query -W -f='${Status}' korvalo 2>/dev/null | grep -q 'ok installed'; then
  echo "korvalo was installed before this test: removing it first" >&2
  apt purge korvalo
fi

echo "== apt-get install" >&2
installiert=1
apt install "$deb"
dpkg-query -L korvalo >"$tmp/dateien.txt"
[ "$(dpkg-query -W -f='${Version}' korvalo)" = "$version" ] || fehler "installed version"
for pfad in /usr/bin/korvalo /usr/share/applications/korvalo.desktop \
  /usr/share/icons/hicolor/48x48/apps/korvalo.png /usr/share/icons/hicolor/scalable/apps/korvalo.svg \
  /usr/share/doc/korvalo/copyright /usr/share/doc/korvalo/changelog.gz /usr/share/man/man1/korvalo.1.gz; do
  grep -qx "$pfad" "$tmp/dateien.txt" || fehler "the package lacks $pfad"
done
! readelf -S /usr/bin/korvalo | grep -q '\.symtab' || fehler "/usr/bin/korvalo is not stripped"
echo "sizes: deb $(stat -c %s "$deb") bytes, /usr/bin/korvalo $(stat -c %s /usr/bin/korvalo) bytes" >&2

echo "== start /usr/bin/korvalo" >&2
mkdir -m 700 "$tmp/heim" "$tmp/tmp"
env -i PATH=/usr/bin:/bin HOME="$tmp/heim" TMPDIR="$tmp/tmp" KVL_SP=en KVL_KEIN_BROWSER=1 \
  KVL_URL_DATEI="$tmp/url.txt" /usr/bin/korvalo >"$tmp/ausgabe.txt" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '#' "$tmp/url.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/ausgabe.txt" >&2; fehler "korvalo ended at start"; }
  sleep 0.1
done
url=$(head -n1 "$tmp/url.txt")
basis=${url%%#*} token=${url#*#}
[ -n "$token" ] && [ "$basis" != "$url" ] || fehler "no page address in the URL file: $url"
curl -sf --max-time 10 "$basis" >"$tmp/seite.html" || fehler "page not served at $basis"
grep -qi '<html' "$tmp/seite.html" || fehler "the page is not HTML"
curl -sf --max-time 10 -H "X-Token: $token" "${basis}api/zustand" >"$tmp/zustand.json" \
  || fehler "zustand not answered"
grep -q "\"version\":\"$version\"" "$tmp/zustand.json" || fehler "the binary's version: $(cat "$tmp/zustand.json")"
grep -q "v$version" "$tmp/ausgabe.txt" || fehler "the banner lacks v$version"
curl -sf --max-time 10 -X POST -H "X-Token: $token" -H 'Content-Type: application/json' \
  -d '{}' "${basis}api/beenden" >/dev/null || fehler "beenden not answered"
code=0
wait "$pid" || code=$?
pid=
[ "$code" = 0 ] || fehler "korvalo exited with $code"

echo "== apt-get purge" >&2
apt purge korvalo
installiert=
! dpkg-query -W -f='${Status}' korvalo 2>/dev/null | grep -q 'ok installed' || fehler "still installed"
# Nothing of the package is left; folders that stay belong to other packages.
while IFS= read -r pfad; do
  [ -e "$pfad" ] || [ -L "$pfad" ] || continue
  [ -d "$pfad" ] && [ ! -L "$pfad" ] && dpkg-query -S "$pfad" >/dev/null 2>&1 && continue
  fehler "left behind: $pfad"
done <"$tmp/dateien.txt"
echo "paket: ok" >&2
