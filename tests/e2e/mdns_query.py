"""A querier on the peer side of a test link: sends DNS queries and reports the responses that
came from one address. Run inside the peer's namespace.

Usage: mdns_query.py SOURCE RESPONDER NAME TYPE GAP COUNT LISTEN [--legacy] [--direct] [--truncated]
                     [--known-ptr INSTANCE]
Sends COUNT identical queries for NAME/TYPE (PTR, A) GAP seconds apart from the address SOURCE
(to the mDNS group; from port 5353, or with --legacy from a port of its own), listens LISTEN
seconds more, and prints a JSON object: the seconds (from the first query) at which responses
from RESPONDER arrived, multicast to the group and unicast to the querier.
--direct sends each query to RESPONDER itself instead of the group; --truncated sets the TC bit
(more known answers follow); --known-ptr sends, 0.1 s after each query, a packet without
questions whose one known answer is the PTR record NAME -> INSTANCE (TTL 4500).
"""
import json
import select
import socket
import struct
import sys
import time

GROUP = "224.0.0.251"
TYPES = {"A": 1, "PTR": 12}
TC = 0x0200
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux's value; Python 3.11 does not name it


def encode_name(name):
    return b"".join(bytes([len(part)]) + part.encode() for part in name.rstrip(".").split(".")) + b"\0"


def query(name, qtype, flags=0):
    return struct.pack(">6H", 0x1234, flags, 1, 0, 0, 0) + encode_name(name) + struct.pack(">2H", TYPES[qtype], 1)


def known_ptr(name, instance):
    rdata = encode_name(instance)
    return (struct.pack(">6H", 0, 0, 0, 1, 0, 0) + encode_name(name) + struct.pack(">2HIH", 12, 1, 4500, len(rdata))
            + rdata)


def main():
    source, responder, name, qtype, gap, count, listen = sys.argv[1:8]
    options = sys.argv[8:]
    legacy, direct, truncated = "--legacy" in options, "--direct" in options, "--truncated" in options
    known = options[options.index("--known-ptr") + 1] if "--known-ptr" in options else None
    group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    group.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)  # to tell unicast from multicast
    group.bind(("", 5353))
    group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton(source))
    if legacy:
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.bind((source, 0))
    elif direct:  # from port 5353 of SOURCE itself (a unicast query takes its source from the route)
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sender.bind((source, 5353))
    else:
        sender = group
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    packet = query(name, qtype, TC if truncated else 0)
    to = (responder if direct else GROUP, 5353)
    seen = {"multicast": [], "unicast": []}
    start = time.monotonic()
    sends = [(start + i * float(gap), packet) for i in range(int(count))]
    if known:
        sends += [(start + i * float(gap) + 0.1, known_ptr(name, known)) for i in range(int(count))]
        sends.sort()
    end = sends[-1][0] + float(listen)
    while (now := time.monotonic()) < end:
        while sends and sends[0][0] <= now:
            sender.sendto(sends.pop(0)[1], to)
        wake = min([end] + [at for at, _ in sends])
        ready, _, _ = select.select([group] + ([sender] if sender is not group else []), [], [], max(0.0, wake - now))
        for sock in ready:
            data, ancillary, _, (address, _) = sock.recvmsg(9000, 256)
            destination = None
            for level, kind, value in ancillary:
                if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                    destination = socket.inet_ntoa(value[8:12])  # in_pktinfo: ifindex, spec_dst, addr
            flags = struct.unpack(">H", data[2:4])[0]
            if address == responder and flags & 0x8000:
                multicast = sock is group and destination == GROUP
                seen["multicast" if multicast else "unicast"].append(round(time.monotonic() - start, 3))
    print(json.dumps(seen))


main()
