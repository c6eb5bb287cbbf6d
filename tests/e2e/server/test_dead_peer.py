"""A phone whose network dies says nothing: the server notices within about half a minute and ends its
session, while a phone that is there but sends nothing stays connected. The phone that goes away sits in a
network namespace of its own behind a veth pair, whose far end is then taken down."""
import asyncio
import subprocess
import sys
import time

import pytest

from conftest import wait_for
from helpers import trusted_config
from phone import Phone, scenario

SERVER_ADDRESS, PHONE_ADDRESS = "192.168.78.2", "192.168.78.3"
# The probes begin after 10 s of silence and give up after three more 5 s apart; the system's own
# timers add a little.
DETECTION_LIMIT = 40

PHONE_SCRIPT = """
import asyncio, json, sys, websockets
async def main():
    ws = await websockets.connect(f"ws://{sys.argv[1]}:{sys.argv[2]}/", ping_interval=None)
    device_id, name, token = sys.argv[3:6]
    await ws.send(json.dumps({"t": "hello", "proto": 1, "device_id": device_id, "device_name": name, "token": token}))
    while json.loads(await ws.recv())["t"] != "welcome":
        pass
    print("welcome", flush=True)
    await asyncio.sleep(3600)
asyncio.run(main())
"""


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    assert done.returncode == 0, f"{' '.join(args)}: {done.stderr}"
    return done.stdout


@pytest.fixture
def far_namespace():
    """A network namespace of its own (held by a sleeping process) reaching this one over a veth pair;
    gives the command prefix that runs a program in it."""
    run("ip", "link", "add", "cvdead0", "type", "veth", "peer", "name", "cvdead1")
    holder = subprocess.Popen(["unshare", "-n", "sleep", "600"])
    try:
        run("ip", "addr", "add", f"{SERVER_ADDRESS}/24", "dev", "cvdead0")
        run("ip", "link", "set", "cvdead0", "up")
        here = run("readlink", "/proc/self/ns/net")
        wait_for(lambda: run("readlink", f"/proc/{holder.pid}/ns/net") != here, what="the far namespace")
        run("ip", "link", "set", "cvdead1", "netns", str(holder.pid))
        inside = ["nsenter", f"--net=/proc/{holder.pid}/ns/net"]
        run(*inside, "ip", "link", "set", "lo", "up")
        run(*inside, "ip", "addr", "add", f"{PHONE_ADDRESS}/24", "dev", "cvdead1")
        run(*inside, "ip", "link", "set", "cvdead1", "up")
        yield inside
    finally:
        holder.kill()
        holder.wait()
        subprocess.run(["ip", "link", "del", "cvdead0"], capture_output=True)


def peers_of(port):
    """The addresses of the connections established to the port, as the system lists them."""
    out = run("ss", "-tnH", "state", "established", f"( sport = :{port} )")
    return [line.split()[-1].rsplit(":", 1)[0] for line in out.splitlines() if line.strip()]


def far_phone(far_namespace, port, device_id, name, token):
    """A phone signed in from the far namespace; its welcome has come when this returns."""
    far = subprocess.Popen([*far_namespace, sys.executable, "-c", PHONE_SCRIPT, SERVER_ADDRESS, str(port),
                            device_id, name, token], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert far.stdout.readline() == "welcome\n", far.stderr.read()
    return far


def test_a_phone_whose_network_dies_is_dropped_and_a_quiet_one_stays(target, server, tmp_path, far_namespace):
    config = trusted_config(tmp_path / "c.json", [("far", "Far", "tok-far"), ("near", "Near", "tok-near")])
    srv = server(config=config)
    far = far_phone(far_namespace, srv.port, "far", "Far", "tok-far")
    try:
        async def flow():
            # A phone that is there but sends nothing at all, not even pings of its own.
            near = await Phone.connect(srv.port)
            await near.hello("near", "Near", token="tok-near")
            await near.expect("welcome")
            assert sorted(peers_of(srv.port)) == sorted([PHONE_ADDRESS, "127.0.0.1"])

            # The far phone's network goes: nothing reaches it any more, and it says nothing.
            run(*far_namespace, "ip", "link", "set", "cvdead1", "down")
            gone = time.monotonic()
            while PHONE_ADDRESS in peers_of(srv.port):
                assert time.monotonic() - gone < DETECTION_LIMIT, "the dead connection still holds its session"
                await asyncio.sleep(0.5)
            # Quiet for as long, and never dropped: its system answered every probe.
            await asyncio.sleep(max(0.0, DETECTION_LIMIT - (time.monotonic() - gone)))
            await near.send({"t": "ping", "id": 7})
            assert await near.expect("pong", passing=("focus",)) == {"t": "pong", "id": 7}
            assert peers_of(srv.port) == ["127.0.0.1"]

        scenario(flow())
    finally:
        far.kill()
        far.wait()


def test_a_phone_that_no_longer_answers_pings_is_let_go(target, server, tmp_path):
    """A phone whose system still acknowledges every packet but whose app answers nothing (hung, or its
    answers lost on the way) is pinged, and let go once it stays silent; one that answers stays."""
    import json
    import socket
    from rawws import RawWebSocket
    config = trusted_config(tmp_path / "c.json", [("mute", "Mute", "tok-mute"), ("near", "Near", "tok-near")])
    srv = server(config=config)
    mute = socket.create_connection(("127.0.0.1", srv.port), timeout=10)
    try:
        ws = RawWebSocket(mute, srv.port)
        ws.send_text(json.dumps({"t": "hello", "proto": 1, "device_id": "mute", "device_name": "Mute",
                                 "token": "tok-mute"}))
        mute_port = mute.getsockname()[1]

        async def flow():
            near = await Phone.connect(srv.port)  # its WebSocket layer answers every ping
            await near.hello("near", "Near", token="tok-near")
            await near.expect("welcome", passing=("focus",))
            started = time.monotonic()

            def mute_connected():
                out = run("ss", "-tnH", "state", "established", f"( sport = :{srv.port} and dport = :{mute_port} )")
                return bool(out.strip())
            # Nothing is read from the mute phone's socket from here on: pings go unanswered.
            while mute_connected():
                assert time.monotonic() - started < DETECTION_LIMIT, "the silent phone still holds its session"
                await asyncio.sleep(0.5)
            assert time.monotonic() - started >= 15, "let go before it was pinged and waited for"
            await asyncio.sleep(max(0.0, DETECTION_LIMIT - (time.monotonic() - started)))
            await near.send({"t": "ping", "id": 8})
            assert await near.expect("pong", passing=("focus",)) == {"t": "pong", "id": 8}

        scenario(flow())
    finally:
        mute.close()
