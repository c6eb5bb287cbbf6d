"""A querier on the peer side of a test link: sends DNS queries and reports the responses that
came from one address. Run inside the peer's namespace.

Usage: mdns_query.py SOURCE RESPONDER NAME TYPE GAP COUNT LISTEN [--legacy]
Sends COUNT identical queries for NAME/TYPE (PTR, A) GAP seconds apart from the address SOURCE
(to the mDNS group; from port 5353, or with --legacy from a port of its own), listens LISTEN
seconds more, and prints a JSON object: the seconds (from the first query) at which responses
from RESPONDER arrived, multicast to the group and unicast to the querier.
"""
import json
import select
import socket
import struct
import sys
import time

GROUP = "224.0.0.251"
TYPES = {"A": 1, "PTR": 12}


def query(name, qtype):
    labels = b"".join(bytes([len(part)]) + part.encode() for part in name.rstrip(".").split("."))
    return struct.pack(">6H", 0x1234, 0, 1, 0, 0, 0) + labels + b"\0" + struct.pack(">2H", TYPES[qtype], 1)


def main():
    source, responder, name, qtype, gap, count, listen = sys.argv[1:8]
    legacy = "--legacy" in sys.argv[8:]
    group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    group.bind(("", 5353))
    group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton(source))
    if legacy:
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.bind((source, 0))
    else:
        sender = group
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    packet = query(name, qtype)
    seen = {"multicast": [], "unicast": []}
    start = time.monotonic()
    sends = [start + i * float(gap) for i in range(int(count))]
    end = sends[-1] + float(listen)
    while (now := time.monotonic()) < end:
        while sends and sends[0] <= now:
            sender.sendto(packet, (GROUP, 5353))
            sends.pop(0)
        wake = min([end] + sends)
        ready, _, _ = select.select([group] + ([sender] if legacy else []), [], [], max(0.0, wake - now))
        for sock in ready:
            data, (address, _) = sock.recvfrom(9000)
            flags = struct.unpack(">H", data[2:4])[0]
            if address == responder and flags & 0x8000:
                seen["multicast" if sock is group else "unicast"].append(round(time.monotonic() - start, 3))
    print(json.dumps(seen))


main()
