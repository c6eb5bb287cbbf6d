"""Serve mode's mDNS advertisement, as a phone on the same network finds it.

The real server (the native build, and the Windows build under Wine) runs in the test's own network
namespace, joined by a veth pair to a peer namespace where python3-zeroconf browses and resolves.
Serve mode runs until it is killed, so it never says goodbye: withdrawal is checked with the
advertising tool in test_mdns.py.
"""
import json
import os

import pytest

from mdns_peer import SERVICE, Link, check_zeroconf_view, zeroconf_browse

SAVED_ID = "3d6f0a52-8c1e-4b7a-9f20-5e4b1c7d2a90"
OS_NAMES = {"native": "linux", "windows": "windows"}


@pytest.fixture(scope="module")
def link():
    assert os.geteuid() == 0, "network namespaces need root"
    net = Link(a_is_here=True)
    try:
        net.up()
        yield net
    finally:
        net.down()


@pytest.mark.parametrize("saved, args, instance, port", [
    # A first start: the configuration file is made, the name comes from the command line.
    pytest.param(None, ["--name", "Desk"], "Desk", 1978, id="new-config-default-port"),
    # A saved name (not plain ASCII) on another port: the port joins the instance name.
    pytest.param({"name": "Zoë's Desk", "port": 1978}, ["--port", "2000"], "Zoë's Desk (port 2000)", 2000,
                 id="saved-name-port-2000"),
])
def test_phone_on_the_link_finds_and_resolves_the_server(link, target, start, tmp_path, saved, args, instance, port):
    config = tmp_path / "config.json"
    if saved:
        config.write_text(json.dumps({"server_id": SAVED_ID, **saved, "trusted": []}, ensure_ascii=False),
                          encoding="utf-8")
    running = start("--serve", "--dry-run", "--config", target.arg_path(config), *args, env={"NO_COLOR": "1"})
    running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)
    server_id = json.loads(config.read_text(encoding="utf-8"))["server_id"]
    if saved:
        assert server_id == SAVED_ID

    found = zeroconf_browse(link.b)
    check_zeroconf_view(found, instance, port,
                        ["proto=1", f"os={OS_NAMES[target.kind]}", "ver=0.1.0", f"id={server_id}"])
    assert any(f"advertising on mDNS ({SERVICE})" in line and f"port={port}" in line
               for line in running.stdout.splitlines()), running.stdout
