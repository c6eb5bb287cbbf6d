"""Bad input at every door, as a careless user or a hostile peer sends it: the command line, the
configuration file, the host name, a browser page reaching the WebSocket through DNS rebinding,
and requests to the pairing page that come slowly, in pieces, or not at all."""
import base64
import concurrent.futures
import json
import os
import resource
import socket
import subprocess
import time

import pytest

from conftest import NATIVE_EXE, Running, free_port, wait_for

CONFIG = {"server_id": "6f1d2c3b-8a4e-4f5a-9b6c-7d8e9f0a1b2c", "name": "Desk", "port": 1978, "trusted": [
    {"device_id": "phone-1", "name": "Pixel", "token_hash": "ab" * 32, "added_unix": 1700000000}]}


# ---- The command line -----------------------------------------------------------------------

@pytest.mark.parametrize("args", [
    ["--port", "0x7D0"], ["--port", "+2000"], ["--port", " 2000"], ["--port=0x7d0"],
    ["--check=yes"], ["--serve=0", "--dry-run"], ["--check=false", "--pair"], ["--pair=1"],
])
def test_malformed_values_are_usage_errors_and_nothing_is_saved(target, tmp_path, args):
    config = tmp_path / "c.json"
    text = json.dumps(CONFIG, indent=2)
    config.write_text(text)
    result = target.run(*args, "--config", target.arg_path(config), timeout=60)
    assert result.returncode == 2, (result.stdout, result.stderr)
    assert "Usage: corvane-server" in result.stderr
    assert result.stdout == ""
    assert config.read_text() == text
    assert target.browser_calls() == []


def test_a_port_with_leading_zeros_is_decimal(target, tmp_path, start):
    """It was read as octal: "02000" saved 1024."""
    config = tmp_path / "c.json"
    port = free_port()
    config.write_text(json.dumps(dict(CONFIG, port=port)))
    running = start("--serve", "--dry-run", "--port", f"0{port}", "--config", target.arg_path(config),
                    env={"NO_COLOR": "1"})
    running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)
    assert json.loads(config.read_text())["port"] == port


# ---- The configuration file -----------------------------------------------------------------

def test_null_trusted_list_is_refused_and_the_file_left_alone(target, tmp_path):
    config = tmp_path / "c.json"
    text = json.dumps(dict(CONFIG, trusted=None), indent=2)
    config.write_text(text)
    result = target.run("--serve", "--dry-run", "--config", target.arg_path(config), timeout=60)
    assert result.returncode == 1, result.stdout
    assert result.stderr.startswith(f"Error: parsing {target.arg_path(config)}\n\nCaused by:\n"
                                    "    invalid type: null, expected a sequence"), result.stderr
    assert config.read_text() == text


def test_a_host_name_that_is_not_utf8_is_saved_with_replacement_characters(tmp_path):
    """Native only: the Windows host name comes as UTF-16, and Wine's is the machine's."""
    config = tmp_path / "c.json"
    env = dict(os.environ, HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path / "data"), NO_COLOR="1")
    port = free_port()
    # A UTS namespace of its own, so the machine's name stays as it is.
    command = ["unshare", "--uts", "/usr/bin/python3", "-c",
               "import os, socket, sys; socket.sethostname(b'desk-\\xe9t\\xe9.local'); os.execv(sys.argv[1], sys.argv[1:])",
               str(NATIVE_EXE), "--serve", "--dry-run", "--port", str(port), "--config", str(config)]

    def serve():
        running = Running(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True, errors="replace"))
        try:
            wait_for(lambda: f"listening on 0.0.0.0:{port}" in running.stdout or running.proc.poll() is not None,
                     timeout=60, what="the server to listen")
            return running.proc.poll(), running.stderr
        finally:
            running.stop()

    assert serve() == (None, "")
    assert json.loads(config.read_bytes().decode("utf-8"))["name"] == "desk-\ufffdt\ufffd"
    assert serve() == (None, ""), "the next start reads the file it wrote"


# ---- The WebSocket upgrade ------------------------------------------------------------------

def upgrade_status(port, headers):
    key = base64.b64encode(os.urandom(16)).decode()
    request = ("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n")
    request += "".join(f"{name}: {value}\r\n" for name, value in headers) + "\r\n"
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall(request.encode())
        head = b""
        while b"\r\n" not in head:
            chunk = s.recv(1024)
            if not chunk:
                break
            head += chunk
    return head.split(b"\r\n")[0].decode()


