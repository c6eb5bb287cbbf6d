"""Macros on the Windows build under Wine, not in dry run, watched from outside the server: typing into
notepad read back from the X clipboard, shell steps through the system's command interpreter, an
application started by name, a URL handed whole to the registered browser, and media keys as a
keyboard hook sees them."""
import pathlib
import shutil
import subprocess
import urllib.parse

from conftest import ROOT, Running, free_port, wait_for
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


def test_a_shell_step_ends_with_its_interpreter_while_a_program_it_started_runs_on(target, server, tmp_path):
    """A program started in the background holds the interpreter's error output for as long as it
    runs; the step still ends when the interpreter does."""
    srv = server("--allow-shell", config=trusted_config(tmp_path / "c.json"), dry_run=False)
    notepads = lambda: [pid for pid, cmdline in target.prefix.processes() if "notepad" in " ".join(cmdline).lower()]

    async def shell():
        phone, _ = await signed_in(srv.port)
        assert await run_macro(phone, [{"k": "shell", "cmd": 'start "" /b notepad & exit 3'}], 1) == {
            "t": "nack", "id": 1, "code": "macro_step_shell", "msg": "step 1 (shell): exit 3: "}
        assert len(notepads()) == 1, "the program runs on after its step ended"

    try:
        scenario(shell())
    finally:
        target.prefix.run("taskkill", ["/f", "/im", "notepad.exe"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)


def test_shell_steps_start_the_command_interpreter_of_the_system_folder_only(target, tmp_path):
    # The program runs from a Downloads folder, and from a current folder elsewhere, with a planted
    # cmd.exe in both; the system folder's is a stand-in too, so that the one started shows itself.
    system32 = pathlib.Path(target.prefix.path) / "drive_c" / "windows" / "system32"
    downloads, current = tmp_path / "Downloads", tmp_path / "current"
    downloads.mkdir()
    current.mkdir()
    exe = downloads / "corvane-server.exe"
    shutil.copy(ROOT / "build" / "windows" / "corvane-server.exe", exe)
    plant_stand_in(system32, "cmd.exe", replace=True)
    plant_stand_in(downloads, "cmd.exe")
    plant_stand_in(current, "cmd.exe")
    calls = tmp_path / "calls.log"
    port = free_port()
    # Wine runs its own built-in cmd unless told to load the file that is there.
    env = {"NO_COLOR": "1", "STAND_IN_LOG": target.arg_path(calls),
           "WINEDLLOVERRIDES": target.prefix.env["WINEDLLOVERRIDES"] + ";cmd.exe=n"}
    args = ["--serve", "--allow-shell", "--port", str(port), "--config", target.arg_path(trusted_config(tmp_path / "c.json"))]
    running = Running(target.prefix.popen(str(exe), args, env=env, cwd=current, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
    try:
        running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)

        async def shells():
            phone, _ = await signed_in(port)
            assert await run_macro(phone, [{"k": "shell", "cmd": "exit 0"}], 1) == {"t": "ack", "id": 1}

        scenario(shells())
        lines = calls.read_text(encoding="utf-8").splitlines()
        assert [line.split("\t") for line in lines] == [["no window", "C:\\windows\\system32\\cmd.exe", "/C", "exit", "0"]]
    finally:
        running.stop()


def test_urls_and_applications_open_as_one_whole_target(target, server, tmp_path):
    # A recording program that can be started by name: the Windows folder is on the search path.
    windows = pathlib.Path(target.prefix.path) / "drive_c" / "windows"
    plant_stand_in(windows, "recorder.exe")
    calls = tmp_path / "calls.log"
    srv = server(config=trusted_config(tmp_path / "c.json"), dry_run=False,
                 env={"STAND_IN_LOG": target.arg_path(calls)})

    def recorded():
        return [line.split("\t") for line in calls.read_text(encoding="utf-8").splitlines()] if calls.exists() else []

    # The browser is given each URL whole and nothing else starts. A double quote or a space cannot
    # stand in the handler's command line as it is: the server escapes them (and Wine's browser
    # launcher what else a URL may not hold), which means the same URL to the browser.
    hostile = 'http://example.com/?a=1&recorder.exe|recorder.exe^recorder.exe<recorder.exe>x&recorder.exe'
    quoted = 'http://example.com/"&recorder.exe&"'
    spaced = "http://example.com/a b/ recorder.exe?q=one two"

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
        assert await run_macro(phone, [{"k": "url", "url": spaced}], 5) == {"t": "ack", "id": 5}
        wait_for(lambda: len(target.browser_calls()) == 3, timeout=30, what="the browser given the third URL")
        assert [urllib.parse.unquote(url) for url in target.browser_calls()] == [hostile, quoted, spaced]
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
