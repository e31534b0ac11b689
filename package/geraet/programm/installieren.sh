#!/bin/sh
# Install step, run from the checked copy in /tmp/korvalo.d by start.sh.
#   $1  the work folder /tmp/korvalo-neu.N with Korvalo/ and schluessel.pub
# Registers the PC key that came with the stream, brings the program onto the
# stick or SD card, removes the work folder and this copy, and hands over to
# start.sh on the medium. Keeps the process number of start.sh (exec), which
# holds the install lock until the device page runs.

arbeit=$1
hier=$(cd "$(dirname "$0")" && pwd -P)

if [ -s "$arbeit/schluessel.pub" ]; then
	python3 "$hier/schluessel.py" pc "$arbeit/schluessel.pub"
fi
python3 "$hier/installieren.py" "$arbeit"
rc=$?
ziel=$(cat "$arbeit/ziel" 2>/dev/null)
if [ -z "$ziel" ] && [ "$rc" -ne 1 ]; then
	echo "FEHLER=Korvalo ließ sich nicht auf den Stick bringen – den Starter erneut aufrufen"
fi

rm -rf "$arbeit" "$hier"
if [ -z "$ziel" ] || [ ! -f "$ziel/start.sh" ]; then
	if [ "$(cat /tmp/korvalo.d/sperre/pid 2>/dev/null)" = "$$" ]; then
		rm -rf /tmp/korvalo.d/sperre
	fi
	exit 1
fi
exec sh "$ziel/start.sh"
