"""The WebSocket server as phones meet it, in dry-run mode: handshake, pairing, gate and dispatch.

On the Windows build the person at the computer answers No to every approval prompt, so phones pair
by PIN there too."""
import asyncio
import json
import re
import socket
import subprocess

import pytest

from conftest import wait_for
from phone import Phone, motion, scenario


def run(coro):
    return scenario(coro)


OS_NAMES = {"native": "linux", "windows": "windows"}
# Both ends of a veth pair carry this address; the welcome gives it as the computer's.
CARD_MAC = "02:00:5E:10:00:01"


@pytest.fixture(autouse=True)
def no_at_the_prompt(prompt_says_no):
    """Every test here meets the Windows build's approval prompt answered with No."""


@pytest.fixture
def network_card():
    """A network card with a known address, left down so that nothing is sent on it."""
    subprocess.run(["ip", "link", "add", "corvane-mac0", "address", CARD_MAC.lower(), "type", "veth",
                    "peer", "name", "corvane-mac1", "address", CARD_MAC.lower()], check=True)
    yield CARD_MAC
    subprocess.run(["ip", "link", "del", "corvane-mac0"], check=True)


async def until_pin_asked(phone, target, device_id="phone-1", name="Pixel", token=None):
    """Says hello as a phone the server does not trust and waits until it is asked for the PIN; gives
    "approval_pending" and "pair_required". On Windows the prompt in between is answered No."""
    await phone.hello(device_id, name, token=token)
    pending = await phone.expect("approval_pending")
    if target.kind == "windows":
        assert await phone.recv(timeout=60) == {"t": "pair_fail", "reason": "denied", "attempts_left": 5}
    return pending, await phone.expect("pair_required")


async def paired_phone(srv, device_id="phone-1", name="Pixel"):
    """A phone that paired by PIN; gives it, its token and the welcome."""
    phone = await Phone.connect(srv.port)
    await until_pin_asked(phone, srv.target, device_id, name)
    token, welcome = await phone.pair(srv.pin(), device_id, name)
    return phone, token, welcome


# Target kind -> (the configuration a server left after one phone paired with it by PIN, that phone's token).
_PAIRED_ONCE = {}


def signed_in_server(target, server, tmp_path):
    """A server whose configuration trusts phone-1, and phone-1's token. The phone pairs by PIN once
    per build (on Windows after the prompt is answered No); later servers start from a copy of the
    configuration that pairing left, and the phone signs in with its token, as it does every day."""
    if target.kind not in _PAIRED_ONCE:
        first = server()

        async def pair():
            phone, token, _ = await paired_phone(first)
            await phone.close()
            return token

        token = run(pair())
        def paired_config():
            text = first.config.read_text()
            return text if json.loads(text).get("trusted") else None
        saved = wait_for(paired_config, what="the paired phone in the configuration")
        first.running.stop()
        _PAIRED_ONCE[target.kind] = (saved, token)
    saved, token = _PAIRED_ONCE[target.kind]
    config = tmp_path / "signed-in.json"
    config.write_text(saved)
    return server(config=config), token


def test_pin_pairing_then_token_login(target, server, network_card):
    srv = server()
    config = json.loads(srv.config.read_text())

    async def scenario():
        phone = await Phone.connect(srv.port)
        pending, required = await until_pin_asked(phone, target)
        assert pending == {"t": "approval_pending", "server_name": config["name"]}
        assert required == {"t": "pair_required", "server_id": config["server_id"]}
        old_pin = srv.pin()
        token, welcome = await phone.pair(old_pin)
        assert re.fullmatch(r"[0-9a-f]{64}", token)
        assert welcome == {"t": "welcome", "server_id": config["server_id"], "server_name": config["name"],
                           "os": OS_NAMES[target.kind], "ver": "0.1.0", "focused_app": None, "volume": 50,
                           "caps": ["input", "media", "power", "focus", "macros", "apps", "clipboard"],
                           "mac": network_card}
        await phone.close()
        new_pin = srv.pin(after=1)
        assert srv.log_lines("paired device=Pixel")

        # The token opens the next connection at once, even with a newer protocol version.
        again = await Phone.connect(srv.port)
        await again.hello(token=token, proto=2)
        err, welcome = await again.expect("error", "welcome")
        assert err == {"t": "error", "code": "proto", "msg": "server speaks v1"}
        # The same token for another phone id is not trusted.
        other = await Phone.connect(srv.port)
        await until_pin_asked(other, target, device_id="phone-2", token=token)
        return old_pin, new_pin

    old_pin, new_pin = run(scenario())
    saved = json.loads(srv.config.read_text())["trusted"]
    assert [d["device_id"] for d in saved] == ["phone-1"]
    wait_for(lambda: srv.log_lines("authenticated with token device=Pixel"), what="the token log line")


