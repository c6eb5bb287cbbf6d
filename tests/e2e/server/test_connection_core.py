"""The connection core against flaky and hostile peers, on the native build: every way a connection
ends gives back what it held (read from the running process), what a peer sends costs bounded
memory, the listener outlives a shortage of descriptors, and no request is lost to a busy session."""
import asyncio
import concurrent.futures
import json
import os
import resource
import signal
import socket
import struct
import subprocess
import threading
import time

import pytest

from conftest import NativeTarget, free_port, wait_for, Running, NATIVE_EXE
from helpers import numbered_devices, trusted_config
from phone import Phone, scenario
from rawws import RawWebSocket

MIB = 1024 * 1024


@pytest.fixture
def target(tmp_path):
    # Resource figures are read from /proc of the server process: the native build.
    return NativeTarget(tmp_path)


@pytest.fixture(autouse=True)
def enough_file_descriptors():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 4096), max(hard, 4096)))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def figures(pid):
    """Resident memory in bytes, thread count and open descriptors of a process."""
    status = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status"))
    return {"rss": int(status["VmRSS"].split()[0]) * 1024, "threads": int(status["Threads"]),
            "fds": len(os.listdir(f"/proc/{pid}/fd"))}


def core_config(path, count):
    """Trusts `count` phones: "dev-N" with the token "token-N"."""
    return trusted_config(path, numbered_devices(count, "dev-", "Phone"), name="Core",
                          server_id="00000000-0000-4000-8000-000000000000")


def raw_phone(port, rcvbuf=None, authed_as=None):
    sock = socket.socket()
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.connect(("127.0.0.1", port))
    ws = RawWebSocket(sock, port)
    if authed_as is not None:
        ws.send_text(json.dumps({"t": "hello", "proto": 1, "device_id": f"dev-{authed_as}",
                                 "device_name": "Raw", "token": f"token-{authed_as}"}))
        opcode, payload = ws.read_frame()
        assert json.loads(payload)["t"] == "welcome", payload
    return sock, ws


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def send_until_blocked(sock, ws, make, seconds=2.0, patience=0.3, at_least=0):
    """Sends messages until one takes longer than `patience` seconds to go out, or time is up once
    `at_least` of them have gone: a count below `at_least` means the server stopped reading."""
    sock.settimeout(patience)
    deadline = time.monotonic() + seconds
    n = 0
    try:
        while n < at_least or time.monotonic() < deadline:
            ws.send_text(make(n))
            n += 1
    except (socket.timeout, BlockingIOError):
        pass
    return n


def settled(pid, baseline, rss_margin, timeout=15):
    """Waits until descriptors and threads are back to the baseline; gives the figures then."""
    def back():
        now = figures(pid)
        return now if now["fds"] <= baseline["fds"] and now["threads"] <= baseline["threads"] else None
    now = wait_for(back, timeout=timeout, what=f"descriptors and threads back to {baseline}")
    assert now["rss"] - baseline["rss"] < rss_margin, (baseline, now)
    return now


def warm_up(port):
    """A full session on each of the server's event loops, so that lazily made pools, buffers and each
    loop's own descriptors (made at its first connection) are part of the baseline. Connections go to
    the loops in turn, one loop per processor."""
    for _ in range(os.cpu_count()):
        sock, ws = raw_phone(port, authed_as=0)
        ws.send_text(json.dumps({"t": "ping", "id": 1}))
        ws.read_frame()
        ws.send_close()
        ws.read_until_close()
        sock.close()


