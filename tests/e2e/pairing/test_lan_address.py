"""The pairing address on a LAN without a route to the internet (a network of its own, a phone's
hotspot): the banner, the page and the code carry the LAN address a phone can reach, not loopback.
The native build in its network namespace, with a veth pair as the LAN."""
import subprocess

import pytest

from conftest import NativeTarget, wait_for
from test_pairing_page import BANNER, decode_banner_qr, get_page


@pytest.fixture
def target(tmp_path):
    yield NativeTarget(tmp_path)


def ip(*args):
    done = subprocess.run(["ip", *args], capture_output=True, text=True)
    assert done.returncode == 0, f"ip {' '.join(args)}: {done.stderr}"
    return done.stdout


@pytest.fixture
def lan_without_internet():
    """A LAN interface with 192.168.77.2/24, up, and no default route."""
    ip("link", "add", "cvlan0", "type", "veth", "peer", "name", "cvlan1")
    try:
        ip("addr", "add", "192.168.77.2/24", "dev", "cvlan0")
        ip("link", "set", "cvlan0", "up")
        ip("link", "set", "cvlan1", "up")
        assert "default" not in ip("route", "show"), "this namespace has a route to the internet"
        yield "192.168.77.2"
    finally:
        subprocess.run(["ip", "link", "del", "cvlan0"], capture_output=True)


def test_banner_code_and_page_show_the_lan_address(server, lan_without_internet, tmp_path):
    srv = server()
    banner = wait_for(lambda: [m.groupdict() for m in BANNER.finditer(srv.running.stdout)], what="the banner")[0]
    assert banner["host"] == lan_without_internet, banner
    assert f"&host={lan_without_internet}&port={srv.port}&" in decode_banner_qr(banner, tmp_path)
    srv.running.wait_output(f"pairing page on http://127.0.0.1:{srv.port + 1}/", timeout=30)
    _, body = get_page(srv.port + 1)
    assert f'<div class="addr">{lan_without_internet}:{srv.port}</div>' in body.decode()


NO_NETWORK = "This computer is not connected to a network"


def test_without_a_network_it_says_so_and_shows_the_code_once_an_address_comes(server, tmp_path):
    """With loopback alone, no phone could use what the banner, the page and the code would carry: they say
    so instead, and the banner with its code comes again as soon as an address does."""
    srv = server()
    srv.running.wait_output(f"\u2014 {NO_NETWORK}  [dry-run")
    assert "ws://127.0.0.1" not in srv.running.stdout
    assert "The code shows here as soon as it is connected." in srv.running.stdout
    assert not list(BANNER.finditer(srv.running.stdout)), "no address and no code in the banner"
    srv.running.wait_output(f"pairing page on http://127.0.0.1:{srv.port + 1}/", timeout=30)
    page = get_page(srv.port + 1)[1].decode()
    assert f"{NO_NETWORK}. The code shows here as soon as it is connected." in page
    assert "<svg" not in page and "127.0.0.1:%d" % srv.port not in page

    ip("link", "add", "cvlan0", "type", "veth", "peer", "name", "cvlan1")
    try:
        ip("addr", "add", "192.168.77.2/24", "dev", "cvlan0")
        ip("link", "set", "cvlan0", "up")
        ip("link", "set", "cvlan1", "up")
        banner = wait_for(lambda: [m.groupdict() for m in BANNER.finditer(srv.running.stdout)], timeout=15,
                          what="the banner again, with the address")[0]
        assert banner["host"] == "192.168.77.2", banner
        assert "&host=192.168.77.2&" in decode_banner_qr(banner, tmp_path)
        assert '<div class="qr"><svg' in get_page(srv.port + 1)[1].decode()
    finally:
        subprocess.run(["ip", "link", "del", "cvlan0"], capture_output=True)
