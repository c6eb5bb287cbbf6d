"""Macros as a phone runs them, in dry-run mode: progress, answers, the URL check, shell permission,
the suppressed desktop steps, and runs that outlive their phone or run side by side."""
import asyncio
import hashlib
import json
import os
import pathlib
import signal
import time

import pytest

from conftest import wait_for
from phone import Phone, scenario


def trusted(tmp_path):
    config = tmp_path / "macros.json"
    config.write_text(json.dumps({
        "server_id": "00000000-0000-4000-8000-000000000000", "name": "Macros", "port": 1978,
        "trusted": [{"device_id": "phone-1", "name": "Pixel", "added_unix": 1,
                     "token_hash": hashlib.sha256(b"token-1").hexdigest()}]}))
    return config


async def logged_in(srv):
    phone = await Phone.connect(srv.port)
    await phone.hello(token="token-1")
    await phone.expect("welcome")
    return phone


async def answer(phone):
    """The next message that is not a focus change (the Windows build announces those)."""
    while True:
        msg = await phone.recv()
        if msg["t"] != "focus":
            return msg


async def run_macro(phone, steps, id=1):
    await phone.send({"t": "macro_run", "id": id, "name": "test", "steps": steps})
    got = [await answer(phone)]
    while got[-1]["t"] == "macro_progress":
        got.append(await answer(phone))
    return got


def progress(step, total, state):
    return {"t": "macro_progress", "id": 1, "step": step, "total": total, "state": state}


def test_steps_report_their_progress_and_the_run_ends_with_one_answer(server, tmp_path):
    srv = server(config=trusted(tmp_path))

    async def go():
        phone = await logged_in(srv)
        assert await run_macro(phone, []) == [{"t": "ack", "id": 1}]
        two = [{"k": "delay", "ms": 0}, {"k": "shortcut", "mods": ["ctrl"], "key": "c"}]
        assert await run_macro(phone, two) == [progress(0, 2, "running"), progress(0, 2, "done"),
                                               progress(1, 2, "running"), progress(1, 2, "done"), {"t": "ack", "id": 1}]

    scenario(go())


@pytest.mark.parametrize("url, accepted", [("a://b", True), ("https://example.com/?a=1&b=2", True),
                                           ("mailto:x", False), ("example.com", False)])
def test_a_url_step_needs_a_scheme_separator(server, tmp_path, url, accepted):
    srv = server(config=trusted(tmp_path))

    async def go():
        phone = await logged_in(srv)
        got = await run_macro(phone, [{"k": "url", "url": url}, {"k": "app", "app": "next-step"}])
        if accepted:
            assert got[-1] == {"t": "ack", "id": 1}
            srv.running.wait_output(f"dry-run: macro url step suppressed url={url}")
        else:
            assert got == [progress(0, 2, "running"), progress(0, 2, "failed"),
                           {"t": "nack", "id": 1, "code": "macro_step_url",
                            "msg": f'step 1 (url): not a URL: "{url}"'}]
            await phone.silent(0.5)
            assert not srv.log_lines("macro app step suppressed")
            assert srv.log_lines(f'WARN corvane_server::macros: macro step failed: not a URL: "{url}" '
                                 'macro_name=test step=0 kind=url')

    scenario(go())


def test_desktop_steps_are_only_logged_in_dry_run_and_shell_steps_need_permission(server, tmp_path):
    steps = [{"k": "app", "app": "notepad"}, {"k": "media", "act": "vol_up"}, {"k": "shell", "cmd": "exit 3"}]
    refused = server(config=trusted(tmp_path))
    allowed = server("--allow-shell", config=trusted(tmp_path))

    async def go():
        phone = await logged_in(refused)
        got = await run_macro(phone, steps)
        assert got[-2:] == [progress(2, 3, "failed"),
                            {"t": "nack", "id": 1, "code": "macro_step_shell",
                             "msg": "step 3 (shell): shell steps are disabled on this server (start it with --allow-shell)"}]
        phone = await logged_in(allowed)
        assert (await run_macro(phone, steps))[-1] == {"t": "ack", "id": 1}
        for line in ["dry-run: macro app step suppressed app=notepad", "dry-run: macro media step suppressed act=vol_up",
                     'dry-run: macro shell step suppressed cmd="exit 3"']:
            allowed.running.wait_output(line)

    scenario(go())