def test_peers_that_reset_with_unread_answers_leave_nothing_behind(server, tmp_path):
    srv = server(config=core_config(tmp_path / "c.json", 20))
    pid = srv.running.proc.pid
    warm_up(srv.port)
    baseline = figures(pid)

    junk = "x" * MIB  # a member that no message reads
    phones = [raw_phone(srv.port, rcvbuf=4096, authed_as=i) for i in range(20)]
    # All twenty send at once, as they would in the field (and the test waits two seconds, not forty).
    # The server reads twenty megabytes at a time here, so a peer may wait its turn for seconds: its
    # first message alone may outlast the two seconds on a busy machine, so each sends two whatever
    # the time.
    with concurrent.futures.ThreadPoolExecutor(len(phones)) as pool:
        sent = list(pool.map(lambda phone: send_until_blocked(
            *phone, lambda n: json.dumps({"t": "ping", "id": n, "junk": junk}), patience=5.0, at_least=2), phones))
    assert min(sent) >= 2, f"the server stopped reading at once: {sent}"
    peers = [sock for sock, _ in phones]
    loaded = figures(pid)
    for sock in peers:
        reset(sock)
    started = time.monotonic()
    now = settled(pid, baseline, rss_margin=24 * MIB)
    # The writer failing ends the connection at once, without waiting out the 5 s drain limit.
    assert time.monotonic() - started < 4.5, (baseline, loaded, now)
    # The server still serves.
    warm_up(srv.port)


def test_a_phone_that_vanishes_mid_answer_is_let_go_once_its_connection_fails(server, tmp_path):
    srv = server(config=core_config(tmp_path / "c.json", 1))
    pid = srv.running.proc.pid
    warm_up(srv.port)
    baseline = figures(pid)
    sock, ws = raw_phone(srv.port, rcvbuf=4096, authed_as=0)
    send_until_blocked(sock, ws, lambda n: json.dumps({"t": "ping", "id": n}))
    # The socket is shut for reading and writing without a close frame: the next write fails.
    sock.shutdown(socket.SHUT_RDWR)
    reset(sock)
    settled(pid, baseline, rss_margin=8 * MIB)


