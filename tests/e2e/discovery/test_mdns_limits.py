"""The mDNS responder's manners on a link: it does not repeat a record to the whole link for every
query, and it answers only hosts on its own links. The responder (tests/tools/mdns_advertise)
runs in one namespace of a veth pair; a raw querier runs in the other, which also holds an
address of another subnet that the responder's side reaches only through a route."""
import json
import os
import time
from pathlib import Path

import pytest

from mdns_peer import ADDRESS_A, ADDRESS_B, SERVICE, Link, expected_host, in_ns, run, zeroconf_browse
from test_mdns import NAME, SERVER_ID, TOOL, Responder, check_view

QUERY = Path(__file__).resolve().parents[1] / "mdns_query.py"
ROUTED = "10.88.0.2"  # on the peer's interface, in a subnet the responder has no address in


@pytest.fixture(scope="module")
def link():
    assert os.geteuid() == 0, "network namespaces need root"
    net = Link()
    try:
        net.up()
        run("ip", "-n", net.b, "addr", "add", f"{ROUTED}/24", "dev", net.iface_b)
        run("ip", "-n", net.a, "route", "add", "10.88.0.0/24", "via", ADDRESS_B)
        yield net
    finally:
        net.down()


@pytest.fixture(scope="module")
def responder(link, tmp_path_factory):
    assert TOOL.exists(), f"{TOOL} is not built"
    env = {**os.environ, "XDG_DATA_HOME": str(tmp_path_factory.mktemp("mdns")), "NO_COLOR": "1"}
    with Responder(in_ns(link.a, str(TOOL), "--id", SERVER_ID, "--name", NAME), env=env) as running:
        time.sleep(5)  # probing and the three announcements are over, and a second has passed since
        yield running


def ask(link, source, name, qtype, gap=0.2, count=2, listen=1.5, legacy=False, direct=False, truncated=False,
        known_ptr=None):
    options = (["--legacy"] if legacy else []) + (["--direct"] if direct else []) + \
        (["--truncated"] if truncated else []) + (["--known-ptr", known_ptr] if known_ptr else [])
    out = run(*in_ns(link.b, "/usr/bin/python3", str(QUERY), source, ADDRESS_A, name, qtype, str(gap), str(count),
                     str(listen), *options), timeout=30).stdout
    return json.loads(out)


@pytest.mark.parametrize("name, qtype", [(SERVICE, "PTR"), (expected_host(), "A")])
def test_a_record_goes_to_the_link_at_most_once_a_second(link, responder, name, qtype):
    seen = ask(link, ADDRESS_B, name, qtype, gap=0.2, count=2)
    assert len(seen["multicast"]) == 1, seen
    # A second on, the same question is answered again.
    time.sleep(1)
    assert len(ask(link, ADDRESS_B, name, qtype, count=1)["multicast"]) == 1


def test_a_routed_host_gets_no_answer(link, responder):
    time.sleep(1.1)  # nothing multicast in the last second
    assert ask(link, ROUTED, SERVICE, "PTR", count=1) == {"multicast": [], "unicast": []}
    assert ask(link, ROUTED, SERVICE, "PTR", count=1, legacy=True) == {"multicast": [], "unicast": []}
    # The same questions from the link itself are answered.
    time.sleep(1.1)
    assert len(ask(link, ADDRESS_B, SERVICE, "PTR", count=1, legacy=True)["unicast"]) == 1
    assert len(ask(link, ADDRESS_B, SERVICE, "PTR", count=1)["multicast"]) == 1


def test_browsers_still_resolve_the_service(link, responder):
    # An ordinary host of the link: python3-zeroconf would also query from the routed address,
    # which is rightly not answered.
    run("ip", "-n", link.b, "addr", "del", f"{ROUTED}/24", "dev", link.iface_b)
    try:
        check_view(zeroconf_browse(link.b), 1978, "linux")
    finally:
        run("ip", "-n", link.b, "addr", "add", f"{ROUTED}/24", "dev", link.iface_b)


def test_a_truncated_query_waits_for_its_known_answers(link, responder):
    """RFC 6762, 7.2: the TC bit says more known answers follow; the answer waits 400-500 ms for them,
    and leaves out what they list."""
    time.sleep(1.1)
    plain = ask(link, ADDRESS_B, SERVICE, "PTR", count=1)
    assert len(plain["multicast"]) == 1 and plain["multicast"][0] < 0.4, plain  # a shared record: 20-120 ms
    time.sleep(1.1)
    waited = ask(link, ADDRESS_B, SERVICE, "PTR", count=1, truncated=True)
    # 400-500 ms, and some slack for a busy machine.
    assert len(waited["multicast"]) == 1 and 0.4 <= waited["multicast"][0] <= 1.2, waited
    time.sleep(1.1)
    # The next packet (0.1 s later) knows the PTR record: nothing is left to answer.
    known = ask(link, ADDRESS_B, SERVICE, "PTR", count=1, truncated=True, known_ptr=f"{NAME}.{SERVICE}")
    assert known == {"multicast": [], "unicast": []}, known
    time.sleep(1.1)
    assert len(ask(link, ADDRESS_B, SERVICE, "PTR", count=1)["multicast"]) == 1


def test_a_query_sent_to_this_host_alone_is_answered_to_the_querier(link, responder):
    """RFC 6762, 5.5: a query sent by unicast to port 5353 of this host (from port 5353: not a legacy
    querier) is answered as a question asking for a unicast answer: to the querier, when the record
    went to the link lately (the PTR record's quarter TTL is over 18 minutes)."""
    time.sleep(1.1)
    direct = ask(link, ADDRESS_B, SERVICE, "PTR", count=1, direct=True)
    assert direct == {"multicast": [], "unicast": direct["unicast"]} and len(direct["unicast"]) == 1, direct
    # From a routed address it is not answered at all.
    assert ask(link, ROUTED, SERVICE, "PTR", count=1, direct=True) == {"multicast": [], "unicast": []}
