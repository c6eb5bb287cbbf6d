"""A second computer on a private link, and what a DNS-SD browser there sees.

Two network namespaces joined by a veth pair: side a is where the advertiser runs (a namespace of
its own, or the caller's namespace), side b is the peer. python3-zeroconf browses from any side
through mdns_browse.py. Needs root (network namespaces).
"""
import itertools
import json
import os
import socket
import subprocess
import time
from pathlib import Path

BROWSE = Path(__file__).with_name("mdns_browse.py")

SERVICE = "_ostrel._tcp.local."
ADDRESS_A = "10.77.0.1"
ADDRESS_B = "10.77.0.2"

_links = itertools.count()


def run(*args, timeout=20, **kw):
    return subprocess.run(args, check=True, timeout=timeout, capture_output=True, text=True, **kw)


def in_ns(ns, *command):
    """`command` run in namespace `ns`; None is the caller's own namespace."""
    return ["ip", "netns", "exec", ns, *command] if ns else list(command)


def _ip(ns, *args):
    return ["ip", *(["-n", ns] if ns else []), *args]


def _wait_for_carrier(ns, iface, seconds=5):
    deadline = time.monotonic() + seconds
    while "NO-CARRIER" in run(*_ip(ns, "link", "show", "dev", iface)).stdout:
        if time.monotonic() > deadline:
            raise AssertionError(f"{iface} has no carrier after {seconds} s")
        time.sleep(0.05)


class Link:
    """Namespaces a and b, joined by veth interfaces iface_a / iface_b.

    With `a_is_here`, side a is the caller's own namespace: programs started the ordinary way
    advertise on the link, and only the peer needs `in_ns`.
    """

    def __init__(self, a_is_here=False):
        tag = f"{os.getpid() % 100000}{next(_links)}"
        self.a = None if a_is_here else f"cvmdns{tag}a"
        self.b = f"cvmdns{tag}b"
        self.iface_a, self.iface_b = f"cvm{tag}a", f"cvm{tag}b"

    def up(self):
        for ns in (self.a, self.b):
            if ns:
                run("ip", "netns", "add", ns)
            # Addresses usable at once: no duplicate-address wait on the fresh link.
            run(*in_ns(ns, "sysctl", "-qw", "net.ipv6.conf.all.accept_dad=0", "net.ipv6.conf.default.accept_dad=0"))
            run(*_ip(ns, "link", "set", "lo", "up"))
        run("ip", "link", "add", self.iface_a, *(["netns", self.a] if self.a else []), "type", "veth",
            "peer", "name", self.iface_b, "netns", self.b)
        run(*_ip(self.a, "addr", "add", f"{ADDRESS_A}/24", "dev", self.iface_a))
        run(*_ip(self.b, "addr", "add", f"{ADDRESS_B}/24", "dev", self.iface_b))
        run(*_ip(self.a, "link", "set", self.iface_a, "up"))
        run(*_ip(self.b, "link", "set", self.iface_b, "up"))
        # The carrier comes up a moment later; a responder started before that may miss the link.
        for ns, iface in ((self.a, self.iface_a), (self.b, self.iface_b)):
            _wait_for_carrier(ns, iface)

    def down(self):
        if not self.a:
            # The caller's namespace lives on: take its end of the pair away explicitly.
            subprocess.run(["ip", "link", "del", self.iface_a], capture_output=True)
        for ns in (self.a, self.b):
            if ns:
                subprocess.run(["ip", "netns", "del", ns], capture_output=True)


def expected_host():
    host = socket.gethostname()
    while host.endswith(".local"):
        host = host[: -len(".local")]
    return f"{host or 'ostrel'}.local."


def zeroconf_browse(ns, seconds=6, instances=1):
    """What python3-zeroconf in `ns` resolves for the service type (a list of dicts, see mdns_browse.py)."""
    out = run(*in_ns(ns, "/usr/bin/python3", str(BROWSE), SERVICE, str(seconds), str(instances)),
              timeout=seconds + 15).stdout
    return json.loads(out)


def check_zeroconf_view(found, instance, port, txt, address=ADDRESS_A):
    """`found` is exactly one resolved instance with these values, on this machine's host name."""
    assert [f["name"] for f in found] == [f"{instance}.{SERVICE}"], found
    service = found[0]
    assert service["resolved"], service
    assert service["server"] == expected_host()
    assert service["port"] == port
    assert address in service["addresses"]
    assert service["txt"] == txt