def test_gate_before_authentication(target, server):
    srv = server()

    async def scenario():
        phone = await Phone.connect(srv.port)
        await until_pin_asked(phone, target)
        await phone.send({"t": "click", "btn": "l", "id": 1})
        assert await phone.recv() == {"t": "error", "code": "unauthorized", "msg": "pair first"}
        await phone.send({"t": "ping", "id": 5})
        assert await phone.recv() == {"t": "pong", "id": 5}
        await phone.send({"t": "hello", "proto": 1, "device_id": "x", "device_name": "x"})
        assert (await phone.recv())["code"] == "unauthorized"
        await phone.send(motion((1, 10, 10)) * 150)   # ignored before authentication
        await phone.send("{nope")
        assert (await phone.recv())["code"] == "bad_json"
        await phone.silent()

    run(scenario())
    assert not srv.log_lines("dry-run counters=")


def test_wrong_pins_lock_out_and_cool_down(target, server):
    srv = server()

    async def scenario():
        pin = srv.pin()
        wrong = "0000" if pin != "0000" else "1111"
        phone = await Phone.connect(srv.port)
        await until_pin_asked(phone, target)
        for left in (4, 3, 2, 1):
            await phone.send({"t": "pair_request", "pin": wrong, "device_id": "p", "device_name": "P"})
            assert await phone.recv() == {"t": "pair_fail", "reason": "wrong_pin", "attempts_left": left}
        await phone.send({"t": "pair_request", "pin": wrong, "device_id": "p", "device_name": "P"})
        assert await phone.closed() == [{"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}]
        new_pin = srv.pin(after=1)
        assert srv.log_lines("pairing locked out; PIN rotated")

        # During the cool-down even the right PIN is refused and the PIN stays as shown.
        again = await Phone.connect(srv.port)
        await until_pin_asked(again, target)
        await again.send({"t": "pair_request", "pin": new_pin, "device_id": "p", "device_name": "P"})
        assert await again.closed() == [{"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}]
        assert srv.banner_count() == 2
        assert srv.pin() == new_pin

    run(scenario())


@pytest.mark.parametrize("request_msg, answers", [
    ({"t": "click", "btn": "l", "id": 1}, [{"t": "ack", "id": 1}]),
    ({"t": "button", "btn": "r", "dir": "down", "id": 2}, [{"t": "ack", "id": 2}]),
    ({"t": "move_abs", "x": 0.5, "y": 1, "id": 3}, [{"t": "ack", "id": 3}]),
    ({"t": "key_text", "text": "héllo 📱", "id": 4}, [{"t": "ack", "id": 4}]),
    ({"t": "key_combo", "mods": ["ctrl"], "key": "c", "id": 5}, [{"t": "ack", "id": 5}]),
    ({"t": "media", "act": "vol_up", "id": 6}, [{"t": "ack", "id": 6}, {"t": "volume", "value": 56}]),
    ({"t": "media", "act": "vol_down"}, [{"t": "volume", "value": 44}]),
    ({"t": "media", "act": "vol_set", "value": 250, "id": 7}, [{"t": "ack", "id": 7}, {"t": "volume", "value": 100}]),
    ({"t": "media", "act": "vol_set", "id": 8}, [{"t": "ack", "id": 8}, {"t": "volume", "value": 50}]),
    ({"t": "media", "act": "play_pause", "id": 9}, [{"t": "ack", "id": 9}]),
    ({"t": "media", "act": "bogus", "id": 10}, [{"t": "ack", "id": 10}]),
    ({"t": "power", "act": "shutdown", "id": 11}, [{"t": "ack", "id": 11}]),
    ({"t": "power", "act": "shutdown"}, []),
    ({"t": "click", "btn": "l"}, []),
    ({"t": "ping", "id": 12}, [{"t": "pong", "id": 12}]),
    ({"t": "clip_watch", "on": True, "id": 13}, [{"t": "ack", "id": 13}]),
    ({"t": "hello", "proto": 1, "device_id": "a", "device_name": "b"}, []),
    ({"t": "pair_request", "pin": "1234", "device_id": "a", "device_name": "b"}, []),
    ({"t": "click", "btn": "L", "id": 14},
     [{"t": "error", "code": "bad_json", "msg": "unknown variant `L`, expected one of `l`, `m`, `r` at line 1 column 36"}]),
])
def test_dispatch_in_dry_run(target, server, tmp_path, request_msg, answers):
    srv, token = signed_in_server(target, server, tmp_path)

    async def scenario():
        phone = await Phone.connect(srv.port)
        await phone.hello(token=token)
        await phone.expect("welcome")
        await phone.send(request_msg)
        # The desktop announces the window in front whenever it changes: under Wine its shell may come
        # forward only now.
        for expected in answers:
            assert await phone.recv(passing=("focus",)) == expected
        await phone.silent(0.3, passing=("focus",))
        # The session goes on.
        await phone.send({"t": "ping", "id": 99})
        assert await phone.recv(passing=("focus",)) == {"t": "pong", "id": 99}

    run(scenario())


def test_desktop_actions_this_build_lacks_are_refused_with_a_nack(target, server):
    if target.kind == "windows":
        pytest.skip("the Windows build has a clipboard and an application list")
    srv = server()

    async def scenario():
        phone, _, _ = await paired_phone(srv)
        for msg, code in [({"t": "clip_get", "id": 1}, "clipboard"), ({"t": "clip_set", "text": "x", "id": 2}, "clipboard"),
                          ({"t": "clip_set_image", "png_base64": "iVBORw0KGgo=", "id": 3}, "clipboard_image"),
                          ({"t": "clip_set_image", "png_base64": "ab*c", "id": 4}, "clipboard_image"),
                          ({"t": "apps_list", "id": 5}, "action")]:
            await phone.send(msg)
            answer = await phone.recv()
            assert answer["t"] == "nack" and answer["id"] == msg["id"] and answer["code"] == code, answer
        await phone.send({"t": "clip_set_image", "png_base64": "ab-c", "id": 7})
        assert await phone.recv() == {"t": "nack", "id": 7, "code": "clipboard_image", "msg": "invalid base64"}

    run(scenario())


def test_media_power_and_applications_are_refused_plainly_where_the_platform_has_none(target, server):
    if target.kind == "windows":
        pytest.skip("the Windows build carries them out (test_win_desktop.py)")
    srv = server(dry_run=False)

    async def scenario():
        phone, _, welcome = await paired_phone(srv)
        assert welcome["volume"] is None and welcome["focused_app"] is None
        for msg, text in [({"t": "media", "act": "play_pause", "id": 1}, "pressing media keys"),
                          ({"t": "media", "act": "mute", "id": 2}, "pressing media keys"),
                          ({"t": "media", "act": "vol_set", "value": 75, "id": 3}, "changing the volume"),
                          ({"t": "power", "act": "lock", "id": 4}, "running power actions"),
                          ({"t": "apps_list", "id": 5}, "listing applications")]:
            await phone.send(msg)
            assert await phone.recv() == {"t": "nack", "id": msg["id"], "code": "action",
                                          "msg": text + " is not available on this platform"}
        # A failed volume change reports no level.
        await phone.send({"t": "media", "act": "vol_up"})
        await phone.silent(0.5)

    run(scenario())


def test_motion_frames_reach_the_injector(target, server):
    srv = server()

    async def scenario():
        phone, _, _ = await paired_phone(srv)
        # 12 bytes: two records and two stray bytes; then records of an unknown kind.
        await phone.send(motion((1, 10, -3), (2, 0, 1)) + b"\x01\x02")
        await phone.send(motion((0, 5, 5), (9, 1, 1)) + motion(*[(1, 1, 1)] * 48) + motion(*[(2, 0, -1)] * 50))
        await phone.silent(0.3)

    run(scenario())
    line = wait_for(lambda: srv.log_lines("dry-run counters="), what="the dry-run counters line")[0]
    assert line.endswith('counters="moves=49 scrolls=51 clicks=0 keys=0"'), line


def test_every_id_is_answered_exactly_once(target, server):
    srv = server()

    async def scenario():
        phone, _, _ = await paired_phone(srv)
        kinds = [{"t": "click", "btn": "l"}, {"t": "key_text", "text": "a"}, {"t": "media", "act": "mute"},
                 {"t": "ping"}, {"t": "power", "act": "lock"}, {"t": "move_abs", "x": 0.1, "y": 0.2}]
        for i in range(300):
            await phone.send(dict(kinds[i % len(kinds)], id=i))
        seen = []
        while len(seen) < 300:
            msg = await phone.recv()
            if "id" in msg:
                seen.append(msg["id"])
        assert sorted(seen) == list(range(300))
        await phone.silent(0.3)

    run(scenario())


def test_first_message_rules(target, server):
    srv = server(env={"CORVANE_LOG": "corvane_server::server=debug"})

    async def scenario():
        ping_first = await Phone.connect(srv.port)
        await ping_first.send({"t": "ping", "id": 1})
        assert await ping_first.closed() == [{"t": "error", "code": "expected_hello", "msg": "first message must be hello"}]
        garbage_first = await Phone.connect(srv.port)
        await garbage_first.send("[1,2")
        assert (await garbage_first.closed())[0]["code"] == "expected_hello"
        binary_first = await Phone.connect(srv.port)
        await binary_first.send(b"\x01\x00\x00\x00\x00")
        assert await binary_first.closed() == []
        silent = await Phone.connect(srv.port)
        await silent.ws.ping()        # WebSocket pings do not count as the hello
        assert await silent.closed(timeout=15) == []
        quitter = await Phone.connect(srv.port)
        await quitter.close()

    run(scenario())
    wait_for(lambda: srv.log_lines("session ended: hello timeout: deadline has elapsed"), what="the hello timeout line")
    wait_for(lambda: srv.log_lines("session ended: closed before hello"), what="the early close line")


def test_browser_pages_of_other_sites_cannot_open_the_socket(target, server):
    srv = server()
    for origin, status in [("http://evil.example", 403), (f"http://127.0.0.1:{srv.port + 1}", 101), (None, 101)]:
        with socket.create_connection(("127.0.0.1", srv.port)) as s:
            request = (f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{srv.port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")
            if origin:
                request += f"Origin: {origin}\r\n"
            s.sendall((request + "\r\n").encode())
            head = s.recv(4096).decode()
            assert head.startswith(f"HTTP/1.1 {status} "), head


def test_queued_answers_are_written_before_the_close(target, server):
    """The phone sends requests and its close frame at once: every answer still arrives first."""
    srv = server()

    async def scenario():
        phone, token, _ = await paired_phone(srv)
        await phone.close()
        raw = socket.create_connection(("127.0.0.1", srv.port))
        return token, raw

    token, raw = run(scenario())
    from rawws import RawWebSocket
    ws = RawWebSocket(raw, srv.port)
    ws.send_text(json.dumps({"t": "hello", "proto": 1, "device_id": "phone-1", "device_name": "Pixel", "token": token}))
    for i in range(100):
        ws.send_text(json.dumps({"t": "ping", "id": i}))
    ws.send_close()
    frames = ws.read_until_close()
    texts = [json.loads(payload) for opcode, payload in frames if opcode == 1]
    assert texts[0]["t"] == "welcome"
    assert [m["id"] for m in texts[1:]] == list(range(100))
    assert frames[-1][0] == 8, "the server ends with its close frame"


def test_requests_and_close_sent_with_the_upgrade_request_are_all_answered(target, server):
    """A phone that sends its hello, its requests and its close frame in the same write as the upgrade
    request: the server reads them with the request and still answers each, then closes."""
    srv = server()

    async def scenario():
        phone, token, _ = await paired_phone(srv)
        await phone.close()
        return token

    token = run(scenario())
    from rawws import RawWebSocket, frame
    hello = {"t": "hello", "proto": 1, "device_id": "phone-1", "device_name": "Pixel", "token": token}
    burst = frame(1, json.dumps(hello).encode()) + b"".join(
        frame(1, json.dumps({"t": "ping", "id": i}).encode()) for i in range(300)) + frame(8, b"\x03\xe8")
    ws = RawWebSocket(socket.create_connection(("127.0.0.1", srv.port)), srv.port, then=burst)
    frames = ws.read_until_close()
    texts = [json.loads(payload) for opcode, payload in frames if opcode == 1]
    assert texts[0]["t"] == "welcome"
    assert [m["id"] for m in texts[1:]] == list(range(300))
    assert frames[-1][0] == 8, "the server ends with its close frame"


def test_two_phones_and_two_connections_of_one_phone(target, server):
    srv = server()

    async def scenario():
        first, token, _ = await paired_phone(srv, "phone-1", "One")
        second = await Phone.connect(srv.port)
        await second.hello("phone-1", "One", token=token)
        await second.expect("welcome")
        third, _, _ = await paired_phone(srv, "phone-2", "Two")
        for i, phone in enumerate((first, second, third)):
            await phone.send({"t": "ping", "id": i})
        assert [await p.recv() for p in (first, second, third)] == [{"t": "pong", "id": i} for i in range(3)]
        await second.close()
        await first.send({"t": "ping", "id": 7})
        assert await first.recv() == {"t": "pong", "id": 7}

    run(scenario())


def test_dry_run_volume_is_clamped_and_shared_by_sessions(target, server):
    srv = server()

    async def volume(phone, act, value=None):
        await phone.send({"t": "media", "act": act, **({} if value is None else {"value": value})})
        return (await phone.expect("volume"))["value"]

    async def scenario():
        first, token, welcome = await paired_phone(srv, "phone-1", "One")
        assert welcome["volume"] == 50
        assert [await volume(first, "vol_set", 98), await volume(first, "vol_up")] == [98, 100]
        second, _, welcome = await paired_phone(srv, "phone-2", "Two")
        assert welcome["volume"] == 100
        assert [await volume(second, "vol_set", 3), await volume(second, "vol_down")] == [3, 0]
        assert await volume(first, "vol_set") == 0, "one level for every session"

    run(scenario())


def test_non_local_peer_is_closed_before_the_upgrade(target, server):
    """A peer outside the private ranges: its own address is put on the loopback link for the test."""
    srv = server()
    subprocess.run(["ip", "addr", "add", "100.64.0.1/32", "dev", "lo"], check=True)
    try:
        request = (f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{srv.port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n").encode()
        answers = {}
        for source in ("127.0.0.1", "100.64.0.1"):
            with socket.create_connection(("127.0.0.1", srv.port), timeout=20, source_address=(source, 0)) as s:
                s.sendall(request)
                try:
                    answers[source] = s.recv(4096)
                except ConnectionResetError:
                    answers[source] = b""
    finally:
        subprocess.run(["ip", "addr", "del", "100.64.0.1/32", "dev", "lo"], check=True)
    assert answers["127.0.0.1"].startswith(b"HTTP/1.1 101 "), answers
    assert answers["100.64.0.1"] == b"", "closed without an answer"
    lines = wait_for(lambda: srv.log_lines("rejected non-local peer"), what="the rejection log line")
    assert len(lines) == 1 and re.search(r"  WARN corvane_server::server: rejected non-local peer "
                                         r"peer=100\.64\.0\.1:\d+$", lines[0]), lines


def test_injection_failures_reach_the_phone(target, server):
    srv = server(dry_run=False)
    # Natively there is no injector; on Windows the backend knows no key "F5" (its names are lower case).
    request, error = {
        "native": ({"t": "click", "btn": "l", "id": 1}, "input injection is not available on this platform"),
        "windows": ({"t": "key_combo", "mods": [], "key": "F5", "id": 1}, 'no key known for "F5"'),
    }[target.kind]

    async def scenario():
        phone, _, _ = await paired_phone(srv)
        await phone.send(request)
        assert await phone.recv() == {"t": "nack", "id": 1, "code": "inject", "msg": error}
        await phone.send({"t": "ping", "id": 2})
        assert await phone.recv() == {"t": "pong", "id": 2}

    run(scenario())


def test_a_stalled_injector_is_answered_with_a_timeout(target, server):
    """The test-hooks build's injector holds every command for 4 s; the phone hears after 3 s."""
    srv = server(testhooks=True, env={"CORVANE_TEST_INJECTOR": "stalled"})

    async def scenario():
        phone, _, _ = await paired_phone(srv)
        loop = asyncio.get_running_loop()
        sent = loop.time()
        await phone.send({"t": "click", "btn": "l", "id": 1})
        assert await phone.recv() == {"t": "nack", "id": 1, "code": "timeout", "msg": "no result from injector"}
        assert loop.time() - sent >= 2.9, "not before the reply's time limit"
        # The injector's late answer goes nowhere: the next answer is the ping's.
        await asyncio.sleep(1.5)
        await phone.send({"t": "ping", "id": 2})
        assert await phone.recv() == {"t": "pong", "id": 2}

    run(scenario())