def test_a_page_that_rebinds_its_name_to_this_computer_cannot_open_the_socket(target, server):
    srv = server()
    port = srv.port
    own = socket.gethostname().lower() + ".local"
    cases = [
        # Same Origin and Host: a web site whose name now points at 127.0.0.1, or a LAN host
        # that answers mDNS for a ".local" name.
        ([("Host", f"evil.example:{port}"), ("Origin", f"http://evil.example:{port}")], "403"),
        ([("Host", f"localhost.evil.example:{port}"), ("Origin", f"http://localhost.evil.example:{port}")], "403"),
        ([("Host", f"evil.local:{port}"), ("Origin", f"http://evil.local:{port}")], "403"),
        ([("Host", f"127.0.0.1:{port}"), ("Origin", "http://evil.local:8000")], "403"),
        # Pages that other programs of this computer serve.
        ([("Host", f"127.0.0.1:{port}"), ("Origin", "http://127.0.0.1:8000")], "403"),
        ([("Host", f"localhost:{port}"), ("Origin", "http://localhost:8000")], "403"),
        # This endpoint's own origin under names no outside DNS can point here, the pairing
        # page's, and the phone app, which sends no Origin.
        ([("Host", f"localhost:{port}"), ("Origin", f"http://localhost:{port}")], "101"),
        ([("Host", f"127.0.0.1:{port}"), ("Origin", f"http://127.0.0.1:{port}")], "101"),
        ([("Host", f"{own}:{port}"), ("Origin", f"http://{own}:{port}")], "101"),
        ([("Host", f"127.0.0.1:{port}"), ("Origin", f"http://localhost:{port + 1}")], "101"),
        ([("Host", f"evil.example:{port}")], "101"),
    ]
    for headers, status in cases:
        line = upgrade_status(port, headers)
        assert line.startswith(f"HTTP/1.1 {status} "), (headers, line)


