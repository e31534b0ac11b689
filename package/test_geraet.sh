#!/bin/sh
# Tests of the device program, for real on this machine: as root inside a
# private mount and network namespace (tmpfs over /run, /data, /root, /tmp;
# tmpfs sticks under /run/media; a real sshd on the loopback), so nothing of
# the host is touched and nothing is left behind.
#   sh package/test_geraet.sh            all tests
#   KORVALO_TEST_SCHNELL=1 sh ...        without the two slow time-out cases
# Exit status 0 when all passed; the last line is "N passed, M failed".

hier=$(cd "$(dirname "$0")" && pwd -P)
# The private root below has fresh /run, /tmp, /root and /data: a checkout in
# one of them would vanish, so the tests run from a copy of this folder taken
# through the working directory, which stays reachable under the masks.
cd "$hier" || exit 1
if [ "$(id -u)" -ne 0 ]; then
	echo "test_geraet.sh: needs root (mount and network namespace)"
	echo "0 passed, 1 failed"
	exit 1
fi
if [ -z "$KORVALO_TEST_NS" ]; then
	KORVALO_TEST_NS=1 exec unshare --mount --net --propagation private sh "$hier/test_geraet.sh" "$@"
fi
if [ "$KORVALO_TEST_NS" = 1 ]; then
	# A root of our own on a tmpfs: the host's folders bound in, and fresh
	# /run, /tmp, /root and /data (the host may have no /data at all).
	ip link set lo up || exit 1
	mount -t tmpfs -o mode=0755,size=256m tmpfs /run || exit 1
	R=/run/wurzel
	mkdir "$R"
	for d in /*; do
		n=${d#/}
		case "$n" in run | tmp | root | data | lost+found) continue ;; esac
		if [ -L "$d" ]; then
			ln -s "$(readlink "$d")" "$R/$n"
		elif [ -d "$d" ]; then
			mkdir "$R/$n" && mount --rbind "$d" "$R/$n" || exit 1
		fi
	done
	mkdir -m 0755 "$R/run" "$R/data" "$R/run/media" "$R/run/sshd"
	mkdir -m 0700 "$R/root"
	mkdir -m 1777 "$R/tmp"
	mkdir -m 0755 "$R/run/quelle" && cp -R . "$R/run/quelle" || exit 1
	# The package build reads the version and the shared limits beside it.
	cp ../VERSION ../grenzen.json "$R/run/" || exit 1
	KORVALO_TEST_NS=2 exec chroot "$R" /bin/sh /run/quelle/test_geraet.sh "$@"
fi
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
exec /usr/bin/python3 "$hier/test_geraet.py" "$@"