def plant_program(target, name, started):
    """A program the app step `name` starts, which adds a line to the file `started`; gives the
    environment the server needs for it."""
    if target.kind == "windows":
        from test_win_desktop import plant_stand_in
        plant_stand_in(pathlib.Path(target.prefix.path) / "drive_c" / "windows", f"{name}.exe")
        return {"STAND_IN_LOG": target.arg_path(started)}
    program = target.bin_dir / name
    program.write_text(f'#!/bin/sh\necho "$0" >> "{started}"\n')
    program.chmod(0o755)
    return {}


def test_dry_run_opens_starts_and_runs_nothing(target, server, tmp_path):
    # The same steps run on a dry-run server, then on one that does what they say: only the second
    # leaves a trace with the browser, the program and the shell, one each.
    started, shell_ran = tmp_path / "started.log", tmp_path / "shell-ran.log"
    env = plant_program(target, "corvapp", started)
    url = "http://example.com/dry?a=1"
    steps = [{"k": "url", "url": url}, {"k": "app", "app": "corvapp"},
             {"k": "shell", "cmd": f"echo ran>> {target.arg_path(shell_ran)}"}]

    def traces():
        lines = lambda path: path.read_text().splitlines() if path.exists() else []
        return target.browser_calls(), len(lines(started)), lines(shell_ran)

    async def run(srv):
        phone = await logged_in(srv)
        assert (await run_macro(phone, steps))[-1] == {"t": "ack", "id": 1}
        # A browser or program started late would show by now; the window a shell step's console
        # brings forward is announced as any focus change is.
        await phone.silent(1.0, passing=("focus",))
        await phone.close()

    scenario(run(server("--allow-shell", config=trusted(tmp_path), env=env)))
    assert traces() == ([], 0, [])
    scenario(run(server("--allow-shell", config=trusted(tmp_path), env=env, dry_run=False)))
    wait_for(lambda: traces() == ([url], 1, ["ran"]), timeout=30, what="one browser, program and shell run")


def test_a_run_outlives_its_phone_and_runs_go_side_by_side(server, tmp_path):
    srv = server(config=trusted(tmp_path))

    async def go():
        phone = await logged_in(srv)
        await phone.send({"t": "macro_run", "id": 1, "steps": [{"k": "delay", "ms": 1500}]})
        await phone.send({"t": "macro_run", "id": 2, "steps": [{"k": "delay", "ms": 0}]})
        acks = []
        while len(acks) < 2:
            msg = await answer(phone)
            if msg["t"] == "ack":
                acks.append(msg["id"])
        assert acks == [2, 1]  # the short run did not wait for the long one

        await phone.send({"t": "macro_run", "id": 3, "name": "orphan",
                          "steps": [{"k": "delay", "ms": 1000}, {"k": "app", "app": "after-the-phone"}]})
        assert (await answer(phone))["state"] == "running"
        await phone.close()
        started = time.monotonic()
        srv.running.wait_output("dry-run: macro app step suppressed app=after-the-phone", timeout=20)
        assert time.monotonic() - started > 0.5  # the delay still ran to its end

    scenario(go())


def test_linux_steps_use_the_desktops_opener_and_the_shell(target, server, tmp_path):
    if target.kind == "windows":
        pytest.skip("the Windows build opens and runs through Windows (test_win_macros.py)")
    srv = server("--allow-shell", config=trusted(tmp_path), dry_run=False)
    url = 'http://example.com/?a=1&b=$(touch x)|"c"'

    async def go():
        phone = await logged_in(srv)
        assert (await run_macro(phone, [{"k": "url", "url": url}]))[-1] == {"t": "ack", "id": 1}
        assert target.browser_calls() == [url]
        got = await run_macro(phone, [{"k": "shell", "cmd": "echo '  oops  ' >&2; exit 5"}])
        assert got[-1] == {"t": "nack", "id": 1, "code": "macro_step_shell", "msg": "step 1 (shell): exit 5: oops"}

    scenario(go())