def test_huge_messages_cost_memory_only_while_they_are_handled(server, tmp_path):
    srv = server(config=core_config(tmp_path / "c.json", 1))
    pid = srv.running.proc.pid
    warm_up(srv.port)
    baseline = figures(pid)
    zeros = "[" + ",".join(["0"] * (15 * MIB // 2)) + "]"

    # Before authentication a message over 64 KiB ends the connection (1009: message too big). The
    # server closes while the phone still sends, so the connection may end in a reset; what it wrote
    # before is read all the same.
    for _ in range(4):
        sock, ws = raw_phone(srv.port)
        sock.settimeout(30)
        received, end = sent_while_reading(sock, lambda: ws.send_text(zeros))
        frames = frames_in(received)
        assert [f[0] for f in frames] == [8] and struct.unpack(">H", frames[0][1][:2])[0] == 1009, (frames, end)
        sock.close()
    settled(pid, baseline, rss_margin=24 * MIB)

    # After it, the message is read, refused as JSON of the wrong shape, and the session goes on.
    sock, ws = raw_phone(srv.port, authed_as=0)
    sock.settimeout(60)
    for text, problem in ((zeros, "invalid type: sequence"),
                          ('{"t":"macro_run","id":1,"steps":' + zeros + "}", "too many values")):
        ws.send_text(text)
        opcode, payload = ws.read_frame()
        answer = json.loads(payload)
        assert answer["t"] == "error" and answer["code"] == "bad_json" and problem in answer["msg"], answer
    ws.send_text(json.dumps({"t": "ping", "id": 2}))
    assert json.loads(ws.read_frame()[1]) == {"t": "pong", "id": 2}
    figures_while_open = figures(pid)
    assert figures_while_open["rss"] - baseline["rss"] < 64 * MIB, (baseline, figures_while_open)
    ws.send_close()
    ws.read_until_close()
    sock.close()
    settled(pid, baseline, rss_margin=24 * MIB)


def sent_while_reading(sock, send):
    """Runs `send` on a thread of its own (its failure once the server has gone is expected) while
    this one reads until the server ends the connection. Gives the bytes read and how the stream
    ended: "eof" (a clean end) or "reset"."""
    sender = threading.Thread(target=send_quietly, args=(send,))
    sender.start()
    received = b""
    try:
        while chunk := sock.recv(65536):
            received += chunk
        end = "eof"
    except ConnectionResetError:
        end = "reset"
    sender.join(timeout=30)
    assert not sender.is_alive(), "the message is still being sent after the server ended the connection"
    return received, end


def send_quietly(send):
    try:
        send()
    except OSError:
        pass  # the server ended the connection while the message was still being sent


def frames_in(data):
    """The whole WebSocket frames in `data`, as (opcode, payload); bytes after the last whole frame fail."""
    frames = []
    while data:
        assert len(data) >= 2, data
        n, at = data[1] & 0x7F, 2
        if n == 126:
            n, at = struct.unpack(">H", data[2:4])[0], 4
        elif n == 127:
            n, at = struct.unpack(">Q", data[2:10])[0], 10
        assert len(data) >= at + n, f"a frame cut short: {data!r}"
        frames.append((data[0] & 0x0F, data[at:at + n]))
        data = data[at + n:]
    return frames


def padded(message, size):
    """`message` as JSON text of exactly `size` bytes (a member that no message reads fills it up)."""
    text = json.dumps({**message, "pad": ""})
    return text[:-2] + "x" * (size - len(text)) + '"}'


NEW_PHONE_HELLO = {"t": "hello", "proto": 1, "device_id": "new-phone", "device_name": "Raw"}


# Until a phone has authenticated, the limit holds for every message: the hello itself, and what a
# phone that said hello but is not yet trusted sends after it. The limit is 64 KiB exactly.
@pytest.mark.parametrize("size, accepted", [(64 * 1024, True), (64 * 1024 + 1, False)], ids=["64KiB", "64KiB+1"])
@pytest.mark.parametrize("when", ["the hello", "after the hello"])
def test_the_size_limit_before_authentication(server, when, size, accepted):
    srv = server()
    sock, ws = raw_phone(srv.port)
    sock.settimeout(10)
    if when == "the hello":
        ws.send_text(padded(NEW_PHONE_HELLO, size))
        answer = "approval_pending"
    else:
        ws.send_text(json.dumps(NEW_PHONE_HELLO))
        assert [json.loads(ws.read_frame()[1])["t"] for _ in range(2)] == ["approval_pending", "pair_required"]
        ws.send_text(padded({"t": "ping", "id": 7}, size))
        answer = "pong"
    if accepted:
        opcode, payload = ws.read_frame()
        assert opcode == 1 and json.loads(payload)["t"] == answer, payload
        ws.send_close()
        frames = ws.read_until_close()
        assert struct.unpack(">H", frames[-1][1][:2])[0] == 1000, frames
    else:
        frames = ws.read_until_close()
        assert [f[0] for f in frames] == [8], frames
        assert struct.unpack(">H", frames[-1][1][:2])[0] == 1009, frames
    sock.close()


def test_listener_outlives_running_out_of_descriptors(server, tmp_path):
    srv = server()
    pid = srv.running.proc.pid
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (128, 128))
    idle = []
    for _ in range(200):
        s = socket.socket()
        s.connect(("127.0.0.1", srv.port))  # completes in the kernel's backlog even when not accepted
        idle.append(s)
    wait_for(lambda: srv.log_lines("accepting connections failed, retrying"), what="the retry warning")
    assert len(srv.log_lines("accepting connections failed, retrying")) == 1  # once, not per retry
    for s in idle:
        s.close()

    async def phone_gets_in():
        phone = await Phone.connect(srv.port, open_timeout=30)
        await phone.hello()
        await phone.expect("approval_pending", "pair_required", timeout=30)
    scenario(phone_gets_in())
    assert srv.running.proc.poll() is None
    assert not srv.log_lines("server stopped")


def test_a_peer_that_never_upgrades_is_let_go_after_ten_seconds(server):
    srv = server()
    s = socket.create_connection(("127.0.0.1", srv.port))
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # and never the end of the request
    s.settimeout(20)
    started = time.monotonic()
    assert s.recv(1024) == b""
    assert 9 < time.monotonic() - started < 15
    s.close()


def test_every_answer_is_one_frame_whatever_its_size(server):
    srv = server()
    sock, ws = raw_phone(srv.port)
    sock.settimeout(10)
    ws.send_text(json.dumps({"t": "hello", "proto": 1, "device_id": "d", "device_name": "P"}))
    ws.read_frame(), ws.read_frame()  # approval_pending, pair_required
    kind = "k" * 6000
    ws.send_text(json.dumps({"t": kind}))  # a bad_json error that names the unknown kind
    fin, opcode, payload = ws.read_frame_with_fin()
    assert (fin, opcode) == (True, 1) and len(payload) > 6000
    assert kind in json.loads(payload)["msg"]
    sock.close()


class FastFrames:
    """Reads server frames off a socket in big chunks (focus changes arrive by the ten thousand)."""

    def __init__(self, sock, pending=b""):
        self.sock, self.data, self.at = sock, pending, 0

    def next_payload(self):
        while True:
            d, at = self.data, self.at
            if len(d) - at >= 2:
                n, head = d[at + 1] & 0x7F, 2
                if n == 126:
                    n, head = (struct.unpack_from(">H", d, at + 2)[0], 4) if len(d) - at >= 4 else (None, 0)
                elif n == 127:
                    n, head = (struct.unpack_from(">Q", d, at + 2)[0], 10) if len(d) - at >= 10 else (None, 0)
                if n is not None and len(d) - at >= head + n:
                    self.at = at + head + n
                    return d[at + head:at + head + n]
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed")
            self.data, self.at = d[at:] + chunk, 0


# Answers go out without Nagle's delay: with it, each ping waited up to 40 ms for the phone's
# delayed acknowledgement of the pushes before it, and the run took minutes instead of seconds.
@pytest.mark.timeout(60)
def test_no_request_is_lost_while_focus_changes_stream_in(server, tmp_path):
    srv = server(config=core_config(tmp_path / "c.json", 1), env={"CORVANE_TEST_FOCUS_FLOOD": "20"}, testhooks=True)
    sock, ws = raw_phone(srv.port, authed_as=0)
    sock.settimeout(10)
    frames = FastFrames(sock, ws.buffer)
    focus_seen = 0
    pings = 20000
    for n in range(pings):
        ws.send_text('{"t":"ping","id":%d}' % n)
        while True:
            payload = frames.next_payload()
            if payload.startswith(b'{"t":"focus"'):
                focus_seen += 1
                continue
            assert json.loads(payload) == {"t": "pong", "id": n}
            break
    # The broadcast was busy all along (how many a phone sees depends on how fast each side is).
    assert focus_seen > pings // 10
    sock.close()


@pytest.mark.timeout(60)
def test_a_watching_phone_that_falls_behind_skips_missed_clipboard_changes_and_is_still_served(server, tmp_path):
    srv = server(config=core_config(tmp_path / "c.json", 1), env={"CORVANE_TEST_CLIPBOARD_FLOOD": "50"},
                 testhooks=True)
    sock, ws = raw_phone(srv.port, rcvbuf=4096, authed_as=0)
    sock.settimeout(10)
    frames = FastFrames(sock, ws.buffer)
    ws.send_text('{"t":"clip_watch","on":true,"id":1}')
    while not frames.next_payload().startswith(b'{"t":"ack"'):
        pass
    # The phone stops reading: its answers back up, its session stalls and the broadcast leaves it behind.
    # (The changes are a kilobyte each: the socket's buffers, which grow to megabytes, fill in a second.)
    time.sleep(2)
    # What the socket buffers held arrives whole first (their size varies): read on to the gap.
    seen, fell_behind = [], False
    while not fell_behind and len(seen) < 50000:
        msg = json.loads(frames.next_payload())
        assert msg["t"] == "clipboard" and msg["concealed"] is False, msg
        seen.append(int(msg["text"].split()[1]))
        if len(seen) > 1:
            assert seen[-2] < seen[-1], "changes out of order or twice"
            fell_behind = seen[-1] - seen[-2] > 1
    assert fell_behind, f"never fell behind in {len(seen)} changes"
    ws.send_text('{"t":"ping","id":2}')
    while (payload := frames.next_payload()).startswith(b'{"t":"clipboard"'):
        pass
    assert json.loads(payload) == {"t": "pong", "id": 2}
    sock.close()


def test_start_up_failure_after_the_injector_started_ends_cleanly(target, tmp_path):
    # A name the mDNS advertisement cannot carry fails start-up after the injector thread is up.
    for attempt in range(3):
        config = tmp_path / f"c{attempt}.json"
        done = target.run("--serve", "--dry-run", "--port", str(free_port()), "--config", str(config),
                          "--name", "n" * 70, env={"NO_COLOR": "1"})
        assert done.returncode == 1, done
        assert done.stderr.startswith("Error: "), done.stderr
        # The injector's last line is written before logging ends.
        assert "injector shutting down; moves=0" in target.log_file.read_text()
        target.log_file.unlink()


def test_a_closed_console_does_not_end_the_server(target, tmp_path):
    read_end, write_end = os.pipe()
    os.close(read_end)
    port = free_port()
    proc = subprocess.Popen([str(NATIVE_EXE), "--serve", "--dry-run", "--port", str(port), "--config",
                             str(tmp_path / "c.json")], env={**target.env, "NO_COLOR": "1"},
                            stdin=subprocess.DEVNULL, stdout=write_end, stderr=write_end)
    os.close(write_end)
    try:
        wait_for(lambda: target.log_file.exists() and f"listening on 0.0.0.0:{port}" in target.log_file.read_text(),
                 what="the listening line in the log file")

        async def phone():
            p = await Phone.connect(port)
            await p.hello()
            await p.expect("approval_pending", "pair_required")
        scenario(phone())
        assert proc.poll() is None
    finally:
        proc.kill()
        proc.wait()


def test_a_restart_right_after_closed_connections_serves_at_once(target, start, tmp_path):
    port = free_port()
    config = tmp_path / "c.json"
    first = start("--serve", "--dry-run", "--port", str(port), "--config", str(config), env={"NO_COLOR": "1"})
    first.wait_output(f"listening on 0.0.0.0:{port}")

    async def server_closes_first():
        # The server ends these connections itself, leaving them closing (TIME_WAIT) on its side.
        for _ in range(3):
            p = await Phone.connect(port)
            await p.send({"t": "ping", "id": 1})
            await p.closed()
    scenario(server_closes_first())
    first.proc.send_signal(signal.SIGKILL)
    first.proc.wait()

    second = start("--dry-run", "--port", str(port), "--config", str(config), env={"NO_COLOR": "1"})
    second.wait_output(f"listening on 0.0.0.0:{port}")
    assert "already running" not in second.stdout


def test_the_shipped_program_has_no_test_hooks(server):
    srv = server(env={"CORVANE_TEST_INJECTOR": "closed", "CORVANE_TEST_FOCUS_FLOOD": "5",
                      "CORVANE_TEST_CLIPBOARD_FLOOD": "5"})

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello()
        await phone.expect("approval_pending", "pair_required")
        await phone.pair(srv.pin())
        await phone.send({"t": "click", "btn": "l", "id": 1})
        assert await phone.recv() == {"t": "ack", "id": 1}
        await phone.send({"t": "clip_watch", "on": True, "id": 2})
        assert await phone.recv() == {"t": "ack", "id": 2}
        await phone.silent(0.5)  # and no focus or clipboard changes made up
    scenario(flow())
