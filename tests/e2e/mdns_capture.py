"""Listens on the mDNS group of a test link and reports the probes one address sends. Run inside
the peer's namespace.

Usage: mdns_capture.py SOURCE RESPONDER SECONDS
Prints a JSON list, one item per probe from RESPONDER (a query with an authority section) in the
order heard: the seconds since the start and, for each question, whether its unicast-response
bit was set.
"""
import json
import select
import socket
import struct
import sys
import time

GROUP = "224.0.0.251"


def skip_name(data, at):
    while True:
        length = data[at]
        if length & 0xC0 == 0xC0:
            return at + 2
        if length == 0:
            return at + 1
        at += 1 + length


def main():
    source, responder, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("", 5353))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton(source))
    print("listening", file=sys.stderr, flush=True)
    probes = []
    start = time.monotonic()
    while (left := start + seconds - time.monotonic()) > 0:
        ready, _, _ = select.select([s], [], [], left)
        if not ready:
            continue
        data, (address, _) = s.recvfrom(9000)
        _, flags, questions, _, authorities, _ = struct.unpack(">6H", data[:12])
        if address != responder or flags & 0x8000 or not authorities:
            continue
        at, unicast = 12, []
        for _ in range(questions):
            at = skip_name(data, at)
            _, qclass = struct.unpack(">2H", data[at:at + 4])
            unicast.append(bool(qclass & 0x8000))
            at += 4
        probes.append({"at": round(time.monotonic() - start, 3), "unicast": unicast})
    print(json.dumps(probes))


main()
