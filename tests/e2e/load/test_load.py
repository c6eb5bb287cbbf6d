"""Bounded load on loopback: many sessions at once, every id answered exactly once, and silent
connections shed by the hello timeout while the server keeps serving."""
import asyncio
import os
import resource

import pytest

from helpers import numbered_devices, trusted_config
from phone import Phone, scenario

# The ThreadSanitizer run (scripts/test-isolated.sh) looks for races, not for capacity: a server slowed
# down ten times over takes fewer phones at once.
SESSIONS = int(os.environ.get("CORVANE_LOAD_SESSIONS", "1000"))
REQUESTS = 100


@pytest.fixture(autouse=True)
def enough_file_descriptors():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = 8192
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), max(hard, wanted)))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def native_only(target):
    if target.kind != "native":
        pytest.skip("load is measured on the native build")




def test_many_sessions_each_get_every_answer_once(target, server, tmp_path):
    native_only(target)
    config = tmp_path / "load.json"
    trusted_config(config, numbered_devices(SESSIONS, "load-", "Load"), name="Load",
                   server_id="00000000-0000-4000-8000-000000000000")
    srv = server(config=config)

    async def one_phone(i):
        phone = await Phone.connect(srv.port, open_timeout=60)
        await phone.hello(f"load-{i}", f"Load {i}", token=f"token-{i}")
        await phone.expect("welcome", timeout=60)
        for n in range(REQUESTS):
            await phone.send({"t": "click" if n % 2 else "key_text", "btn": "l", "text": "x", "id": n})
        seen = []
        while len(seen) < REQUESTS:
            msg = await phone.recv(timeout=60)
            assert msg["t"] == "ack", msg
            seen.append(msg["id"])
        assert sorted(seen) == list(range(REQUESTS)), f"phone {i}"
        await phone.close()

    async def all_phones():
        await asyncio.gather(*(one_phone(i) for i in range(SESSIONS)))

    scenario(all_phones())


def test_silent_connections_are_shed_and_the_server_keeps_serving(target, server):
    native_only(target)
    srv = server()

    async def flood():
        silent = await asyncio.gather(*(Phone.connect(srv.port, open_timeout=60) for _ in range(SESSIONS)))
        results = await asyncio.gather(*(p.closed(timeout=30) for p in silent))
        assert all(r == [] for r in results)
        phone = await Phone.connect(srv.port)
        await phone.send({"t": "ping", "id": 1})
        assert (await phone.recv())["code"] == "expected_hello"

    scenario(flood())
