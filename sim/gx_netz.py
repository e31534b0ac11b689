"""Processes and network plumbing of the simulated GX devices (used by gx and
gx_innen.py)."""

import contextlib
import os
import signal
import socket
import subprocess
import time

NS = "kvlgx-"  # network namespace of a device
NS_ROUTER = "kvlgxr-"  # network namespace of the router in front of it
LINK = "kvlgx"  # + index: the host end of the veth pair
NETZ = "10.231"


class Fehler(Exception):
    """A failure with a message for the user of gx."""


def run(*args, pruefen=True, eingabe=None):
    r = subprocess.run(args, input=eingabe, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       stdin=None if eingabe is not None else subprocess.DEVNULL, text=True)
    if pruefen and r.returncode != 0:
        raise Fehler(" ".join(args) + ": " + r.stdout.strip())
    return r.stdout


# ---- processes ---------------------------------------------------------------


def startZeit(pid):
    """Start time of a process (clock ticks since boot), or None when it is gone.

    A zombie counts as gone: the watcher's parent is whoever adopted it, and
    that may take its time to reap."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            felder = f.read().rsplit(")", 1)[1].split()
        return None if felder[0] in ("Z", "X") else int(felder[19])
    except (OSError, ValueError, IndexError):
        return None


def lebt(pid, start):
    return bool(pid) and startZeit(pid) == start


def warteTot(pid, start, sekunden):
    ende = time.monotonic() + sekunden
    while lebt(pid, start) and time.monotonic() < ende:
        time.sleep(0.02)
    return not lebt(pid, start)


def beende(pid, start):
    """SIGTERM, then SIGKILL after 3 s; pid and start time name the process."""
    for sig, frist in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
        if not lebt(pid, start):
            return True
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, sig)
        if warteTot(pid, start, frist):
            return True
    return False


def nsPids(ns):
    return [int(p) for p in run("ip", "netns", "pids", ns, pruefen=False).split() if p.isdigit()]


def nsLeeren(ns):
    """Kills every process that is still in the network namespace."""
    ende = time.monotonic() + 5
    while time.monotonic() < ende:
        pids = [p for p in nsPids(ns) if p != os.getpid()]
        if not pids:
            return True
        for p in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(p, signal.SIGKILL)
        time.sleep(0.05)
    return not nsPids(ns)


# ---- network -------------------------------------------------------------------


def eins(ns, datei, pruefen=True):
    """Writes 1 to a /proc/sys file inside a namespace (None: the host)."""
    vorne = ["ip", "netns", "exec", ns] if ns else []
    run(*vorne, "sh", "-c", "echo 1 > " + datei, pruefen=pruefen)


def nurIpv4(ns, link):
    """No link-local IPv6 that would pass around the drop rules (if IPv6 is there)."""
    eins(ns, "/proc/sys/net/ipv6/conf/%s/disable_ipv6" % link, pruefen=False)


def netzAufbauen(g):
    i, ns, link = g["index"], g["ns"], g["link"]
    pc = "%s.%d.1" % (NETZ, i)
    run("ip", "netns", "add", ns)
    run("ip", "-n", ns, "link", "set", "lo", "up")
    if not g["router"]:
        run("ip", "link", "add", link, "type", "veth", "peer", "name", "eth0", "netns", ns)
        nah = ns
    else:
        rns = g["ns_router"]
        run("ip", "netns", "add", rns)
        run("ip", "-n", rns, "link", "set", "lo", "up")
        run("ip", "link", "add", link, "type", "veth", "peer", "name", "eth0", "netns", rns)
        nah = rns
    nurIpv4(nah, "eth0")
    nurIpv4(None, link)
    run("ip", "addr", "add", pc + "/24", "dev", link)
    run("ip", "link", "set", link, "up")
    if not g["router"]:
        run("ip", "-n", ns, "addr", "add", g["adresse"] + "/24", "dev", "eth0")
        run("ip", "-n", ns, "link", "set", "eth0", "up")
    else:
        innen = "%s.%d" % (NETZ, 128 + i)
        run("ip", "-n", rns, "addr", "add", g["router"] + "/24", "dev", "eth0")
        run("ip", "-n", rns, "link", "set", "eth0", "up")
        run("ip", "-n", ns, "link", "add", "eth0", "type", "veth", "peer", "name", "eth1",
            "netns", rns)
        nurIpv4(ns, "eth0")
        nurIpv4(rns, "eth1")
        run("ip", "-n", rns, "addr", "add", innen + ".1/24", "dev", "eth1")
        run("ip", "-n", rns, "link", "set", "eth1", "up")
        eins(rns, "/proc/sys/net/ipv4/ip_forward")
        run("ip", "-n", ns, "addr", "add", g["adresse"] + "/24", "dev", "eth0")
        run("ip", "-n", ns, "link", "set", "eth0", "up")
        run("ip", "-n", ns, "route", "add", "%s.%d.0/24" % (NETZ, i), "via", innen + ".1")
        run("ip", "route", "add", innen + ".0/24", "via", g["router"], "dev", link)
    # Dropping is done by the device's own routing: its answers go nowhere.
    if g["ssh"] == "still":
        run("ip", "-n", ns, "rule", "add", "prio", "100", "blackhole")
    elif g["ssh"] == "gefiltert":
        run("ip", "-n", ns, "rule", "add", "prio", "100", "ipproto", "tcp", "sport", "22",
            "blackhole")


def leitungBremsen(ns, langsam):
    """A slow link at the device's eth0: the rate each way (tbf; the incoming
    side through an ifb device), random loss each way (iptables), and the
    delay once per round trip, on the way in (NFQUEUE to gx_verzug.py, which
    the device runs). Delaying outgoing packets instead would throttle the
    device's TCP: a packet held in the queue still counts against its
    socket's small send budget, so a download would crawl far below RATE."""
    bit_s = langsam["bit_s"]
    # The bucket holds a few full packets at least; the queue half a second.
    tbf = ["tbf", "rate", "%dbit" % bit_s, "burst", str(max(4 * 1514, bit_s // 8 // 50)),
           "latency", "500ms"]
    run("ip", "-n", ns, "link", "add", "ifb0", "type", "ifb")
    run("ip", "-n", ns, "link", "set", "ifb0", "up")
    run("ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", "eth0", "root", *tbf)
    run("ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", "eth0", "handle", "ffff:",
        "ingress")
    run("ip", "netns", "exec", ns, "tc", "filter", "add", "dev", "eth0", "parent", "ffff:",
        "protocol", "all", "u32", "match", "u32", "0", "0", "action", "mirred", "egress",
        "redirect", "dev", "ifb0")
    run("ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", "ifb0", "root", *tbf)
    ipt = ["ip", "netns", "exec", ns, "iptables-legacy", "-w"]
    if langsam["verlust"] > 0:
        for kette, seite in (("INPUT", "-i"), ("OUTPUT", "-o")):
            run(*ipt, "-A", kette, seite, "eth0", "-m", "statistic", "--mode", "random",
                "--probability", "%.6f" % langsam["verlust"], "-j", "DROP")
    if langsam["verzug_ms"] > 0:
        run(*ipt, "-A", "INPUT", "-i", "eth0", "-j", "NFQUEUE", "--queue-num", "0",
            "--queue-bypass")


def antwortet(adresse, port, banner, sekunden):
    """Waits until adresse:port accepts (and sends an SSH banner, if asked)."""
    ende = time.monotonic() + sekunden
    while time.monotonic() < ende:
        try:
            with socket.create_connection((adresse, port), timeout=2) as s:
                s.settimeout(5)
                if not banner or s.recv(64).startswith(b"SSH-"):
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def linkDa(link):
    return os.path.exists("/sys/class/net/" + link)
