"""Delays the packets that reach a simulated GX device, as a long link does.

Runs inside the device (its network namespace) with the delay in ms as the
argument. iptables hands every packet coming in on eth0 to netfilter queue 0
(NFQUEUE with --queue-bypass, so without this process packets pass at once);
this process lets each one go after the delay, in the order they came. Only
the packet's number travels over the netlink socket, not its bytes.
"""

import collections
import socket
import struct
import sys
import time

NETLINK_NETFILTER = 12
NFNL_SUBSYS_QUEUE = 3
NFQNL_MSG_PACKET, NFQNL_MSG_VERDICT, NFQNL_MSG_CONFIG = 0, 1, 2
NFQA_CFG_CMD, NFQA_CFG_PARAMS, NFQA_CFG_QUEUE_MAXLEN = 1, 2, 3
NFQA_PACKET_HDR, NFQA_VERDICT_HDR = 1, 2
NFQNL_CFG_CMD_BIND = 1
NFQNL_COPY_META = 1
NF_ACCEPT = 1
NLM_F_REQUEST, NLM_F_ACK = 1, 4
NLMSG_ERROR = 2
QUEUE = 0


def attr(typ, daten):
    laenge = 4 + len(daten)
    return struct.pack("=HH", laenge, typ) + daten + b"\0" * (-laenge % 4)


def nachricht(typ, attrs, flags=NLM_F_REQUEST):
    kopf = struct.pack("=BBH", socket.AF_UNSPEC, 0, socket.htons(QUEUE))  # nfgenmsg
    rumpf = kopf + b"".join(attrs)
    return struct.pack("=IHHII", 16 + len(rumpf), (NFNL_SUBSYS_QUEUE << 8) | typ, flags, 0,
                       0) + rumpf


def einrichten(s):
    for n in (nachricht(NFQNL_MSG_CONFIG, [attr(NFQA_CFG_CMD, struct.pack("!BxH", NFQNL_CFG_CMD_BIND, 0))],
                        NLM_F_REQUEST | NLM_F_ACK),
              nachricht(NFQNL_MSG_CONFIG, [attr(NFQA_CFG_PARAMS, struct.pack("!IB", 0, NFQNL_COPY_META)),
                                           attr(NFQA_CFG_QUEUE_MAXLEN, struct.pack("!I", 65536))],
                        NLM_F_REQUEST | NLM_F_ACK)):
        s.send(n)
        antwort = s.recv(4096)
        laenge, typ = struct.unpack_from("=IH", antwort)
        if typ == NLMSG_ERROR and struct.unpack_from("=i", antwort, 16)[0] != 0:
            raise OSError(-struct.unpack_from("=i", antwort, 16)[0], "nfqueue config")


def paketNummern(daten):
    """Packet ids of the PACKET messages in one netlink read."""
    i = 0
    while i + 16 <= len(daten):
        laenge, typ = struct.unpack_from("=IH", daten, i)
        if laenge < 16:
            break
        if typ == (NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET:
            j = i + 20  # nlmsghdr + nfgenmsg
            while j + 4 <= i + laenge:
                alen, atyp = struct.unpack_from("=HH", daten, j)
                if alen < 4:
                    break
                if atyp & 0x7FFF == NFQA_PACKET_HDR:
                    yield struct.unpack_from("!I", daten, j + 4)[0]
                j += (alen + 3) & ~3
        i += (laenge + 3) & ~3


def main():
    verzug = int(sys.argv[1]) / 1000.0
    s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_NETFILTER)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    s.bind((0, 0))
    einrichten(s)
    wartend = collections.deque()  # (due time, packet id), due times in order
    while True:
        jetzt = time.monotonic()
        while wartend and wartend[0][0] <= jetzt:
            nr = wartend.popleft()[1]
            s.send(nachricht(NFQNL_MSG_VERDICT,
                             [attr(NFQA_VERDICT_HDR, struct.pack("!II", NF_ACCEPT, nr))]))
        s.settimeout(max(0.0005, wartend[0][0] - jetzt) if wartend else None)
        try:
            daten = s.recv(1 << 16)
        except socket.timeout:
            continue
        except OSError:  # ENOBUFS after a burst: the kernel dropped messages, go on
            continue
        angekommen = time.monotonic()
        for nr in paketNummern(daten):
            wartend.append((angekommen + verzug, nr))


if __name__ == "__main__":
    main()
