"""What a phone's macros may cost the server: runs counted by device (a reconnect gets no fresh share),
the memory they hold, and long steps that never make another phone's quick requests wait."""
import asyncio
import hashlib
import json
import time

import pytest

from phone import Phone, scenario

DEVICES = ("phone-1", "phone-2", "phone-3")


def trusted(tmp_path):
    config = tmp_path / "bounds.json"
    config.write_text(json.dumps({
        "server_id": "00000000-0000-4000-8000-000000000000", "name": "Bounds", "port": 1978,
        "trusted": [{"device_id": d, "name": d, "added_unix": 1,
                     "token_hash": hashlib.sha256(f"token-{d}".encode()).hexdigest()} for d in DEVICES]}))
    return config


async def logged_in(srv, device="phone-1"):
    phone = await Phone.connect(srv.port)
    await phone.hello(device_id=device, token=f"token-{device}")
    return phone, await phone.expect("welcome")


async def first_answer(phone, id):
    """The first message about request `id` (of a run: its first progress, or the refusal)."""
    return (await first_answers(phone, [id]))[0]


async def first_answers(phone, ids):
    """The first message about each of the requests, in the order of `ids`, however they interleave."""
    first = {}
    while len(first) < len(ids):
        msg = await phone.recv()
        if msg.get("id") in ids:
            first.setdefault(msg["id"], msg)
    return [first[id] for id in ids]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


def native_only(target):
    if target.kind == "windows":
        pytest.skip("counts the native process's memory and runs /bin/sh steps; the bounds are portable code")


def test_runs_are_bounded_by_device_across_reconnects_and_refused_at_once(target, server, tmp_path):
    native_only(target)
    srv = server(config=trusted(tmp_path))
    long_run = [{"k": "delay", "ms": 60000}]

    async def go():
        phone, _ = await logged_in(srv)
        for id in range(1, 5):
            await phone.send({"t": "macro_run", "id": id, "steps": long_run})
            assert (await first_answer(phone, id))["t"] == "macro_progress"
        await phone.send({"t": "macro_run", "id": 5, "steps": long_run})
        refused = await first_answer(phone, 5)
        assert refused["t"] == "nack" and refused["code"] == "macro_limit", refused
        await phone.close()

        again, _ = await logged_in(srv)  # the four runs go on without it, and still count
        await again.send({"t": "macro_run", "id": 6, "steps": long_run})
        assert (await first_answer(again, 6))["code"] == "macro_limit"
        other, _ = await logged_in(srv, "phone-2")
        await other.send({"t": "macro_run", "id": 7, "steps": long_run})
        assert (await first_answer(other, 7))["t"] == "macro_progress", "another device has its own share"
        huge = [{"k": "text", "text": "x" * (3 << 20)}]
        await other.send({"t": "macro_run", "id": 8, "steps": huge})
        assert (await first_answer(other, 8))["code"] == "macro_limit", "more than a device's bytes"

    scenario(go())


def test_reconnecting_phones_cannot_grow_the_memory_runs_hold(target, server, tmp_path):
    native_only(target)
    srv = server(config=trusted(tmp_path))
    run = [{"k": "delay", "ms": 60000}, {"k": "text", "text": "x" * (512 << 10)}]

    async def go():
        warm, _ = await logged_in(srv, "phone-3")  # the first connection's buffers are not the runs'
        await warm.close()
        before = rss_kib(srv.running.proc.pid)
        answers = {"macro_progress": 0, "nack": 0}
        for _ in range(10):
            phone, _ = await logged_in(srv)
            for id in range(1, 9):
                await phone.send({"t": "macro_run", "id": id, "steps": run})
            for answer in await first_answers(phone, list(range(1, 9))):
                answers[answer["t"]] += 1
            await phone.close()
        grown = rss_kib(srv.running.proc.pid) - before
        assert answers == {"macro_progress": 3, "nack": 77}, answers  # 2 MiB a device: three such runs
        assert grown < 16 * 1024, f"the server grew by {grown} KiB"

    scenario(go())


def test_long_steps_never_delay_another_phones_quick_requests_and_one_phone_gets_half(target, server, tmp_path):
    native_only(target)
    srv = server("--allow-shell", config=trusted(tmp_path), dry_run=False)
    limit = 0.100
    sleeper = [{"k": "shell", "cmd": "sleep 12"}]

    async def timed(phone, msg):
        started = time.monotonic()
        await phone.send(msg)
        answer = await first_answer(phone, msg["id"])
        return time.monotonic() - started, answer

    async def finished(phone, id):
        msg = await first_answer(phone, id)
        while msg["t"] == "macro_progress":
            msg = await first_answer(phone, id)
        return msg

    quick = ({"t": "clip_get", "id": 11}, {"t": "media", "act": "play_pause", "id": 12}, {"t": "apps_list", "id": 13})

    async def go():
        # What the same requests take on this machine while nothing long runs: the bound is on the delay.
        started = time.monotonic()
        idle, _ = await logged_in(srv, "phone-2")
        usual = {"welcome": time.monotonic() - started}
        for msg in quick:
            usual[msg["t"]], _ = await timed(idle, msg)
        await idle.close()

        hog, _ = await logged_in(srv)
        for id in range(1, 9):  # eight runs of a long shell step: half of them are refused
            await hog.send({"t": "macro_run", "id": id, "steps": sleeper})
        states = await first_answers(hog, list(range(1, 9)))
        assert [s["t"] for s in states] == ["macro_progress"] * 4 + ["nack"] * 4, states

        # The hog holds half of the long steps' threads at most: another phone's step runs at once.
        other, _ = await logged_in(srv, "phone-2")
        started = time.monotonic()
        await other.send({"t": "macro_run", "id": 21, "steps": [{"k": "shell", "cmd": "exit 0"}]})
        assert await finished(other, 21) == {"t": "ack", "id": 21}
        assert time.monotonic() - started < 6, "the step waited for the hog's"

        # With a second hog, eight long steps run: quick requests still never wait behind them.
        second_hog, _ = await logged_in(srv, "phone-3")
        for id in range(31, 35):
            await second_hog.send({"t": "macro_run", "id": id, "steps": sleeper})
        assert [s["t"] for s in await first_answers(second_hog, list(range(31, 35)))] == ["macro_progress"] * 4
        started = time.monotonic()
        late, _ = await logged_in(srv, "phone-2")
        waited = time.monotonic() - started
        assert waited < usual["welcome"] + limit, f"a phone's welcome took {waited:.3f} s ({usual})"
        for msg in quick:
            waited, answer = await timed(late, msg)
            assert waited < usual[msg["t"]] + limit, f"{msg['t']} was answered after {waited:.3f} s: {answer} ({usual})"

    scenario(go())
