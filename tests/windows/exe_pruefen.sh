#!/usr/bin/env bash
# korvalo.exe is a 64-bit Windows program of the graphical subsystem that
# needs no DLL beside it: every DLL in its import table is one that Windows
# itself brings, which here means one in the system folder of the run's Wine
# prefix (MinGW's runtime DLLs, libstdc++-6.dll and the like, are not there).
#   exe_pruefen.sh KORVALO.EXE WINE-ORDNER
set -euo pipefail
exe=$1
system=$2/prefix/drive_c/windows/system32
art=$(file -b "$exe")
case $art in
"PE32+ executable (GUI) x86-64"*) echo "korvalo.exe: $art" ;;
*) echo "korvalo.exe is no 64-bit Windows program with a graphical subsystem: $art"; exit 1 ;;
esac
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "korvalo.exe has no import table"; exit 1; }
fehlt=0
for dll in $dlls; do
  if [ -z "$(find "$system" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
    echo "korvalo.exe imports $dll, which Windows does not bring"
    fehlt=1
  fi
done
echo "imports:" $dlls
exit $fehlt
