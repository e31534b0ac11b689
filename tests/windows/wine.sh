#!/usr/bin/env bash
# A throw-away Wine prefix and an Xvfb display for one run of the Windows
# tests (Wine needs a display for the tray window). Every Wine process of the
# run must see the same TMPDIR: Debian's Wine keeps the server's socket in a
# folder below it, and another TMPDIR would start a second server for the
# same prefix (slow, and the launcher's windows would be out of the tools' reach).
#   wine.sh start ORDNER   fresh prefix in ORDNER/prefix, display number in ORDNER/display
#   wine.sh stopp ORDNER   ends the Wine server and Xvfb, removes ORDNER
set -euo pipefail
ordner=$2
wine=${KVL_WINE:-/usr/lib/wine/wine64}
case $1 in
start)
  [ -f "$ordner/xvfb.pid" ] && kill "$(cat "$ordner/xvfb.pid")" 2>/dev/null || true
  rm -rf "$ordner"
  mkdir -p "$ordner"
  exec 3>"$ordner/display"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  echo $! >"$ordner/xvfb.pid"
  for _ in $(seq 100); do [ -s "$ordner/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$ordner/display") WINEPREFIX=$ordner/prefix WINEDEBUG=-all
  export TMPDIR=$ordner/tmp
  mkdir -p "$WINEPREFIX" "$TMPDIR"
  # The server stays for the whole run: each launcher then starts in moments.
  "${wine%/*}/wineserver" -p >/dev/null 2>&1 </dev/null
  "$wine" wineboot -i >/dev/null 2>&1
  echo "wine prefix ready, DISPLAY=$DISPLAY"
  ;;
stopp)
  WINEPREFIX=$ordner/prefix TMPDIR=$ordner/tmp "${wine%/*}/wineserver" -k 2>/dev/null || true
  [ -f "$ordner/xvfb.pid" ] && kill "$(cat "$ordner/xvfb.pid")" 2>/dev/null || true
  rm -rf "$ordner"
  ;;
esac
