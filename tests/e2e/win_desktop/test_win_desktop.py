"""The Windows build's desktop actions under Wine, watched from outside the server: power acts as stand-in
system tools record them, and the pairing page opened through the system's command interpreter (media
and volume keys, focus announcements and the list of running applications on every build:
tests/e2e/desktop)."""
import pathlib
import shutil
import subprocess

import winebed
from conftest import ROOT, Running, answer_question, free_port, wait_for
from helpers import signed_in, trusted_config
from phone import scenario
from windesk import plant_stand_in, target  # noqa: F401 (fixture)

def test_power_acts_start_system_tools_from_the_system_folder_only(target, tmp_path):
    system32 = pathlib.Path(target.prefix.path) / "drive_c" / "windows" / "system32"
    template_shutdown = pathlib.Path(winebed.ensure_template(winebed.TEMPLATE)) / "drive_c" / "windows" / "system32" / "shutdown.exe"
    template_before = template_shutdown.read_bytes()
    # The program runs from a Downloads folder, and from a current folder elsewhere, with a planted
    # shutdown.exe and rundll32.exe in both.
    downloads, current = tmp_path / "Downloads", tmp_path / "current"
    downloads.mkdir()
    current.mkdir()
    exe = downloads / "corvane-server.exe"
    shutil.copy(ROOT / "build" / "windows" / "corvane-server.exe", exe)
    for name in ("shutdown.exe", "rundll32.exe"):
        plant_stand_in(system32, name, replace=True)
        plant_stand_in(downloads, name)
        plant_stand_in(current, name)
    assert template_shutdown.read_bytes() == template_before, "the template's shutdown.exe was changed"

    calls, exit_file = tmp_path / "calls.log", tmp_path / "exit-code"
    config = trusted_config(tmp_path / "c.json")
    port = free_port()
    # Wine runs its own built-in program for a system tool unless told to load the file that is there.
    overrides = target.prefix.env["WINEDLLOVERRIDES"] + ";shutdown.exe,rundll32.exe=n"
    env = {"NO_COLOR": "1", "STAND_IN_LOG": target.arg_path(calls), "STAND_IN_EXIT_FILE": target.arg_path(exit_file),
           "WINEDLLOVERRIDES": overrides}
    running = Running(target.prefix.popen(str(exe), ["--serve", "--port", str(port), "--config", target.arg_path(config)],
                                          env=env, cwd=current, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True))
    try:
        running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)

        def recorded():
            lines = calls.read_text(encoding="utf-8").splitlines() if calls.exists() else []
            calls.unlink(missing_ok=True)
            return [line.split("\t") for line in lines]

        # Each tool starts from the system folder, and a console tool gets no window that would take
        # the keyboard focus.
        rundll32 = ["no window", "C:\\windows\\system32\\rundll32.exe"]
        shutdown = ["no window", "C:\\windows\\system32\\shutdown.exe"]
        acts = [
            ("lock", rundll32 + ["user32.dll,LockWorkStation"]),
            ("sleep", rundll32 + ["powrprof.dll,SetSuspendState", "0,1,0"]),
            ("logoff", shutdown + ["/l"]),
            ("restart", shutdown + ["/r", "/t", "0"]),
            ("shutdown", shutdown + ["/s", "/t", "0"]),
        ]

        async def phone_asks():
            phone, _ = await signed_in(port)
            for n, (act, started) in enumerate(acts, start=1):
                await phone.send({"t": "power", "act": act, "id": n})
                assert await phone.recv(timeout=30) == {"t": "ack", "id": n}, act
                assert recorded() == [started], act
            exit_file.write_text("3")
            await phone.send({"t": "power", "act": "restart", "id": 10})
            assert await phone.recv(timeout=30) == {"t": "nack", "id": 10, "code": "action",
                                                    "msg": "shutdown.exe exited with exit code: 3"}
            exit_file.write_text("0xC0000005")
            await phone.send({"t": "power", "act": "lock", "id": 11})
            assert await phone.recv(timeout=30) == {"t": "nack", "id": 11, "code": "action",
                                                    "msg": "rundll32.exe exited with exit code: 0xc0000005"}
            assert len(recorded()) == 2
            await phone.send({"t": "power", "act": "hibernate", "id": 12})
            assert await phone.recv(timeout=30) == {"t": "nack", "id": 12, "code": "action",
                                                    "msg": 'unknown power action: "hibernate"'}
            # Without an id a failure is not answered.
            await phone.send({"t": "power", "act": "shutdown"})
            await phone.send({"t": "ping", "id": 13})
            assert await phone.recv(timeout=30) == {"t": "pong", "id": 13}
            # The tool creates the file before it writes its line: wait for the whole line.
            wait_for(lambda: calls.exists() and calls.read_bytes().endswith(b"\n"), what="the id-less shutdown")
            assert recorded() == [shutdown + ["/s", "/t", "0"]]
            await phone.silent(1.0)

        scenario(phone_asks())
    finally:
        running.stop()


def test_the_pairing_page_opens_through_the_system_command_interpreter(target, tmp_path):
    downloads = tmp_path / "Downloads"
    downloads.mkdir()
    exe = downloads / "corvane-server.exe"
    shutil.copy(ROOT / "build" / "windows" / "corvane-server.exe", exe)
    plant_stand_in(downloads, "cmd.exe")
    calls = tmp_path / "calls.log"
    env = {**target.env, "STAND_IN_LOG": target.arg_path(calls)}
    proc = target.prefix.popen(str(exe), ["--pair", "--port", "2000", "--config", target.arg_path(tmp_path / "c.json")],
                               env=env, cwd=downloads, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        answer_question(target.prefix.display, ["Tab", "Return"])  # No: run this copy once, without installing
        out, err = proc.communicate(timeout=120)
    finally:
        winebed.stop_process(proc)
    result = subprocess.CompletedProcess(proc.args, proc.returncode, out, err)
    assert not calls.exists(), "the planted cmd.exe ran: " + calls.read_text()
    assert result.returncode == 0, result.stderr
    assert target.browser_calls()[-1].endswith("http://127.0.0.1:2001/")
