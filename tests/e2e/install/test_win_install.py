"""Installing for the current user under Wine, as a person meets it: a downloaded copy asks whether to
install; the answer is given with the keyboard, and what follows is watched from outside: the files
in the install folder, the registry as `reg` exports it, the system tools' arguments as stand-ins in
the system folder record them, and a phone that connects to whichever copy serves."""
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import time

import pytest

import winebed
from conftest import ROOT, Running, answer_question, free_port, wait_for
from helpers import trusted_config
from phone import Phone, scenario
from windesk import target, tool  # noqa: F401 (the Windows-only target fixture)

BUILD = ROOT / "build" / "windows"
EXE = BUILD / "corvane-server.exe"
TOKEN = "token-install"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
QUESTION = ("Install Corvane on this computer?\n\nYes  -  install it: Corvane starts with Windows and appears in the "
            "Start menu. It installs for you only and never asks for an administrator.\n\nNo  -  just run it once, "
            "without installing.\n\nCancel  -  neither: Corvane does not start.\n\nYou can remove it later from "
            "Settings > Apps.")
YES, NO, CANCEL, ESCAPE = ["Return"], ["Tab", "Return"], ["Tab", "Tab", "Return"], ["Escape"]
# A profile folder whose name cmd and PowerShell would act on if it were not quoted with care.
HOSTILE_USER = "O'Brien & O\u2019Neil ^ x"


def reg_escape(text):
    """A text as Wine's registry file writes it."""
    out = text.replace("\\", "\\\\").replace('"', '\\"')
    return "".join(c if ord(c) < 128 else f"\\x{ord(c):04x}" for c in out)