def test_linux_openers_and_shell_get_each_value_as_one_argument(target, server, tmp_path):
    if target.kind == "windows":
        pytest.skip("the Windows build opens and runs through Windows (test_win_macros.py)")
    # A launcher that notes its arguments one by one, where the shared one joins them with spaces.
    calls = tmp_path / "opened"
    (target.bin_dir / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s\\0" "$@" >> "{calls}"\necho >> "{calls}"\n')
    home = tmp_path / "home"
    home.mkdir()
    srv = server("--allow-shell", config=trusted(tmp_path), dry_run=False)
    app = "my editor; touch $HOME/app-ran `touch tick-ran` --new-window"
    url = "http://example.com/a b?x=1&y=$(touch $HOME/url-ran)|\"c\" 'd'"

    async def go():
        phone = await logged_in(srv)
        assert (await run_macro(phone, [{"k": "url", "url": url}]))[-1] == {"t": "ack", "id": 1}
        # An application is a desktop entry's id or a program's name, and this is neither.
        got = await run_macro(phone, [{"k": "app", "app": app}])
        assert got[-1] == {"t": "nack", "id": 1, "code": "macro_step_app",
                           "msg": f'step 1 (app): not an application name: "{app}"'}
        got = await run_macro(phone, [{"k": "shell", "cmd": 'printf "%s in %s" "$0" "$(pwd)" >&2; exit 4'}])
        assert got[-1]["msg"] == f"step 1 (shell): exit 4: sh in {home}"

    scenario(go())
    assert [line.split("\0")[:-1] for line in calls.read_text().splitlines()] == [[url]]
    assert sorted(p.name for p in home.iterdir()) == [] and not list(tmp_path.rglob("*-ran")), "nothing else ran"


def test_linux_programs_a_macro_starts_get_none_of_the_servers_connections(target, server, tmp_path):
    """A program started from a macro may outlive the server (a browser, a background job): it must not
    hold the listening port or a phone's connection."""
    if target.kind == "windows":
        pytest.skip("Windows children inherit only the handles listed for them (test_win_macros.py)")
    opened, ran = tmp_path / "opener-files", tmp_path / "shell-files"
    (target.bin_dir / "xdg-open").write_text(f'#!/bin/sh\nls -l /proc/$$/fd > "{opened}"\n')
    srv = server("--allow-shell", config=trusted(tmp_path), dry_run=False)

    async def go():
        phone = await logged_in(srv)
        steps = [{"k": "url", "url": "http://example.com/"}, {"k": "shell", "cmd": f"ls -l /proc/$$/fd > '{ran}'"}]
        assert (await run_macro(phone, steps))[-1] == {"t": "ack", "id": 1}

    scenario(go())
    for files in (opened.read_text(), ran.read_text()):
        assert "/dev/null" in files and "socket:" not in files, files


def test_linux_app_steps_start_a_desktop_entry_or_a_program_on_path_without_the_opener(target, server, tmp_path):
    if target.kind == "windows":
        pytest.skip("the Windows build opens applications through the shell (test_win_macros.py)")
    started = tmp_path / "started"
    started.mkdir()
    program = target.bin_dir / "corvapp"
    program.write_text(f'#!/bin/sh\necho "$$ $# $@" > "{started}/${{1:-plain}}"\nexec sleep 30\n')
    program.chmod(0o755)
    entries = target.data_home / "applications"
    entries.mkdir(parents=True)
    (entries / "org.example.Corv.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Corv\nExec=corvapp by-entry %U\n")
    srv = server(config=trusted(tmp_path), dry_run=False)

    async def go():
        phone = await logged_in(srv)
        steps = [{"k": "app", "app": "org.example.Corv"}, {"k": "app", "app": "corvapp"}]
        # Both programs stay running: the steps end as soon as they have started.
        assert (await run_macro(phone, steps))[-1] == {"t": "ack", "id": 1}
        missing = await run_macro(phone, [{"k": "app", "app": "gedit-not-installed"}])
        assert missing[-1] == {"t": "nack", "id": 1, "code": "macro_step_app",
                               "msg": 'step 1 (app): no application or program named "gedit-not-installed"'}

    scenario(go())
    reports = {name: wait_for(lambda: (started / name).exists() and (started / name).read_text(),
                              what=f"the program started as {name}").split() for name in ("by-entry", "plain")}
    for pid, *_ in reports.values():
        os.kill(int(pid), signal.SIGKILL)
    assert [args for _, *args in reports.values()] == [["1", "by-entry"], ["0"]], "argument count, then arguments"
    assert target.browser_calls() == [], "the desktop's opener took no part"
