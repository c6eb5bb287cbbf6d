"""What connections that never pair may hold of the server: a few per address, pushed out by newer ones
once past their first seconds, while a phone with its token is always served; and, on Linux, descriptors
up to the system's hard limit.

Strangers connect from addresses of 127.0.0.0/8, as peers at different LAN addresses would."""
import asyncio
import pathlib
import re
import resource
import time

import pytest

from helpers import TOKEN, trusted_config
from phone import Phone, scenario

PER_ADDRESS = 8  # unauthenticated connections one address may hold
GRACE = 10       # seconds a connection is never pushed out (its upgrade and hello take that long at most)


@pytest.fixture(autouse=True)
def no_at_the_prompt(prompt_says_no):
    """The Windows build's approval prompts are answered No."""


async def stranger(srv, address, n):
    phone = await Phone.connect(srv.port, local_addr=(address, 0))
    await phone.hello(f"stranger-{n}", "Stranger")
    await phone.expect("approval_pending")
    await phone.expect("pair_required", timeout=60, passing=("pair_fail",))
    return phone


async def is_closed(phone, timeout):
    try:
        while True:
            await asyncio.wait_for(phone.ws.recv(), timeout)
    except asyncio.TimeoutError:
        return False
    except Exception:  # closed, with a close frame or without
        return True


def test_strangers_at_one_address_push_out_their_own_and_a_phone_with_its_token_is_served(target, server, tmp_path):
    srv = server(config=trusted_config(tmp_path / "trusted.json"))

    async def flow():
        first = [await stranger(srv, "127.0.0.2", n) for n in range(PER_ADDRESS)]
        started = time.monotonic()
        await asyncio.sleep(GRACE + 0.5)
        later = [await stranger(srv, "127.0.0.2", PER_ADDRESS + n) for n in range(PER_ADDRESS)]
        # Each newer connection pushed out one older one: the address still holds its eight.
        assert [await is_closed(p, 5) for p in first] == [True] * PER_ADDRESS
        assert [await is_closed(p, 0.2) for p in later] == [False] * PER_ADDRESS
        assert time.monotonic() - started < 60

        # Another address is not pushed out by these, and a phone with its token is served.
        other = await stranger(srv, "127.0.0.3", 100)
        phone = await Phone.connect(srv.port, local_addr=("127.0.0.4", 0))
        await phone.hello(token=TOKEN)
        await phone.expect("welcome")
        await phone.send({"t": "ping", "id": 1})
        assert await phone.recv() == {"t": "pong", "id": 1}
        assert not await is_closed(other, 0.2)

    scenario(flow())


def open_files_limits(pid):
    text = pathlib.Path(f"/proc/{pid}/limits").read_text()
    soft, hard = re.search(r"Max open files\s+(\d+)\s+(\d+)", text).groups()
    return int(soft), int(hard)


def test_the_descriptor_soft_limit_is_raised_to_the_hard_limit(target, server):
    if target.kind != "native":
        pytest.skip("Windows has no per-process limit of descriptors for sockets")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    lowered = min(512, hard)
    assert lowered < hard, "the hard limit leaves nothing to raise"
    resource.setrlimit(resource.RLIMIT_NOFILE, (lowered, hard))
    try:
        srv = server()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    assert open_files_limits(srv.running.proc.pid) == (hard, hard)
