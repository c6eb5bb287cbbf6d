"""The clipboard bridge of the Linux build on a wlroots compositor (a private headless sway), watched from
outside the server: what phones put there as Wayland programs (wl-paste) read it, what Wayland programs
(wl-copy, a password manager, one that never finishes) put there as phones hear of it."""
import base64
import subprocess
import time

from helpers import CAP, clip, clip_get, quiet, recv, watching
from phone import scenario
from waydesk import sway  # noqa: F401 (fixtures)
from wlclients import owner, serve_on, wl_clipboard  # noqa: F401 (fixtures)
from xdesk import target  # noqa: F401 (fixtures)

TEXT_TYPES = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"}


async def set_and_hear(phone, msg, expected, timeout=10):
    """Sends a clip_set or clip_set_image; the phone gets its ack and, as a watching phone, the change it
    made (the two travel apart: either may come first)."""
    await phone.send(msg)
    got = [await recv(phone, timeout=timeout), await recv(phone, timeout=timeout)]
    ack = {"t": "ack", "id": msg["id"]}
    assert ack in got and expected in got, got


def a_png(words):
    png = subprocess.run(["qrencode", "-t", "PNG", "-o", "-", words], capture_output=True, check=True).stdout
    assert png.startswith(b"\x89PNG\r\n\x1a\n")
    return png


def test_text_crosses_between_phones_and_wayland_programs(sway, server, wl_clipboard, tmp_path):
    wl_clipboard.put("there before the server".encode())
    srv = serve_on(server, sway, tmp_path)
    from_phone = "emoji 😀, CJK 漢字 café\nsecond line"
    from_wayland = "from Wayland: ünïcödé 🎉 かな\nline two"

    async def flow():
        watcher = await watching(srv.port)
        await quiet(watcher, 1.5)  # the content present at start is not announced
        assert await clip_get(watcher, 2) == clip("there before the server")

        # The phone that set the text hears of its own change, once.
        await set_and_hear(watcher, {"t": "clip_set", "text": from_phone, "id": 3}, clip(from_phone))
        assert wl_clipboard.get().decode() == from_phone
        assert set(wl_clipboard.types()) == TEXT_TYPES
        assert wl_clipboard.get("STRING").decode("latin-1") == "emoji ?, CJK ?? café\nsecond line"
        await quiet(watcher, 1.0)

        put = time.monotonic()
        wl_clipboard.put(from_wayland.encode())
        assert await recv(watcher, timeout=5) == clip(from_wayland)
        assert time.monotonic() - put < 2.0
        assert await clip_get(watcher, 4) == clip(from_wayland)
        await quiet(watcher, 1.0)

    scenario(flow())


def test_images_cross_both_ways_and_bad_images_leave_the_clipboard_alone(sway, server, wl_clipboard, tmp_path):
    srv = serve_on(server, sway, tmp_path)
    png = a_png("a picture for the clipboard")
    encoded = base64.b64encode(png).decode()

    async def flow():
        phone = await watching(srv.port)
        # An image alone: no text.
        await set_and_hear(phone, {"t": "clip_set_image", "png_base64": encoded, "id": 2}, clip(), timeout=30)
        assert wl_clipboard.types() == ["image/png"]
        assert wl_clipboard.get("image/png") == png

        for n, data in enumerate([base64.b64encode(png[:7]).decode(),
                                  base64.b64encode(b"GIF89a" + png[6:]).decode()], start=3):
            await phone.send({"t": "clip_set_image", "png_base64": data, "id": n})
            assert await recv(phone) == {"t": "nack", "id": n, "code": "clipboard_image", "msg": "not a PNG"}
        await quiet(phone, 1.5)
        assert wl_clipboard.get("image/png") == png

        # An image a Wayland program copies is announced, and read, as no text.
        wl_clipboard.put(a_png("from a Wayland program"), "image/png")
        assert await recv(phone, timeout=5) == clip()
        assert await clip_get(phone, 5) == clip()

    scenario(flow())
    assert srv.log_lines(f"image placed on the clipboard bytes={len(png)}")


def test_marked_secrets_are_concealed_and_unmarked_text_is_not(sway, server, owner, wl_clipboard, tmp_path):
    srv = serve_on(server, sway, tmp_path)
    cases = [
        (lambda: owner("offer secret hunter2"), clip(concealed=True)),
        # Only the password manager's word for a secret conceals.
        (lambda: owner("offer not-secret words in the open"), clip("words in the open")),
        (lambda: wl_clipboard.put(b"plain words"), clip("plain words")),
        (lambda: wl_clipboard.put(b""), clip()),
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


def test_a_program_that_never_finishes_costs_a_bounded_wait_and_bounded_memory(sway, server, owner, tmp_path):
    srv = serve_on(server, sway, tmp_path)

    async def flow():
        phone = await watching(srv.port)
        # The owner hands over a pipe and never writes to it nor closes it: the change is announced
        # without text once the wait is over, reading gives no text, and serving goes on.
        assert owner("mute") == "ok"
        taken = time.monotonic()
        assert await recv(phone, timeout=10) == clip()
        assert time.monotonic() - taken < 4.0
        asked = time.monotonic()
        assert await clip_get(phone, 2) == clip()
        assert time.monotonic() - asked < 4.0
        await phone.send({"t": "ping", "id": 3})
        assert await recv(phone) == {"t": "pong", "id": 3}

        # Text without end: the phone gets as much as on Windows, and the reading ends.
        assert owner("flood") == "ok"
        assert await recv(phone, timeout=20) == clip("x" * CAP)

        # Types past the 1,024 noted are not looked at: text offered after that many others is not read.
        assert owner("many 1023 just within") == "ok"
        assert await recv(phone, timeout=10) == clip("just within")
        assert owner("many 1024 one too many") == "ok"
        assert await recv(phone, timeout=10) == clip()

        # Taking the clipboard needs nobody's leave.
        await set_and_hear(phone, {"t": "clip_set", "text": "from the phone", "id": 4}, clip("from the phone"))
        await quiet(phone, 1.0)

    scenario(flow())