def upgrade_request(port, key_lines):
    return ("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "{}Sec-WebSocket-Version: 13\r\n\r\n").format(port, "".join(f"Sec-WebSocket-Key: {k}\r\n" for k in key_lines))


def first_line(sock):
    head = b""
    while b"\r\n" not in head:
        chunk = sock.recv(1024)
        if not chunk:
            break
        head += chunk
    return head.split(b"\r\n")[0].decode()


@pytest.mark.parametrize("keys", [
    ["dGhlIHNhbXBsZSBub25j"],                                  # 15 bytes
    ["dGhlIHNhbXBsZSBub25jZSE="],                              # 17 bytes
    ["not base64 at all, sorry"],
    ["dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZQ=="],  # given twice
    ["dGhlIHNhbXBsZSBub25jZQ==", "AAAAAAAAAAAAAAAAAAAAAA=="],
])
def test_a_key_rfc6455_forbids_is_refused(target, server, keys):
    srv = server()
    with socket.create_connection(("127.0.0.1", srv.port), timeout=20) as s:
        s.sendall(upgrade_request(srv.port, keys).encode())
        assert first_line(s).startswith("HTTP/1.1 400 "), keys
    with socket.create_connection(("127.0.0.1", srv.port), timeout=20) as s:
        s.sendall(upgrade_request(srv.port, ["dGhlIHNhbXBsZSBub25jZQ=="]).encode())
        assert first_line(s).startswith("HTTP/1.1 101 ")


def test_a_message_right_behind_the_upgrade_request_is_read(target, server):
    """A client that sends its first message in the same write as the upgrade request: the server
    reads both at once and must hand the message on, not wait for one that has already come."""
    srv = server()
    ping = json.dumps({"t": "ping", "id": 1}).encode()
    mask = os.urandom(4)
    frame = bytes([0x81, 0x80 | len(ping)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(ping))
    with socket.create_connection(("127.0.0.1", srv.port), timeout=20) as s:
        s.sendall(upgrade_request(srv.port, ["dGhlIHNhbXBsZSBub25jZQ=="]).encode() + frame)
        began = time.monotonic()
        received = b""
        while b"expected_hello" not in received and (chunk := s.recv(4096)):
            received += chunk
    # A ping first is not a hello: answered at once, not after the 10 s of waiting for a hello.
    assert b"first message must be hello" in received, received
    assert time.monotonic() - began < 5


# ---- The pairing page -----------------------------------------------------------------------

def page_exchange(port, parts, pause=0.3, timeout=30):
    """Sends the parts with pauses between them (so they arrive in separate reads), keeps the
    sending side open, and reads until the server closes: (status line, seconds taken, body)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        for i, part in enumerate(parts):
            if i:
                time.sleep(pause)
            s.sendall(part)
        chunks = []
        while chunk := s.recv(65536):
            chunks.append(chunk)
    head, _, body = b"".join(chunks).partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0].decode(), time.monotonic() - started, body


def page_port(srv):
    """The pairing page's port, once the page listens: it starts a moment after the WebSocket
    listener, which is what the server fixture waits for."""
    page = srv.port + 1
    srv.running.wait_output(f"pairing page on http://127.0.0.1:{page}/", timeout=60)
    return page


def test_page_reads_the_whole_head_before_judging_the_host(target, server):
    srv = server()
    page = page_port(srv)
    host = f"Host: 127.0.0.1:{page}\r\n".encode()
    cases = [
        ([b"GET / HTTP/1.1\r\n", host, b"\r\n"], "200"),
        ([b"GET / HTTP/1.1\r\nAccept: text/html\r\n", b"User-Agent: x\r\n", host + b"\r\n"], "200"),
        ([b"GET / HT", b"TP/1.1\r\nHo", b"st: localhost\r\n\r\n"], "200"),
        ([b"GET / HTTP/1.0\r\n", b"Accept: */*\r\n\r\n"], "200"),  # no Host at all: not a browser
        ([b"GET / HTTP/1.1\r\nUser-Agent: x\r\n", b"Host: rebound.example\r\n\r\n"], "403"),
        ([b"GET / HTTP/1.1\r\n", b"Host: 127.0.0.1.rebound.example:%d\r\n\r\n" % page], "403"),
        ([b"GET / HTTP/1.1\r\nCookie: " + b"c" * 20000 + b"\r\nHost: rebound.example\r\n\r\n"], "403"),
    ]
    for parts, status in cases:
        line, _, body = page_exchange(page, parts)
        assert line.startswith(f"HTTP/1.1 {status} "), (parts, line)
        assert (b'<div class="pin">' in body) == (status == "200")


def test_page_answers_a_request_line_alone_after_the_time_limit(target, server):
    srv = server()
    page = page_port(srv)
    # Both clients at once, so the test waits out the limit only once.
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        # The request line alone: the headers may follow, so the page waits for them up to the limit.
        request_line = pool.submit(page_exchange, page, [b"GET / HTTP/1.1\r\n"])
        # A client that sends nothing is answered and let go as well, instead of held forever.
        silent = pool.submit(page_exchange, page, [])
        for client in (request_line, silent):
            line, seconds, _ = client.result()
            assert line.startswith("HTTP/1.1 200 ") and 9 <= seconds < 20, (line, seconds)


def test_page_outlives_running_out_of_descriptors(tmp_path):
    """Native only: a process limit of 64 descriptors, and more idle connections than that."""
    config = tmp_path / "c.json"
    env = dict(os.environ, HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path / "data"), NO_COLOR="1")
    port = free_port()
    page = port + 1

    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))

    running = Running(subprocess.Popen(
        [str(NATIVE_EXE), "--serve", "--dry-run", "--port", str(port), "--config", str(config)], env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=low_limit))
    idle = []
    try:
        running.wait_output(f"pairing page on http://127.0.0.1:{page}/", timeout=60)
        for _ in range(100):
            idle.append(socket.create_connection(("127.0.0.1", page), timeout=10))
        wait_for(lambda: "pairing page cannot accept for now" in running.stdout, timeout=10,
                 what="the shortage in the log:\n" + running.stdout)
        time.sleep(1.5)  # several attempts while the shortage lasts: one line for all of them
        assert running.stdout.count("pairing page cannot accept for now") == 1, running.stdout
        for s in idle:
            s.close()
        idle.clear()
        line, _, body = page_exchange(page, [f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{page}\r\n\r\n".encode()])
        assert line.startswith("HTTP/1.1 200 ") and b'<div class="pin">' in body, line
        assert "pairing page unavailable" not in running.stdout
        assert running.proc.poll() is None
    finally:
        for s in idle:
            s.close()
        running.stop()


# ---- Names in the log -----------------------------------------------------------------------

def test_a_phone_name_reaches_the_log_cleaned(target, server, prompt_says_no):
    """The log shows a phone's name as the prompt does: a terminal escape, a right-to-left mark and
    a zero-width space show as marks, never as themselves."""
    srv = server()

    async def flow():
        from phone import Phone
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-1", "\u200fOwn\u200ber's\u001b[2J iPhone")
        await phone.expect("approval_pending", timeout=60)
        wait_for(lambda: srv.log_lines("at the computer"), timeout=60, what="the prompt's log line")

    from phone import scenario
    scenario(flow())
    line = wait_for(lambda: srv.log_lines("at the computer"), what="the prompt's log line")[0]
    assert 'device="\ufffdOwn\ufffder\'s\ufffd[2J iPhone"' in line, line
    assert not any(c in srv.running.stdout for c in "\u001b\u200f\u200b")
