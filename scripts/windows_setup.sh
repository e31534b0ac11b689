#!/usr/bin/env bash
# Everything the Windows build (preset `windows`) and its Wine tests need:
# Debian's MinGW-w64 (POSIX threads, for std::thread), Wine and Xvfb, and
# libsodium and RE2 built for the target from Debian's own source packages.
# Boost and nlohmann are header-only: the prefix gets links to their header
# folders alone, so the cross compiler never sees the host's /usr/include.
#
# The result lives outside the tree, in $KVL_WINDOWS_CACHE (default
# /var/cache/korvalo-windows); a second run only checks it. Run as root on
# Debian 12. Builds run with `nice`: the machine may be shared.
set -euo pipefail

cache=${KVL_WINDOWS_CACHE:-/var/cache/korvalo-windows}
prefix=$cache/prefix
ziel=x86_64-w64-mingw32
jobs=$(nproc)

pakete=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 xvfb x11-apps imagemagick
  # the check of korvalo.exe's kind
  file
  # building the two libraries from their Debian sources
  dpkg-dev autoconf automake libtool make unicode-data python3
  # header-only libraries (the host's packages carry the headers)
  libboost-dev nlohmann-json3-dev
)
. "$(dirname "$0")/pakete.sh"
pakete_installieren windows_setup "${pakete[@]}"

mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$cache/quellen"
ln -sfn /usr/include/boost "$prefix/include/boost"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
# nlohmann's CMake package finds its headers relative to itself: in the prefix.
mkdir -p "$prefix/share/cmake"
ln -sfn /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json"

# `apt-get source` needs deb-src entries; the machine may have only deb ones.
quellen_da() { apt-get source --print-uris -qq "$1" 2>/dev/null | grep -q "\.dsc"; }
quelle_holen() {
  local paket=$1
  if ! quellen_da "$paket"; then
    local datei=/etc/apt/sources.list.d/korvalo-deb-src.sources
    if [ ! -f "$datei" ]; then
      echo "windows_setup: adding deb-src entries ($datei)" >&2
      {
        for f in /etc/apt/sources.list.d/*.sources; do
          [ -f "$f" ] && [ "$f" != "$datei" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" && echo
        done
      } >"$datei"
      if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
          >/etc/apt/sources.list.d/korvalo-deb-src.list
      fi
    fi
    apt-get update -qq
  fi
  (cd "$cache/quellen" && rm -rf "$paket"-* && apt-get source -qq "$paket" >/dev/null 2>&1)
  ls -d "$cache/quellen/$paket"-*/ | head -1
}

if [ ! -f "$prefix/lib/libsodium.a" ]; then
  quelle=$(quelle_holen libsodium)
  echo "windows_setup: building libsodium for $ziel (a few minutes)" >&2
  (
    cd "$quelle"
    # The Debian source carries no generated configure script.
    nice autoreconf -fi >/dev/null 2>&1
    nice ./configure --host=$ziel --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking CC=$ziel-gcc-posix >/dev/null
    nice make -j"$jobs" >/dev/null
    make install >/dev/null
  )
fi

if [ ! -f "$prefix/lib/libre2.a" ]; then
  quelle=$(quelle_holen re2)
  echo "windows_setup: building RE2 for $ziel (a few minutes)" >&2
  (
    cd "$quelle"
    # Debian's source lacks the generated Unicode tables; its own patch
    # (applied by apt-get source) points their generator at unicode-data.
    nice make -j"$jobs" REBUILD_TABLES=1 CXX=$ziel-g++-posix AR=$ziel-ar \
      CXXFLAGS="-O2 -std=c++17" LDFLAGS= obj/libre2.a >/dev/null
    cp obj/libre2.a "$prefix/lib/"
    mkdir -p "$prefix/include/re2"
    cp re2/re2.h re2/set.h re2/stringpiece.h re2/filtered_re2.h "$prefix/include/re2/"
  )
  cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
Name: re2
Description: RE2 for $ziel, built from the Debian source
Version: 0
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lre2
EOF
fi
echo "windows_setup: ready in $prefix" >&2
