"""The pairing banner and page as the person at the computer meets them: the console banner with
its QR code, the page's bytes over a raw socket, the page rendered by a real browser (headless
Chromium) with its QR code read back by zbar, and the page after a phone pairs over WebSocket.

Runs inside a network namespace of its own (scripts/test.sh), given a LAN of its own (a veth pair with
192.168.79.2) for the banner, the page and the code to show.
"""
import asyncio
import json
import pathlib
import random
import re
import shutil
import socket
import subprocess
import time
import urllib.parse

import pytest

from conftest import wait_for
from test_qr_decode import terminal_to_pbm, zbar

NAME = "Tom's PC & C\u00f6"
NAME_IN_URL = "Tom%27s%20PC%20%26%20C%C3%B6"
NAME_IN_PAGE = "Tom&#39;s PC &amp; C\u00f6"
DRY_RUN = "  [dry-run: input is counted, not injected]"
LAN_HOST = "192.168.79.2"


@pytest.fixture(autouse=True)
def lan():
    """A LAN interface with `LAN_HOST`, up: the address the banner, the page and the code carry."""
    def ip(*args):
        done = subprocess.run(["ip", *args], capture_output=True, text=True)
        assert done.returncode == 0, f"ip {' '.join(args)}: {done.stderr}"
    ip("link", "add", "cvpage0", "type", "veth", "peer", "name", "cvpage1")
    try:
        ip("addr", "add", f"{LAN_HOST}/24", "dev", "cvpage0")
        ip("link", "set", "cvpage0", "up")
        ip("link", "set", "cvpage1", "up")
        yield LAN_HOST
    finally:
        subprocess.run(["ip", "link", "del", "cvpage0"], capture_output=True)

BANNER = re.compile(
    r"\n  Corvane · server v0\.1\.0\n"
    r"  (?P<name>.*) — ws://(?P<host>[0-9.]+):(?P<port>\d+)(?P<dry>  \[dry-run: [^\]]*\])?\n"
    r"\n"
    r"  Pairing PIN:  (?P<pin>\d{4})\n"
    r"  Pairing page: (?P<page>http://127\.0\.0\.1:(?P<page_port>\d+)/)\n"
    r"\n"
    r"(?P<qr>(?:  [ ▀▄█]+\n)*)"
    r"\n")


def port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port_pair():
    """A WebSocket port whose next port (the page's) is free as well."""
    for _ in range(200):
        port = random.randint(20000, 60000)
        if port_is_free(port) and port_is_free(port + 1):
            return port
    raise AssertionError("no two free ports in a row")


def write_config(path, port, trusted=()):
    config = {
        "server_id": "6f1d2c3b-8a4e-4f5a-9b6c-7d8e9f0a1b2c",
        "name": NAME,
        "port": port,
        "trusted": [
            {"device_id": device_id, "name": name, "token_hash": "ab" * 32, "added_unix": 1700000000}
            for device_id, name in trusted
        ],
    }
    path.write_text(json.dumps(config, indent=2, ensure_ascii=False), encoding="utf-8")


class Server:
    def __init__(self, running, port):
        self.running = running
        self.port = port
        self.page_port = port + 1

    def banners(self):
        return [m.groupdict() for m in BANNER.finditer(self.running.stdout)]


def start_server(target, start, tmp_path, trusted=()):
    port = free_port_pair()
    config = tmp_path / "c.json"
    write_config(config, port, trusted)
    running = start("--serve", "--dry-run", "--config", target.arg_path(config), "--port", str(port))
    server = Server(running, port)
    wait_for(lambda: running.proc.poll() is not None or server.banners(), timeout=60,
             what=f"the pairing banner in:\n{running.stdout}\n{running.stderr}")
    assert running.proc.poll() is None, running.stderr
    running.wait_output(f"pairing page on http://127.0.0.1:{server.page_port}/", timeout=30)
    return server


