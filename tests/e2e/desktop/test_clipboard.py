"""The clipboard bridge on each build's desktop, watched from outside the server: phones read, write and
watch the clipboard; xclip stands for the X programs on the same display, and the desktop's own
programs read it as desks.Desk.clipboard does."""
import base64
import subprocess
import time

from desks import clip_tool, desk, probe, programs, windows  # noqa: F401 (fixtures)
from helpers import clip, clip_get, quiet, recv, signed_in, watching
from phone import scenario


def test_text_crosses_between_phones_and_x_programs(desk):
    from_phone = "emoji 😀, CJK 漢字 café\nsecond line"
    from_x = "from X: ünïcödé 🎉 かな\nline two"

    async def flow():
        watcher = await watching(desk.port)
        other, _ = await signed_in(desk.port)
        await watcher.send({"t": "clip_set", "text": from_phone, "id": 2})
        assert await recv(watcher) == {"t": "ack", "id": 2}
        # The phone that set the text hears of its own change, once.
        assert await recv(watcher, timeout=5) == clip(from_phone)
        desk.x_programs_read(from_phone)
        if desk.kind == "native":
            # The Linux build serves the selection itself: X programs get each text form they may ask for.
            x = desk.x_clipboard
            assert x.get("text/plain;charset=utf-8").decode() == from_phone
            assert x.get("STRING").decode("latin-1") == "emoji ?, CJK ?? café\nsecond line"
            assert {"TARGETS", "UTF8_STRING", "STRING", "TEXT"} <= set(x.get("TARGETS").decode().split())
        await quiet(watcher, 1.0)

        put = time.monotonic()
        desk.x_clipboard.put(from_x.encode())
        expected = from_x.replace("\n", desk.line_break)
        assert await recv(watcher, timeout=5) == clip(expected)
        assert time.monotonic() - put < 2.0
        # A phone that does not watch hears nothing, but reads the text when it asks.
        assert await clip_get(other, 3) == clip(expected)
        await quiet(watcher, 1.0)

    scenario(flow())


def test_a_png_from_the_phone_lands_unchanged_and_bad_images_leave_the_clipboard_alone(desk):
    png = subprocess.run(["qrencode", "-t", "PNG", "-o", "-", "a picture for the clipboard"], capture_output=True,
                         check=True).stdout
    assert png.startswith(b"\x89PNG\r\n\x1a\n")
    encoded = base64.b64encode(png).decode()

    async def flow():
        phone = await watching(desk.port)
        # Line breaks in the base64 text, as some encoders write it, are skipped.
        wrapped = "\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76))
        await phone.send({"t": "clip_set_image", "png_base64": wrapped, "id": 2})
        assert await recv(phone, timeout=30) == {"t": "ack", "id": 2}
        assert await recv(phone, timeout=5) == clip()  # an image alone: no text
        assert desk.clipboard.image() == png
        if desk.kind == "native":
            assert "image/png" in desk.x_clipboard.get("TARGETS").decode().split()
            assert desk.x_clipboard.get() == b""  # no text beside it

        before = desk.clipboard.snapshot()
        for n, (data, msg) in enumerate([
                (base64.b64encode(png[:7]).decode(), "not a PNG"),
                (base64.b64encode(b"GIF89a" + png[6:]).decode(), "not a PNG"),
                (encoded[:40] + "*" + encoded[40:], "invalid base64"),
        ], start=3):
            await phone.send({"t": "clip_set_image", "png_base64": data, "id": n})
            assert await recv(phone) == {"t": "nack", "id": n, "code": "clipboard_image", "msg": msg}
        await quiet(phone, 1.5)
        assert desk.clipboard.snapshot() == before
        assert desk.clipboard.image() == png

    scenario(flow())
    assert desk.server.log_lines(f"image placed on the clipboard bytes={len(png)}")
