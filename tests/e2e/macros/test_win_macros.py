"""Macros on the Windows build under Wine, not in dry run, watched from outside the server: typing into
notepad read back from the X clipboard, shell steps through the system's command interpreter, an
application started by name, a URL handed whole to the registered browser, and media keys as a
keyboard hook sees them."""
import pathlib
import shutil
import subprocess
import urllib.parse

from conftest import free_port, wait_for
from helpers import signed_in, trusted_config
from phone import scenario
from windesk import foreground, plant_stand_in, presses, programs, start_notepad, target, tool  # noqa: F401


async def run_macro(phone, steps, id):
    """Sends the macro and gives its final answer (progress messages and focus changes skipped)."""
    await phone.send({"t": "macro_run", "id": id, "name": "win", "steps": steps})
    while True:
        msg = await phone.recv(timeout=60)
        if msg["t"] in ("ack", "nack"):
            assert msg["id"] == id, msg
            return msg


def test_keyboard_steps_type_into_the_application_in_front(target, server, tmp_path):
    wait_for(lambda: foreground(target), interval=0.3, what="the desktop shell in front")
    srv = server(config=trusted_config(tmp_path / "c.json"), dry_run=False)
    notepads = []
    try:
        start_notepad(target, notepads)
        text = "Macro typed: ünïcode 漢字 ok"

        async def types():
            phone, _ = await signed_in(srv.port)
            steps = [{"k": "text", "text": text}, {"k": "shortcut", "mods": ["ctrl"], "key": "a"},
                     {"k": "shortcut", "mods": ["ctrl"], "key": "c"}]
            assert await run_macro(phone, steps, 1) == {"t": "ack", "id": 1}

        scenario(types())
        clipboard = lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                           text=True, env=target.prefix.env).stdout
        wait_for(lambda: clipboard() == text, timeout=20, interval=0.3, what=f"{text!r} on the X clipboard")
    finally:
        for notepad in notepads:
            notepad.kill()


def test_shell_steps_run_in_the_home_folder_and_report_their_error_output(target, server, tmp_path):
    srv = server("--allow-shell", config=trusted_config(tmp_path / "c.json"), dry_run=False)
    home = target.prefix.run("cmd", ["/C", "echo %USERPROFILE%"], capture_output=True, text=True).stdout.strip()
    assert home.startswith("C:\\"), home

    async def shells():
        phone, _ = await signed_in(srv.port)
        assert await run_macro(phone, [{"k": "shell", "cmd": "exit 0"}], 1) == {"t": "ack", "id": 1}
        noisy = "e" * 500
        assert await run_macro(phone, [{"k": "shell", "cmd": f"echo {noisy} 1>&2 & exit 2"}], 2) == {
            "t": "nack", "id": 2, "code": "macro_step_shell", "msg": "step 1 (shell): exit 2: " + "e" * 200}
        assert await run_macro(phone, [{"k": "shell", "cmd": "echo ignored & cd 1>&2 & exit 4"}], 3) == {
            "t": "nack", "id": 3, "code": "macro_step_shell", "msg": "step 1 (shell): exit 4: " + home}

    scenario(shells())


def test_urls_and_applications_open_as_one_whole_target(target, server, tmp_path):
    # A recording program that can be started by name: the Windows folder is on the search path.
    windows = pathlib.Path(target.prefix.path) / "drive_c" / "windows"
    plant_stand_in(windows, "recorder.exe")
    calls = tmp_path / "calls.log"
    srv = server(config=trusted_config(tmp_path / "c.json"), dry_run=False,
                 env={"STAND_IN_LOG": target.arg_path(calls)})

    def recorded():
        return [line.split("\t") for line in calls.read_text(encoding="utf-8").splitlines()] if calls.exists() else []

    # Wine's browser launcher percent-encodes what a URL may not hold, and its registered command line
    # loses a double quote; either way the browser is given one URL and nothing else starts.
    hostile = 'http://example.com/?a=1&recorder.exe|recorder.exe^recorder.exe<recorder.exe>x&recorder.exe'
    quoted = 'http://example.com/"&recorder.exe&"'

    async def opens():
        phone, _ = await signed_in(srv.port)
        assert await run_macro(phone, [{"k": "app", "app": "recorder"}], 1) == {"t": "ack", "id": 1}
        wait_for(lambda: recorded(), timeout=30, what="the recorder started by name")
        assert [call[1:] for call in recorded()] == [["C:\\windows\\recorder.exe"]]
        calls.unlink()

        assert await run_macro(phone, [{"k": "url", "url": hostile}], 2) == {"t": "ack", "id": 2}
        wait_for(lambda: target.browser_calls(), timeout=30, what="the browser given the URL")
        assert [urllib.parse.unquote(url) for url in target.browser_calls()] == [hostile]
        assert await run_macro(phone, [{"k": "url", "url": quoted}], 4) == {"t": "ack", "id": 4}
        wait_for(lambda: len(target.browser_calls()) == 2, timeout=30, what="the browser given the second URL")
        assert target.browser_calls()[1].startswith("http://example.com/")
        await phone.silent(1.0)
        assert recorded() == []

        assert (await run_macro(phone, [{"k": "app", "app": "no-such-program-here"}], 3))["msg"].startswith(
            'step 1 (app): start "no-such-program-here" failed with ')

    scenario(opens())


def test_media_steps_press_keys_and_give_no_volume(target, server, programs, tmp_path):
    hook = programs(tool("key_hook"))
    srv = server(config=trusted_config(tmp_path / "c.json"), dry_run=False)

    async def media():
        phone, _ = await signed_in(srv.port)
        assert await run_macro(phone, [{"k": "media", "act": "vol_set"}], 1) == {"t": "ack", "id": 1}
        assert hook.drain() == []
        assert await run_macro(phone, [{"k": "media", "act": "vol_up"}, {"k": "media", "act": "mute"}], 2) == {
            "t": "ack", "id": 2}
        assert hook.drain() == presses(0xAF, 3) + presses(0xAD)
        await phone.silent(0.5)  # no volume message

    scenario(media())