class Desk:
    """The test prefix with stand-ins for netsh, powershell and timeout in its system folder, a user
    profile (optionally under a hostile name), a configuration with one paired phone, and a
    downloaded copy of the program."""

    def __init__(self, target, tmp_path, user=None):
        self.target, self.prefix = target, target.prefix
        self.started = []
        drive_c = pathlib.Path(self.prefix.path) / "drive_c"
        system32 = drive_c / "windows" / "system32"
        self.plant(system32 / "netsh.exe")
        self.plant(system32 / "WindowsPowerShell" / "v1.0" / "powershell.exe")
        self.plant(system32 / "timeout.exe")
        if user:
            self.point_profile_at(user)
        user = user or pathlib.Path(self.prefix.user_dir).name
        self.profile = drive_c / "users" / user
        self.local_win = f"C:\\users\\{user}\\AppData\\Local"
        self.roaming_win = f"C:\\users\\{user}\\AppData\\Roaming"
        self.local, self.roaming = self.profile / "AppData" / "Local", self.profile / "AppData" / "Roaming"
        self.install_dir = self.local / "Corvane"
        self.installed = self.install_dir / "Corvane.exe"
        self.installed_win = self.local_win + "\\Corvane\\Corvane.exe"
        self.shortcut = self.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Corvane" / "Corvane.lnk"
        self.shortcut_win = self.roaming_win + "\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane\\Corvane.lnk"

        self.calls_file = tmp_path / "calls.log"
        overrides = self.prefix.env["WINEDLLOVERRIDES"] + ";netsh.exe,powershell.exe,timeout.exe=n"
        self.env = {**target.env, "NO_COLOR": "1", "STAND_IN_LOG": target.arg_path(self.calls_file),
                    "WINEDLLOVERRIDES": overrides}
        self.port = free_port()
        self.config = self.roaming / "Corvane" / "config.json"
        self.config.parent.mkdir(parents=True)
        trusted_config(self.config, [("phone-1", "Pixel", TOKEN)], port=self.port,
                       server_id="00000000-0000-4000-8000-000000000016")
        self.downloads = tmp_path / "Downloads"
        self.downloaded = self.copy_of_program("corvane-server.exe")

    @staticmethod
    def plant(path):
        """The stand-in at `path`. Wine's own tool there is a hard link to the template's: it goes first."""
        path.parent.mkdir(parents=True, exist_ok=True)
        if path.exists():
            path.unlink()
        shutil.copy(tool("stand_in"), path)

    def point_profile_at(self, user):
        """Moves the user's local and roaming application-data folders into a profile named `user`,
        before the prefix has run anything."""
        local, roaming = f"C:\\users\\{user}\\AppData\\Local", f"C:\\users\\{user}\\AppData\\Roaming"
        reg = pathlib.Path(self.prefix.path) / "user.reg"
        text = reg.read_text(encoding="utf-8")
        for name, value in (("Local AppData", local), ("AppData", roaming)):
            text, count = re.subn(rf'^"{name}"=(str\(2\):)?".*"$', lambda m: f'"{name}"={m.group(1) or ""}"'
                                  + reg_escape(value) + '"', text, flags=re.M)
            assert count == 2, f"{name}: {count} entries"
        reg.write_text(text, encoding="utf-8")
        for folder in ("Local", "Roaming"):
            (pathlib.Path(self.prefix.path) / "drive_c" / "users" / user / "AppData" / folder).mkdir(parents=True)

    def copy_of_program(self, name, marker=b""):
        """A copy of the program in Downloads; a marker after its end makes copies tell apart."""
        path = self.downloads / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(EXE.read_bytes() + marker)
        return path

    def start(self, exe, *args):
        running = Running(self.prefix.popen(str(exe), args, env=self.env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        self.started.append(running)
        return running

    def box_texts(self):
        """The texts of the box captioned "Corvane" (window_text finds it by that caption)."""
        def texts():
            out = self.window_text()[1].replace("\r\n", "\n")
            return [t for t in out.split("\n--\n") if t]
        return wait_for(texts, timeout=60, interval=0.3, what="a box captioned Corvane")

    def box_shown(self):
        return self.window_text()[0] == 0

    def window_text(self):
        """window_text's exit status and output. The output goes through a file: a program that Wine
        starts on the way (its desktop process) would hold a pipe open."""
        with tempfile.TemporaryFile() as out:
            status = self.prefix.run(str(tool("window_text")), ["Corvane"], stdout=out,
                                     stderr=subprocess.DEVNULL).returncode
            out.seek(0)
            return status, out.read().decode()

    def answer(self, keys):
        answer_question(self.prefix.display, keys)

    def calls(self):
        """The system tools started so far, each as [path, arguments...]; the record is emptied."""
        lines = self.calls_file.read_text(encoding="utf-8").splitlines() if self.calls_file.exists() else []
        self.calls_file.unlink(missing_ok=True)
        return [line.split("\t")[1:] for line in lines]

    def reg_values(self, key):
        """The values of a registry key as {name: (type, data)}, or None when there is no such key."""
        exported = self.profile.parent / "export.reg"
        exported.unlink(missing_ok=True)
        result = self.prefix.run("reg", ["export", key, "C:\\users\\export.reg", "/y"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            return None
        values = {}
        for line in exported.read_bytes().decode("utf-16").splitlines():
            if m := re.fullmatch(r'"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"', line):
                values[m[1]] = ("REG_SZ", re.sub(r"\\(.)", r"\1", m[2]))
            elif m := re.fullmatch(r'"((?:[^"\\]|\\.)*)"=dword:([0-9a-f]{8})', line):
                values[m[1]] = ("REG_DWORD", int(m[2], 16))
        return values

    def install_folder_files(self):
        return sorted(p.name for p in self.install_dir.iterdir()) if self.install_dir.exists() else []

    def installed_copies(self):
        """The command lines of the running processes of the installed copy, as `ps` shows them."""
        return [cmdline for _, cmdline in self.installed_processes()]

    def installed_processes(self):
        """(pid, command line) of each running process of the installed copy."""
        return [(pid, cmdline) for pid, cmdline in self.prefix.processes() if "Corvane.exe" in "\0".join(cmdline)]

    def end_installed_copies(self):
        self.prefix.run("taskkill", ["/f", "/im", "Corvane.exe"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        for running in self.started:
            running.stop()
            print(f"--- output of {' '.join(map(str, running.proc.args))} ---\n{running.stdout[-5000:]}"
                  f"--- its error output ---\n{running.stderr[-5000:]}")
        self.started = []


@pytest.fixture
def desk(target, tmp_path):
    d = Desk(target, tmp_path)
    yield d
    d.close()


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def phone_signs_in(port):
    """A paired phone signs in with its token, once some copy serves on the port; gives its welcome."""
    wait_for(lambda: listening(port), timeout=90, interval=0.3, what=f"a server on port {port}")

    async def flow():
        phone = await Phone.connect(port)
        await phone.hello(token=TOKEN)
        return await phone.expect("welcome")
    return scenario(flow())


def powershell_literals(script):
    """The single-quoted literals of a PowerShell script as PowerShell reads them: any of the single
    quotation marks starts and ends one, and two in a row inside it stand for one."""
    quotes = "'\u2018\u2019\u201a\u201b"
    found, i = [], 0
    while i < len(script):
        if script[i] in quotes:
            literal, i = "", i + 1
            while i < len(script):
                if script[i] in quotes:
                    if i + 1 < len(script) and script[i + 1] in quotes:
                        literal, i = literal + script[i], i + 2
                        continue
                    break
                literal, i = literal + script[i], i + 1
            found.append(literal)
        i += 1
    return found


def test_the_downloaded_program_carries_no_symbols():
    debug = BUILD / "corvane-server.debug"
    assert debug.exists(), "the symbols are kept beside the program"
    objdump = "x86_64-w64-mingw32-objdump"
    sections = subprocess.run([objdump, "-h", str(EXE)], capture_output=True, text=True, check=True).stdout
    assert ".debug_" not in sections and ".gnu_debuglink" in sections, sections
    assert "no symbols" in subprocess.run([objdump, "-t", str(EXE)], capture_output=True, text=True, check=True).stdout
    link = subprocess.run([objdump, "-s", "-j", ".gnu_debuglink", str(EXE)], capture_output=True, text=True).stdout
    assert "corvane-server.d" in link, link  # the link names the symbol file
    symbols = subprocess.run([objdump, "-t", str(debug)], capture_output=True, text=True, check=True).stdout
    assert re.search(r"\bmain\b", symbols), "the symbol file holds the program's symbols"


def test_no_serves_from_this_copy_writes_nothing_and_the_next_start_asks_again(desk):
    first = desk.start(desk.downloaded)
    desk.answer(NO)
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert first.proc.poll() is None, "this copy serves"
    assert desk.install_folder_files() == ["corvane-server.log"]
    assert desk.reg_values(UNINSTALL_KEY) is None and "Corvane" not in (desk.reg_values(RUN_KEY) or {})
    assert desk.calls() == []
    first.stop()
    again = desk.start(desk.downloaded)
    assert QUESTION in desk.box_texts()
    desk.answer(ESCAPE)
    assert again.proc.wait(timeout=60) == 0


@pytest.mark.parametrize("user", [None, HOSTILE_USER], ids=["profile", "hostile-profile"])
def test_yes_installs_hands_over_and_uninstall_removes_everything(target, tmp_path, user):
    desk = Desk(target, tmp_path, user)
    try:
        installs_and_uninstalls(desk)
    finally:
        desk.close()


def installs_and_uninstalls(desk):
    first = desk.start(desk.downloaded)
    desk.answer(YES)
    assert first.proc.wait(timeout=120) == 0, first.stderr
    # The installed copy serves (started with --serve), and never asks.
    welcome = phone_signs_in(desk.port)
    assert welcome["server_name"] == "Desk"
    assert desk.installed_copies() == [[desk.installed_win, "--serve"]]
    assert desk.installed.read_bytes() == desk.downloaded.read_bytes()
    assert sorted(desk.install_folder_files()) == ["Corvane.exe", "corvane-server.log"]

    exe, folder = desk.installed_win, desk.local_win + "\\Corvane"
    assert desk.reg_values(RUN_KEY)["Corvane"] == ("REG_SZ", f'"{exe}" --serve')
    assert desk.reg_values(UNINSTALL_KEY) == {
        "DisplayName": ("REG_SZ", "Corvane"), "DisplayVersion": ("REG_SZ", "0.1.0"), "Publisher": ("REG_SZ", "Corvane"),
        "DisplayIcon": ("REG_SZ", exe), "UninstallString": ("REG_SZ", f'"{exe}" --uninstall'),
        "InstallLocation": ("REG_SZ", folder), "NoModify": ("REG_DWORD", 1), "NoRepair": ("REG_DWORD", 1)}
    powershell, netsh = desk.calls()
    assert powershell[:4] == ["C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
                              "-NoProfile", "-NonInteractive", "-Command"] and len(powershell) == 5, powershell
    script = powershell[4]
    assert powershell_literals(script) == [desk.shortcut_win, exe, "Control this computer from your phone"], script
    assert "CreateShortcut(" in script and "TargetPath" in script and script.endswith(".Save()"), script
    assert netsh == ["C:\\windows\\system32\\netsh.exe", "advfirewall", "firewall", "add", "rule", "name=Corvane",
                     "dir=in", "action=allow", f"program={exe}", "enable=yes", "profile=private"]
    assert desk.shortcut.parent.is_dir(), "the shortcut's folder is made for powershell"
    desk.shortcut.write_bytes(b"shortcut")  # what powershell would have saved there
    assert not desk.box_shown(), "the installed copy never asks"

    # The entry in Settings > Apps runs the installed copy with --uninstall, which ends the copy serving as
    # Quit does (its phones are told), and then says what went and what stayed.
    async def removed_while_a_phone_is_connected():
        import asyncio
        import websockets
        phone = await Phone.connect(desk.port)
        await phone.hello(token=TOKEN)
        await phone.expect("welcome", passing=("focus",))
        removal = desk.start(desk.installed, "--uninstall")
        with pytest.raises(websockets.ConnectionClosedOK):
            while True:
                await asyncio.wait_for(phone.ws.recv(), 30)
        assert (phone.ws.close_rcvd.code, phone.ws.close_rcvd.reason) == (1001, "the computer is shutting down Corvane")
        return removal
    removal = scenario(removed_while_a_phone_is_connected())
    texts = desk.box_texts()
    assert texts[-1] == (
        f"Corvane was removed from this computer.\n\nRemoved: the program ({folder}), its start with Windows, its "
        "Start menu shortcut, its entry in Settings > Apps and its firewall rule. The copy that was running was "
        "ended, and its phones were told.\n\n"
        f"Kept: your paired phones, in {desk.roaming_win}\\Corvane\\config.json, so that Corvane knows them again if "
        "you install it later. Delete that file to forget them too."), texts
    desk.answer(["Return"])
    assert removal.proc.wait(timeout=120) == 0, removal.stderr
    assert desk.installed_copies() == [], "the serving copy was ended"
    assert not listening(desk.port)
    assert "Corvane" not in (desk.reg_values(RUN_KEY) or {})
    assert desk.reg_values(UNINSTALL_KEY) is None
    assert not desk.shortcut.exists() and not desk.shortcut.parent.exists()
    wait_for(lambda: not desk.install_dir.exists(), timeout=60, interval=0.5, what="the install folder to go")
    assert desk.calls() == [
        ["C:\\windows\\system32\\netsh.exe", "advfirewall", "firewall", "delete", "rule", "name=Corvane"],
        ["C:\\windows\\system32\\timeout.exe", "/t", "2", "/nobreak"]]
    assert desk.config.exists(), "the configuration stays"

    # A later install keeps the paired phones.
    again = desk.start(desk.downloaded)
    desk.answer(YES)
    assert again.proc.wait(timeout=120) == 0, again.stderr
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    desk.end_installed_copies()


def install_from(desk, exe):
    running = desk.start(exe)
    desk.answer(YES)
    assert running.proc.wait(timeout=120) == 0, running.stderr


def test_installing_over_a_running_installed_copy_ends_it_and_the_new_copy_serves(desk):
    first, second, third = (desk.copy_of_program(f"{n}/corvane-server.exe", n.encode()) for n in ("one", "two", "three"))
    log = desk.install_dir / "corvane-server.log"
    clean_ends = lambda: sum(line.endswith("corvane_server: stopped") for line in log.read_text().splitlines())
    install_from(desk, first)
    phone_signs_in(desk.port)  # the first installed copy is running
    (first_pid, _), = desk.installed_processes()
    install_from(desk, second)
    previous = desk.install_dir / "Corvane.old.exe"
    assert (desk.installed.read_bytes(), previous.read_bytes()) == (second.read_bytes(), first.read_bytes())
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    (second_pid, cmdline), = desk.installed_processes()
    assert second_pid != first_pid and cmdline == [desk.installed_win, "--serve"], "only the new copy runs"
    assert clean_ends() == 1, "asked to close, as taskkill asks, the copy that ran ended as its Quit ends it"
    # The copy set aside by the install before is deleted, although the copy now installed still runs.
    install_from(desk, third)
    assert (desk.installed.read_bytes(), previous.read_bytes()) == (third.read_bytes(), second.read_bytes())
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert len(desk.installed_processes()) == 1
    desk.end_installed_copies()

    # Started by a path spelled in other letter case, the installed copy knows itself and never asks.
    running = desk.start(desk.installed_win.upper())
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert not desk.box_shown()
    assert running.proc.poll() is None


@pytest.mark.parametrize("obstacle", ["file in the folder's place", "locked installed program"])
def test_a_failed_install_is_shown_and_the_copy_runs_once(desk, obstacle):
    holder = None
    if obstacle == "file in the folder's place":
        desk.install_dir.parent.mkdir(parents=True, exist_ok=True)
        desk.install_dir.write_text("not a folder")
        reason = "creating " + desk.local_win + "\\Corvane"
    else:
        desk.install_dir.mkdir(parents=True)
        shutil.copy(EXE, desk.installed)
        holder = desk.prefix.popen(str(tool("hold_file")), [desk.installed_win], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline().strip() == "ready"
        reason = "copying to " + desk.installed_win
    try:
        running = desk.start(desk.downloaded)
        desk.answer(YES)
        # The installed copy serves: this other build offers to replace it.
        notice = wait_for(lambda: (texts := desk.box_texts()) and any("could not install" in t for t in texts) and texts,
                          timeout=60, interval=0.3, what="the failure notice")
        assert f"Corvane could not install itself:\n\n{reason}\n\nIt will run this once instead." in notice, notice
        assert "OK" in notice
        desk.answer(["Return"])
        assert phone_signs_in(desk.port)["server_name"] == "Desk"
        assert running.proc.poll() is None, "this copy serves"
        assert "Corvane" not in (desk.reg_values(RUN_KEY) or {})
    finally:
        if holder:
            holder.stdin.close()
            winebed.stop_process(holder)


def test_a_copy_that_cannot_be_written_puts_the_installed_program_back(desk):
    """The install folder fills up while the new copy is written: the installed program, set aside
    for it, goes back, so the Run value and the uninstall entry never point at nothing."""
    first, second = (desk.copy_of_program(f"{n}/corvane-server.exe", n.encode()) for n in ("one", "two"))
    desk.install_dir.mkdir(parents=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", str(desk.install_dir)], check=True)
    try:
        install_from(desk, first)
        phone_signs_in(desk.port)
        run_value = desk.reg_values(RUN_KEY)["Corvane"]
        # Room for the log to grow, not for a second program.
        used = shutil.disk_usage(desk.install_dir).used
        subprocess.run(["mount", "-o", f"remount,size={used + (1 << 20)}", str(desk.install_dir)], check=True)

        running = desk.start(second)
        desk.answer(YES)
        # The installed copy serves: this other build offers to replace it.
        notice = wait_for(lambda: (texts := desk.box_texts()) and any("could not install" in t for t in texts) and texts,
                          timeout=60, interval=0.3, what="the failure notice")
        assert (f"Corvane could not install itself:\n\ncopying to {desk.installed_win}\n\n"
                "It will run this once instead.") in notice, notice
        desk.answer(["Return"])
        assert phone_signs_in(desk.port)["server_name"] == "Desk", "this copy runs once"
        assert running.proc.poll() is None
        assert desk.installed.read_bytes() == first.read_bytes(), "the installed program is back"
        assert desk.install_folder_files() == ["Corvane.exe", "corvane-server.log"]
        assert desk.reg_values(RUN_KEY)["Corvane"] == run_value
    finally:
        desk.close()
        subprocess.run(["umount", "-l", str(desk.install_dir)], check=True)


def test_an_app_step_never_starts_a_program_planted_beside_the_copy_or_where_it_was_started(desk, tmp_path):
    """A copy that serves from its download folder (the user answered No), started from another folder
    (a command prompt's): an app step's name must find a program planted in neither. Windows' own
    search would look in the program's folder first."""
    planted_log = tmp_path / "planted.log"
    start_folder = tmp_path / "start"
    desk.plant(start_folder / "corvplant.exe")
    desk.plant(desk.downloads / "corvplant.exe")
    env = {**desk.env, "STAND_IN_LOG": desk.target.arg_path(planted_log)}
    running = Running(desk.prefix.popen(str(desk.downloaded), ["--serve"], env=env, cwd=str(start_folder),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True))
    desk.started.append(running)

    async def flow():
        wait_for(lambda: listening(desk.port), timeout=90, interval=0.3, what="the copy serving")
        phone = await Phone.connect(desk.port)
        await phone.hello(token=TOKEN)
        await phone.expect("welcome")
        await phone.send({"t": "macro_run", "id": 1, "steps": [{"k": "app", "app": "corvplant"}]})
        while (msg := await phone.recv(timeout=60))["t"] not in ("ack", "nack"):
            pass
        return msg

    answer = scenario(flow())
    assert answer["t"] == "nack" and answer["code"] == "macro_step_app", answer
    assert answer["msg"].endswith('start "corvplant" failed with no such program in App Paths, the system folders '
                                  'or PATH'), answer
    time.sleep(2)  # a program started all the same takes a moment to write its record
    assert not planted_log.exists(), "the planted program ran: " + planted_log.read_text()


def test_system_dlls_planted_beside_a_downloaded_copy_are_never_loaded(desk, tmp_path):
    """A download folder may hold a DLL named as one the program uses: the program takes the
    system's own, for the DLLs it imports as for every one it loads later."""
    planted_log = tmp_path / "planted-dlls.log"
    for name in ("iphlpapi.dll", "bcrypt.dll", "mswsock.dll"):
        shutil.copy(BUILD / "tests" / "planted_dll.dll", desk.downloads / name)
    # Wine would take its own built-in DLLs first; Windows takes the first one found on its search path.
    env = {**desk.env, "PLANTED_DLL_LOG": desk.target.arg_path(planted_log),
           "WINEDLLOVERRIDES": desk.env["WINEDLLOVERRIDES"] + ";iphlpapi,bcrypt,mswsock=n,b"}
    running = Running(desk.prefix.popen(str(desk.downloaded), ["--serve"], env=env, cwd=str(desk.downloads),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True))
    desk.started.append(running)
    # Signing in takes the network interfaces (iphlpapi), the sockets (mswsock) and random numbers (bcrypt).
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert not planted_log.exists(), "planted DLLs were loaded: " + planted_log.read_text(encoding="utf-16-le")
    assert running.proc.poll() is None


def test_a_second_start_of_the_same_version_says_it_is_installed_and_opens_its_page(desk):
    install_from(desk, desk.downloaded)
    phone_signs_in(desk.port)
    (serving_pid, _), = desk.installed_processes()
    again = desk.start(desk.downloaded)
    texts = desk.box_texts()
    assert texts[-1] == ("Corvane 0.1.0 is already installed and running on this computer: there is nothing to "
                         "install.\n\nIts pairing page opens in your browser."), texts
    desk.answer(["Return"])
    assert again.proc.wait(timeout=60) == 0, again.stderr
    calls = wait_for(desk.target.browser_calls, what="the browser")
    assert calls[-1].endswith(f"http://127.0.0.1:{desk.port + 1}/")
    assert [pid for pid, _ in desk.installed_processes()] == [serving_pid], "the installed copy serves on"
    desk.end_installed_copies()


class FakePage:
    """A pairing page on 127.0.0.1 that names another version of the program as its generator."""

    def __init__(self, port, version):
        import threading
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen()
        self.body = f'<html><head><meta name="generator" content="corvane-server {version}"></head></html>'.encode()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                try:
                    conn.recv(65536)
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                                 % (len(self.body), self.body))
                except OSError:
                    pass

    def close(self):
        self.sock.close()


def test_a_start_of_another_version_offers_to_replace_the_running_one_and_names_both(desk):
    desk.installed.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(EXE, desk.installed)
    page = FakePage(desk.port + 1, "0.0.9")
    try:
        again = desk.start(desk.downloaded)
        texts = desk.box_texts()
        assert texts[-1] == (
            "Corvane 0.0.9 is installed and running on this computer.\n\nYes  -  replace it with this copy, Corvane "
            "0.1.0: the running Corvane is ended and this one takes its place. Your paired phones are kept.\n\n"
            "No  -  keep Corvane 0.0.9; its pairing page opens."), texts
        desk.answer(NO)
        assert again.proc.wait(timeout=60) == 0, again.stderr
    finally:
        page.close()
    calls = wait_for(desk.target.browser_calls, what="the browser")
    assert calls[-1].endswith(f"http://127.0.0.1:{desk.port + 1}/")
    assert "Corvane" not in (desk.reg_values(RUN_KEY) or {}), "nothing was installed"
    assert desk.calls() == []
