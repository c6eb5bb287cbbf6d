"""A phone as the server meets it: a WebSocket client speaking the JSON protocol and motion frames."""
import asyncio
import json
import struct
import time

import websockets


def motion(*records):
    """A motion frame of (kind, dx, dy) records."""
    return b"".join(struct.pack("<Bhh", kind, dx, dy) for kind, dx, dy in records)


class Phone:
    opened = []  # every phone of the running scenario, closed by `scenario()`

    def __init__(self, ws):
        self.ws = ws
        Phone.opened.append(self)

    @classmethod
    async def connect(cls, port, host="127.0.0.1", **kwargs):
        kwargs.setdefault("close_timeout", 2)
        ws = await websockets.connect(f"ws://{host}:{port}/", max_size=None, ping_interval=None, **kwargs)
        return cls(ws)

    async def send(self, msg):
        await self.ws.send(msg if isinstance(msg, (str, bytes)) else json.dumps(msg))

    async def recv(self, timeout=10, passing=()):
        """The next message, letting by those of a kind in `passing`."""
        msg = json.loads(await asyncio.wait_for(self.ws.recv(), timeout))
        while msg["t"] in passing:
            msg = json.loads(await asyncio.wait_for(self.ws.recv(), timeout))
        return msg

    async def expect(self, *kinds, timeout=10, passing=()):
        """Receives one message per kind, in order; gives them. Messages of a kind in `passing` (pushes the
        desktop sends whenever it likes, such as focus changes) are let by."""
        got = []
        for kind in kinds:
            msg = await self.recv(timeout)
            while msg["t"] in passing and msg["t"] != kind:
                msg = await self.recv(timeout)
            assert msg["t"] == kind, f"expected {kind}, got {msg}"
            got.append(msg)
        return got if len(got) > 1 else got[0]

    async def silent(self, seconds=0.5, passing=()):
        """Asserts that nothing arrives for a while, but for messages of a kind in `passing`."""
        try:
            msg = await self.recv(seconds, passing)
        except asyncio.TimeoutError:
            return
        raise AssertionError(f"unexpected message {msg}")

    async def hello(self, device_id="phone-1", name="Pixel", token=None, proto=1):
        msg = {"t": "hello", "proto": proto, "device_id": device_id, "device_name": name}
        if token is not None:
            msg["token"] = token
        await self.send(msg)

    async def pair(self, pin, device_id="phone-1", name="Pixel"):
        """PIN pairing after an unanswered prompt; gives the token."""
        await self.send({"t": "pair_request", "pin": pin, "device_id": device_id, "device_name": name})
        ok, welcome = await self.expect("pair_ok", "welcome")
        return ok["token"], welcome

    async def closed(self, timeout=10):
        """Waits for the server to close the connection; gives the messages that came first."""
        got = []
        try:
            while True:
                got.append(json.loads(await asyncio.wait_for(self.ws.recv(), timeout)))
        except websockets.ConnectionClosed:
            return got

    async def close(self):
        await self.ws.close()


# How the server closes a forgotten phone's connection, and every connection when it quits.
FORGOTTEN = (4001, "this computer no longer trusts this phone; pair it again")
QUIT = (1001, "the computer is shutting down Corvane")


async def close_code(phone, within=5):
    """Waits at most `within` seconds in all for the server's close frame; gives its code and reason."""
    started = time.monotonic()
    try:
        while True:
            await asyncio.wait_for(phone.ws.recv(), max(0.01, within - (time.monotonic() - started)))
    except websockets.ConnectionClosed:
        assert phone.ws.close_rcvd is not None, "the connection ended without a close frame"
        return phone.ws.close_rcvd.code, phone.ws.close_rcvd.reason


def scenario(coro):
    """Runs one asynchronous test scenario and closes every phone it opened."""
    async def wrapped():
        try:
            return await coro
        finally:
            phones, Phone.opened = Phone.opened, []
            await asyncio.gather(*(p.ws.close() for p in phones), return_exceptions=True)
    return asyncio.run(wrapped())
