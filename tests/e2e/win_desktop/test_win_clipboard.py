"""The clipboard bridge of the Windows build under Wine where it is its own, watched from outside the
server: what Windows programs (a password manager among them, played by a test tool) put there, and a
clipboard held open (what every build does alike: tests/e2e/desktop/test_clipboard.py)."""

from helpers import CAP, clip, clip_get, quiet, recv, trusted_config, watching
from phone import scenario
from windesk import clip_tool, target  # noqa: F401 (fixtures)

def test_what_windows_programs_put_there_is_announced_and_read_private_content_concealed(
        target, server, clip_tool, tmp_path):
    srv = server(config=trusted_config(tmp_path / "c.json"))
    digits = "0123456789" * (CAP // 10 + 1)
    cases = [
        ("text plain words", clip("plain words")),
        ("exclude hunter2", clip(concealed=True)),
        ("history 0 hunter3", clip(concealed=True)),
        ("history 1 hunter4", clip(concealed=True)),
        ("clear", clip()),
        ("image", clip()),
        ("empty", clip()),
        (f"long {CAP + 10}", clip(digits[:CAP])),
    ]

    async def flow():
        phone = await watching(srv.port)
        for n, (command, expected) in enumerate(cases, start=10):
            assert clip_tool(command) == "ok", command
            assert await recv(phone, timeout=10) == expected, command
            assert await clip_get(phone, n) == expected, command
        await quiet(phone, 1.0)

    scenario(flow())
    log = srv.running.stdout
    assert not [secret for secret in ("hunter2", "hunter3", "hunter4") if secret in log]


def test_the_watcher_announces_changes_once_and_copes_with_a_clipboard_held_open(
        target, server, clip_tool, tmp_path):
    assert clip_tool("text there before the server") == "ok"
    srv = server(config=trusted_config(tmp_path / "c.json"))

    async def flow():
        phone = await watching(srv.port)
        await quiet(phone, 2.0)  # the content present at start is not announced

        # Right after an announcement the watcher's next look is most of an interval away:
        # three changes made now fall within one interval.
        assert clip_tool("text zero") == "ok"
        assert await recv(phone) == clip("zero")
        assert clip_tool("burst one two three") == "ok"
        assert await recv(phone) == clip("three")
        await quiet(phone, 2.0)

        # Held open by another program, the clipboard cannot be read or written: the change is
        # announced without text, writing fails with the system's reason, and serving goes on.
        assert clip_tool("hold held") == "ok"
        assert await recv(phone) == clip()
        await phone.send({"t": "clip_set", "text": "from the phone", "id": 2})
        nack = await recv(phone)
        assert (nack["t"], nack["id"], nack["code"]) == ("nack", 2, "clipboard"), nack
        assert nack["msg"].startswith("OpenClipboard: ") and len(nack["msg"]) > len("OpenClipboard: ") + 3, nack
        assert await clip_get(phone, 3) == clip()
        await phone.send({"t": "ping", "id": 4})
        assert await recv(phone) == {"t": "pong", "id": 4}

        assert clip_tool("release") == "ok"
        assert await clip_get(phone, 5) == clip("held")
        await phone.send({"t": "clip_set", "text": "from the phone", "id": 6})
        assert await recv(phone) == {"t": "ack", "id": 6}
        assert await recv(phone) == clip("from the phone")

    scenario(flow())