def fetch(port, request, timeout=20):
    """Sends raw bytes and reads until the server closes: (head, body) as bytes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        if request:
            s.sendall(request)
        else:
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while chunk := s.recv(65536):
            chunks.append(chunk)
    head, _, body = b"".join(chunks).partition(b"\r\n\r\n")
    return head, body


def get_page(port):
    return fetch(port, f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAccept: text/html\r\n\r\n".encode())


def expected_url(port, pin):
    return f"ostrel://pair?v=1&host={LAN_HOST}&port={port}&name={NAME_IN_URL}&pin={pin}"


def decode_banner_qr(banner, folder):
    lines = [line[2:] for line in banner["qr"].split("\n") if line]
    assert lines, "the banner has a QR code"
    terminal_to_pbm("\n".join(lines), folder / "banner.pbm")
    return zbar(folder / "banner.pbm").decode()


def test_banner_carries_pin_page_address_and_a_readable_code(target, start, tmp_path):
    server = start_server(target, start, tmp_path)
    banner = server.banners()[0]
    assert banner["name"] == NAME
    assert (banner["host"], banner["port"], banner["dry"]) == (LAN_HOST, str(server.port), DRY_RUN)
    assert banner["page"] == f"http://127.0.0.1:{server.page_port}/"
    assert decode_banner_qr(banner, tmp_path) == expected_url(server.port, banner["pin"])


def test_page_bytes_and_the_host_rule(target, start, tmp_path):
    server = start_server(target, start, tmp_path)
    pin = server.banners()[-1]["pin"]

    head, body = get_page(server.page_port)
    assert head == (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                    b"Content-Length: %d\r\nConnection: close" % len(body))
    page = body.decode("utf-8")
    assert len(body) > len(page), "the name's non-ASCII letter counts in bytes"
    for part in (f"<title>Pair with {NAME_IN_PAGE}</title>", f"<h1>{NAME_IN_PAGE}</h1>",
                 '<p class="sub">No phone paired yet</p>', f'<div class="pin">{pin}</div>',
                 f'<div class="addr">{LAN_HOST}:{server.port}</div>', '<div class="qr"><svg'):
        assert part in page, part
    assert "Tom's" not in page

    # Any method, path or garbage from this computer gets the very same page.
    for request in (b"\x16\x03\x01\x00\xa5garbage\r\n\r\n", b"",
                    b"POST /elsewhere?x=1 HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
                    b"GET /favicon.ico HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % server.page_port):
        assert fetch(server.page_port, request) == (head, body), request

    # A site that points its own name at 127.0.0.1 gets nothing of the page.
    for host in (b"rebound.example:%d" % server.page_port, b"rebound.example", b"127.0.0.1:80"):
        head, body = fetch(server.page_port, b"GET / HTTP/1.1\r\nHost: " + host + b"\r\n\r\n")
        assert head.startswith(b"HTTP/1.1 403 Forbidden\r\n"), host
        assert b"Content-Length: %d\r\n" % len(body) in head + b"\r\n"
        assert pin.encode() not in head + body


def test_browser_shows_the_code_of_the_current_pin(target, start, tmp_path):
    chromium = shutil.which("chromium")
    assert chromium, "chromium is needed (Debian: chromium)"
    server = start_server(target, start, tmp_path, trusted=[("phone-1", "Ana's phone")])
    pin = server.banners()[-1]["pin"]

    _, body = get_page(server.page_port)
    assert '<p class="sub">1 phone paired · scan to add another</p>' in body.decode()

    shot = tmp_path / "page.png"
    profile = tmp_path / "chromium-profile"
    done = subprocess.run(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         f"--user-data-dir={profile}", f"--screenshot={shot}", "--window-size=800,900",
         f"http://127.0.0.1:{server.page_port}/"],
        capture_output=True, text=True, timeout=90, env={"HOME": str(tmp_path), "PATH": "/usr/bin:/bin"})
    assert shot.exists(), done.stderr
    assert zbar(shot).decode() == expected_url(server.port, pin)


async def pair_by_pin(port, pin):
    """Says hello and sends the PIN; gives every message up to "pair_ok"."""
    import websockets
    ws = await websockets.connect(f"ws://127.0.0.1:{port}/", open_timeout=10)
    seen = []
    try:
        await ws.send(json.dumps({"t": "hello", "proto": 1, "device_id": "d1", "device_name": "P"}))
        await ws.send(json.dumps({"t": "pair_request", "pin": pin, "device_id": "d1", "device_name": "P"}))
        deadline = time.monotonic() + 30
        while not seen or seen[-1].get("t") != "pair_ok":
            try:
                seen.append(json.loads(await asyncio.wait_for(ws.recv(), deadline - time.monotonic())))
            except (asyncio.TimeoutError, websockets.exceptions.ConnectionClosed):
                break
    finally:
        await ws.close()
    return seen


def test_page_shows_the_new_pin_after_a_pairing(target, start, tmp_path, prompt_says_no):
    server = start_server(target, start, tmp_path)
    old_pin = server.banners()[-1]["pin"]
    seen = asyncio.run(pair_by_pin(server.port, old_pin))
    kinds = [m.get("t") for m in seen]
    assert kinds[-1] == "pair_ok", seen
    # The PIN pairs at once, withdrawing the question at the computer if it is still open.
    wait_for(lambda: " paired device=P" in server.running.stdout, what="the PIN pairing's log line")
    assert "approved at the computer" not in server.running.stdout, "paired by PIN, not by approval"

    # The banner is printed again with the next PIN, which may repeat the old one by chance.
    wait_for(lambda: len(server.banners()) >= 2, what="the banner printed again")
    new_pin = server.banners()[-1]["pin"]
    _, body = get_page(server.page_port)
    page = body.decode()
    assert f'<div class="pin">{new_pin}</div>' in page
    assert '<p class="sub">1 phone paired · scan to add another</p>' in page


def test_serve_mode_goes_on_without_the_page_when_its_port_is_taken(target, start, tmp_path, prompt_says_no):
    port = free_port_pair()
    config = tmp_path / "c.json"
    write_config(config, port)
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", port + 1))
        taken.listen()
        running = start("--serve", "--dry-run", "--config", target.arg_path(config), "--port", str(port),
                        env={"NO_COLOR": "1"})
        running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)
        warning = wait_for(lambda: [line for line in running.stdout.splitlines() if "pairing page unavailable" in line],
                           what="the warning")
        assert re.search(r"  WARN corvane_server: pairing page unavailable: .*%d" % (port + 1), warning[0]), warning

        async def phone_is_served():
            import websockets
            async with websockets.connect(f"ws://127.0.0.1:{port}/", open_timeout=10) as ws:
                await ws.send(json.dumps({"t": "hello", "proto": 1, "device_id": "d1", "device_name": "P"}))
                return json.loads(await asyncio.wait_for(ws.recv(), 10))

        assert asyncio.run(phone_is_served()) == {"t": "approval_pending", "server_name": NAME}
        assert running.proc.poll() is None


class Browser:
    """Headless Chromium showing a page, asked over its DevTools protocol what the page shows now."""

    def __init__(self, url, folder):
        chromium = shutil.which("chromium")
        assert chromium, "chromium is needed (Debian: chromium)"
        profile = folder / "chromium-devtools"
        self.proc = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={profile}", "--remote-debugging-port=0", url],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={"HOME": str(folder), "PATH": "/usr/bin:/bin"})
        port_file = profile / "DevToolsActivePort"
        wait_for(lambda: port_file.exists() and port_file.read_text().strip(), timeout=60, what="Chromium's DevTools")
        self.port = int(port_file.read_text().split()[0])
        self.ws = None

    async def connect(self):
        import urllib.request
        import websockets

        def page_target():
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as answer:
                return [t for t in json.load(answer) if t["type"] == "page"]
        page = wait_for(page_target, timeout=30, what="the page in Chromium")[0]
        self.ws = await websockets.connect(page["webSocketDebuggerUrl"], max_size=None)
        self.next_id = 0

    async def evaluate(self, expression):
        self.next_id += 1
        await self.ws.send(json.dumps({"id": self.next_id, "method": "Runtime.evaluate",
                                       "params": {"expression": expression, "returnByValue": True}}))
        while True:
            answer = json.loads(await asyncio.wait_for(self.ws.recv(), 10))
            if answer.get("id") == self.next_id:
                return answer["result"]["result"].get("value")

    async def close(self):
        if self.ws:
            await self.ws.close()
        self.proc.kill()
        self.proc.wait(timeout=30)


SHOWN = "[document.querySelector('.pin')?.textContent, document.querySelector('.notice')?.textContent ?? null]"
NOTICE = "Wrong PINs were entered, so the PIN changed. Use this one."


def test_open_page_shows_the_new_pin_within_two_seconds_of_a_lockout(target, start, tmp_path, prompt_says_no):
    import websockets
    server = start_server(target, start, tmp_path)
    pin = server.banners()[-1]["pin"]
    wrong = f"{(int(pin) + 1) % 10000:04d}"

    async def flow():
        browser = Browser(f"http://127.0.0.1:{server.page_port}/", tmp_path)
        try:
            await browser.connect()
            deadline = time.monotonic() + 60
            while await browser.evaluate(SHOWN) != [pin, None]:
                assert time.monotonic() < deadline, "the page never showed the PIN"
                await asyncio.sleep(0.1)
            async with websockets.connect(f"ws://127.0.0.1:{server.port}/", open_timeout=10) as ws:
                await ws.send(json.dumps({"t": "hello", "proto": 1, "device_id": "d1", "device_name": "P"}))
                while json.loads(await asyncio.wait_for(ws.recv(), 30))["t"] != "pair_required":
                    pass
                for _ in range(5):
                    await ws.send(json.dumps({"t": "pair_request", "pin": wrong, "device_id": "d1", "device_name": "P"}))
                    answer = json.loads(await asyncio.wait_for(ws.recv(), 10))
                locked_at = time.monotonic()
                assert answer == {"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}
            wait_for(lambda: len(server.banners()) >= 2, what="the banner with the new PIN")
            new_pin = server.banners()[-1]["pin"]
            while (shown := await browser.evaluate(SHOWN)) != [new_pin, NOTICE]:
                assert time.monotonic() - locked_at <= 2, f"two seconds after the lockout the page shows {shown}"
                await asyncio.sleep(0.1)
        finally:
            await browser.close()

    asyncio.run(flow())


def test_a_restart_right_after_the_page_was_viewed_gets_its_page(target, start, tmp_path):
    """The page closes its side of each connection first, so every view leaves a connection of the
    page's port waiting out TIME_WAIT (a minute or more); a server started again meanwhile must
    still get the page's port."""
    port = free_port_pair()
    config = tmp_path / "c.json"
    write_config(config, port)
    args = ("--serve", "--dry-run", "--config", target.arg_path(config), "--port", str(port))
    first = start(*args, env={"NO_COLOR": "1"})
    first.wait_output(f"pairing page on http://127.0.0.1:{port + 1}/", timeout=60)
    for _ in range(3):
        head, _ = get_page(port + 1)
        assert head.startswith(b"HTTP/1.1 200 "), head
    first.stop()

    again = start(*args, env={"NO_COLOR": "1"})
    again.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)
    wait_for(lambda: f"pairing page on http://127.0.0.1:{port + 1}/" in again.stdout
             or "pairing page unavailable" in again.stdout, what="the pairing page starting or failing")
    assert "pairing page unavailable" not in again.stdout, again.stdout
    head, _ = get_page(port + 1)
    assert head.startswith(b"HTTP/1.1 200 "), head


def test_the_page_waits_for_its_port_while_closing_connections_hold_it(target, start, tmp_path):
    """A port held without a listener (as by the connections of the run before, which Windows keeps
    for a while) is tried again until it is free; the page then serves as ever."""
    port = free_port_pair()
    config = tmp_path / "c.json"
    write_config(config, port)
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", port + 1))  # bound, not listening
        running = start("--serve", "--dry-run", "--config", target.arg_path(config), "--port", str(port),
                        env={"NO_COLOR": "1"})
        running.wait_output(f"pairing page port {port + 1} is still held; trying again", timeout=60)
    running.wait_output(f"pairing page on http://127.0.0.1:{port + 1}/", timeout=30)
    head, _ = get_page(port + 1)
    assert head.startswith(b"HTTP/1.1 200 "), head
    assert "pairing page unavailable" not in running.stdout
