"""The clipboard bridge of the Linux build on an X desktop where it is its own, watched from outside the
server: what X programs put in the CLIPBOARD selection (xclip and a small X program stand for them, a
password manager among them), an owner that never answers, and the memory announced text costs (what
every build does alike: tests/e2e/desktop/test_clipboard.py)."""
import subprocess
import time

import pytest

from conftest import wait_for
from helpers import CAP, XClipboard, clip, clip_get, quiet, recv, signed_in, trusted_config, watching
from phone import scenario
from xdesk import XProgram, target, tool  # noqa: F401 (fixtures)


@pytest.fixture
def x_clipboard(x_session):
    clipboard = XClipboard(x_session)
    yield clipboard
    clipboard.close()


@pytest.fixture
def xclip_put(x_clipboard):
    """xclip_put(data, kind="UTF8_STRING") has xclip take the clipboard with the bytes, as a user's copy would."""
    return x_clipboard.put


@pytest.fixture
def owner(x_session):
    """owner(command) has the test's X clipboard program carry out one command; gives its answer."""
    program = XProgram(x_session, tool("x_clipboard_owner"))
    assert program.line() == "ready"
    yield program.tell
    program.stop()


def serve(server, x_session, tmp_path):
    return server(config=trusted_config(tmp_path / "c.json"), env={"DISPLAY": x_session}, dry_run=False)


def test_what_x_programs_put_there_is_announced_and_marked_secrets_concealed(
        x_session, server, xclip_put, owner, tmp_path):
    srv = serve(server, x_session, tmp_path)
    png = subprocess.run(["qrencode", "-t", "PNG", "-o", "-", "an image"], capture_output=True, check=True).stdout
    digits = "0123456789" * (CAP // 10 + 1)
    cases = [
        (lambda: xclip_put(b"plain words"), clip("plain words")),
        (lambda: owner("offer secret hunter2"), clip(concealed=True)),
        (lambda: xclip_put(png, "image/png"), clip()),
        # Only the password manager's word for a secret conceals.
        (lambda: owner("offer not-secret words in the open"), clip("words in the open")),
        (lambda: xclip_put(b""), clip()),
        (lambda: owner("string café au lait"), clip("café au lait")),  # an older program: Latin-1 only
        (lambda: owner("release"), clip()),
        # Larger than one request: xclip hands it over in pieces; the phone gets as much as on Windows.
        (lambda: xclip_put(digits[:CAP + 10].encode()), clip(digits[:CAP])),
    ]

    async def flow():
        phone = await watching(srv.port)
        for n, (copy, expected) in enumerate(cases, start=10):
            copy()
            assert await recv(phone, timeout=10) == expected, expected
            assert await clip_get(phone, n) == expected, expected
        await quiet(phone, 1.0)

    scenario(flow())
    assert "hunter2" not in srv.running.stdout


def test_an_owner_that_never_answers_costs_a_bounded_wait(x_session, x_clipboard, server, xclip_put, owner,
                                                          tmp_path):
    xclip_put(b"text there before the server")
    srv = serve(server, x_session, tmp_path)

    async def flow():
        phone = await watching(srv.port)
        await quiet(phone, 2.0)  # the content present at start is not announced

        # The owner takes the clipboard and never answers: the change is announced without text
        # once the wait is over, reading gives no text, and serving goes on.
        assert owner("mute") == "ok"
        taken = time.monotonic()
        assert await recv(phone, timeout=10) == clip()
        assert time.monotonic() - taken < 4.0
        asked = time.monotonic()
        assert await clip_get(phone, 2) == clip()
        assert time.monotonic() - asked < 4.0
        await phone.send({"t": "ping", "id": 3})
        assert await recv(phone) == {"t": "pong", "id": 3}

        # Taking the clipboard needs nobody's leave.
        await phone.send({"t": "clip_set", "text": "from the phone", "id": 4})
        assert await recv(phone) == {"t": "ack", "id": 4}
        assert await recv(phone) == clip("from the phone")
        assert x_clipboard.text() == "from the phone"

    scenario(flow())


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


def test_announced_text_is_bounded_and_not_kept_once_the_phones_are_gone(x_session, server, xclip_put, tmp_path):
    """Twelve copies of 4 MiB each (as much as a phone is sent), announced to a watching phone that then
    leaves: the server keeps nothing of them for a phone that is gone."""
    srv = serve(server, x_session, tmp_path)
    pid = srv.running.proc.pid

    async def go():
        phone, _ = await signed_in(srv.port)
        await phone.send({"t": "clip_watch", "on": True, "id": 1})
        assert await recv(phone) == {"t": "ack", "id": 1}
        before = rss_kib(pid)
        for n in range(12):
            text = chr(ord("a") + n) * (4 << 20)
            xclip_put(text.encode())
            msg = await recv(phone, timeout=60)
            assert msg["t"] == "clipboard" and msg.get("text") == text, (n, msg.get("text", "")[:10])
        await phone.close()
        return before

    before = scenario(go())
    # 48 MiB were announced, and four of them fit the byte bound: none may stay.
    wait_for(lambda: rss_kib(pid) - before < 8 * 1024, timeout=15,
             what=f"the server's memory to fall back (it had {before} KiB before the copies)")
