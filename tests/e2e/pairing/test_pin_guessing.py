"""Guessing the PIN as a stranger on the LAN meets it: wrong PINs cost the address they come from, the
owner at another address pairs with the PIN shown at once, and wrong PINs from many addresses together
pause PIN pairing until the person at the computer resumes it on the pairing page.

The phones connect from addresses of 127.0.0.0/8 (every one of them is this machine's), as phones and
strangers at different LAN addresses would."""
import asyncio
import re
import time
import urllib.request

import pytest
import websockets

from phone import Phone, scenario

CEILING = 30  # wrong PINs from all addresses together between two resumes


@pytest.fixture(autouse=True)
def no_at_the_prompt(prompt_says_no):
    """The Windows build's approval prompts are answered No, so every phone goes on to the PIN."""


async def from_address(srv, address):
    return await Phone.connect(srv.port, local_addr=(address, 0))


async def until_pin_asked(phone, target, device_id, name="Pixel"):
    await phone.hello(device_id, name)
    await phone.expect("approval_pending")
    # On Windows a prompt may come first (answered No); from an address that has one open, none does.
    await phone.expect("pair_required", timeout=60, passing=("pair_fail",))


def other_than(pin):
    return f"{(int(pin) + 1) % 10000:04d}"


async def pair_request(phone, pin, device_id):
    await phone.send({"t": "pair_request", "pin": pin, "device_id": device_id, "device_name": "P"})


async def five_wrong(srv, target, address, device_id):
    """Five wrong PINs from one address on one connection; the fifth ends it."""
    phone = await from_address(srv, address)
    await until_pin_asked(phone, target, device_id)
    wrong = other_than(srv.pin())
    for left in (4, 3, 2, 1):
        await pair_request(phone, wrong, device_id)
        assert await phone.recv() == {"t": "pair_fail", "reason": "wrong_pin", "attempts_left": left}
    await pair_request(phone, wrong, device_id)
    assert await phone.closed() == [{"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}]


def test_a_stranger_guessing_at_one_address_does_not_hold_up_the_owner_at_another(target, server):
    srv = server()

    async def flow():
        await five_wrong(srv, target, "127.0.0.2", "stranger")
        pin = srv.pin(after=1)  # five wrong PINs in all replaced it

        # The stranger goes on guessing from its address, even the right PIN: nothing is compared.
        async def keep_guessing():
            for guess in [pin, other_than(pin)] * 3:
                again = await from_address(srv, "127.0.0.2")
                await until_pin_asked(again, target, "stranger")
                await pair_request(again, guess, "stranger")
                assert await again.closed() == [{"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}]
        guessing = asyncio.create_task(keep_guessing())

        owner = await from_address(srv, "127.0.0.3")
        await until_pin_asked(owner, target, "owner-phone", "Owner")
        assert srv.pin() == pin, "the stranger's refused guesses replaced the PIN"
        started = time.monotonic()
        token, welcome = await owner.pair(pin, "owner-phone", "Owner")
        assert time.monotonic() - started < 2, "the owner waited"
        assert welcome["t"] == "welcome" and re.fullmatch(r"[0-9a-f]{64}", token)
        await guessing

    scenario(flow())


def resume_on_the_page(srv):
    page_url = f"http://127.0.0.1:{srv.port + 1}/"
    page = urllib.request.urlopen(page_url, timeout=20).read().decode()
    assert f"{CEILING} wrong PINs were entered, so PIN pairing is paused" in page
    action = re.search(r'<form class="resume" method="post" action="(/resume\?key=[0-9a-f]{32})">', page).group(1)
    # Without the page's key (which another page cannot read) nothing is resumed.
    urllib.request.urlopen(urllib.request.Request(page_url + "resume?key=" + "0" * 32, data=b""), timeout=20).read()
    assert not srv.log_lines("PIN pairing resumed at the computer")
    after = urllib.request.urlopen(urllib.request.Request(page_url.rstrip("/") + action, data=b""), timeout=20)
    assert after.url == page_url  # back to the page, which shows the PIN again
    assert "PIN pairing is paused" not in after.read().decode()


def test_wrong_pins_from_many_addresses_pause_pin_pairing_until_resumed_at_the_computer(target, server):
    srv = server()

    async def flow():
        addresses = [f"127.0.0.{10 + i}" for i in range(CEILING // 5)]
        for rotations, address in enumerate(addresses):
            await five_wrong(srv, target, address, f"guesser-{rotations}")
            srv.pin(after=rotations + 1)  # each five replaced the PIN: the next guesses miss the new one
        pin = srv.pin()

        # Paused: even the right PIN from a fresh address is refused, and the computer says why.
        owner = await from_address(srv, "127.0.0.50")
        await until_pin_asked(owner, target, "owner-phone", "Owner")
        await pair_request(owner, pin, "owner-phone")
        assert await owner.closed() == [{"t": "pair_fail", "reason": "locked_out", "attempts_left": 0}]
        assert srv.log_lines("PIN pairing paused after too many wrong PINs; resume it on the pairing page")
        assert "PIN pairing is paused after too many wrong PINs: resume it on the pairing page." in srv.running.stdout

        await asyncio.to_thread(resume_on_the_page, srv)
        assert srv.log_lines("PIN pairing resumed at the computer")
        owner = await from_address(srv, "127.0.0.50")
        await until_pin_asked(owner, target, "owner-phone", "Owner")
        token, _ = await owner.pair(srv.pin(), "owner-phone", "Owner")
        assert token

    scenario(flow())
