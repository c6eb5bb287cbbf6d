"""Installing for the current user on a Linux desktop, as a person meets it: a downloaded copy started
on a private X session asks whether to install; the answer is given with the keyboard, and what
follows is watched from outside: the files in the user's folders, the programs running, the session's
launcher (gio) starting the autostart entry, and a phone that connects to whichever copy serves."""
import json
import os
import pathlib
import signal
import socket
import subprocess

import pytest

from conftest import NATIVE_EXE, ROOT, NativeTarget, free_port, wait_for
from helpers import captioned_windows, trusted_config
from phone import Phone, scenario
from test_linux_prompt import answer, recording_zenity

TOKEN = "token-install"
QUESTION = ("Install Corvane on this computer?\n\nYes  -  install it: Corvane starts when you log in and appears in "
            "the applications menu. It installs for you only and never asks for an administrator.\n\nNo  -  just run "
            "it once, without installing.\n\nCancel  -  neither: Corvane does not start.\n\nYou can remove it later by "
            "starting it with --uninstall.")
YES, NO, CANCEL, ESCAPE = ["Return"], ["shift+Tab", "space"], ["Tab", "Tab", "space"], ["Escape"]
# A data folder whose name a desktop's launcher would split or act on if it were not quoted with care.
# (No "%": GLib looks for the program under the name with "%%" still doubled, and refuses the entry.)
HOSTILE_DATA = "it's \"a\" $HOME `x` \\ back"


def entry(exec_line, extra=""):
    return ("[Desktop Entry]\nType=Application\nName=Corvane\nComment=Control this computer from your phone\n"
            f"Icon=corvane\nExec={exec_line}\nTerminal=false\n"
            f"X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n{extra}")


class Desk:
    """A user with a private X session, a configuration with one paired phone, and a downloaded copy of
    the program; zenity is the real one, its calls noted. A sanitized build's reports go to files of
    their own, one per process: the installed copies that outlive the copy that started them (handed
    over to, or started by the session's launcher) have no error output a test reads to the end. Any
    report fails the test."""

    def __init__(self, target, start, display, data_home=None):
        tmp_path = target.tmp
        self.target, self._start = target, start
        if data_home:
            self.target.data_home = tmp_path / data_home
            self.target.env["XDG_DATA_HOME"] = str(self.target.data_home)
        self.display = display
        self.zenity_calls = recording_zenity(self.target)
        self.env = {"DISPLAY": display, "NO_COLOR": "1", "NO_AT_BRIDGE": "1"}  # no accessibility bus to find
        self.reports = tmp_path / "sanitizer-reports"
        self.reports.mkdir()
        for options in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
            self.env[options] = f"{os.environ.get(options, '')}:log_path={self.reports / 'report'}".lstrip(":")
        self.seen = set()  # every installed copy seen running, also once its file was replaced
        self.data, self.config_home = self.target.data_home, self.target.config_home
        self.install_dir = self.data / "Corvane"
        self.installed = self.install_dir / "corvane-server"
        self.autostart = self.config_home / "autostart" / "corvane.desktop"
        self.launcher = self.data / "applications" / "corvane.desktop"
        self.icon = self.data / "icons" / "hicolor" / "scalable" / "apps" / "corvane.svg"
        self.port = free_port()
        self.config = self.target.default_config
        self.config.parent.mkdir(parents=True)
        trusted_config(self.config, [("phone-1", "Pixel", TOKEN)], port=self.port,
                       server_id="00000000-0000-4000-8000-000000000017")
        self.downloaded = tmp_path / "Downloads" / "corvane-server"
        self.downloaded.parent.mkdir()
        self.downloaded.write_bytes(NATIVE_EXE.read_bytes())
        self.downloaded.chmod(0o755)

    def start(self, exe, *args, env=None):
        return self._start(*args, env={**self.env, **(env or {})}, exe=pathlib.Path(exe))

    def files(self):
        """Every file in the user's configuration and data folders but the configuration and the log."""
        found = set()
        for root in (self.config_home, self.data):
            found |= {p for p in root.rglob("*") if not p.is_dir()}
        return found - {self.config, self.target.log_file}

    def installed_copies(self):
        """The command lines of the running processes of the installed program."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") != str(self.installed):
                    continue
                cmdline = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().decode(errors="replace")
            except OSError:
                continue
            found.append((int(pid), cmdline.rstrip("\0").split("\0")))
        self.seen |= {pid for pid, _ in found}
        return found

    def end_installed_copies(self, port_freed=True):
        """Ends every installed copy seen; with `port_freed`, also waits for the port to be free, as a
        new copy needs it (no copy started any other way may hold it then)."""
        self.installed_copies()
        killed = set(self.seen)
        for pid in killed:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.seen.clear()
        # A killed process loses its executable's link, and its main thread becomes a zombie, before its
        # last thread closes its sockets; until then a phone's connection lands in a dying listener.
        wait_for(lambda: all(map(has_exited, killed)) and not self.installed_copies()
                 and (not port_freed or port_is_free(self.port)), what="the installed copies to end")

    def close(self):
        self.end_installed_copies(port_freed=False)
        reports = [p.read_text(errors="replace") for p in sorted(self.reports.iterdir())]
        assert not reports, "sanitizer report from a copy of the program:\n" + "\n".join(reports)


@pytest.fixture
def target(tmp_path):
    return NativeTarget(tmp_path)


@pytest.fixture
def desk(target, start, x_session):
    d = Desk(target, start, x_session)
    yield d
    d.close()


def port_is_free(port):
    """Whether no socket listens on the port (a listener refuses the bind, SO_REUSEADDR or not)."""
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("0.0.0.0", port))
        except OSError:
            return False
    return True


def has_exited(pid):
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return True
    return stat.rpartition(")")[2].split()[0] in ("Z", "X")


def phone_signs_in(port):
    """A paired phone signs in with its token, once some copy serves on the port; gives its welcome."""
    async def flow():
        phone = await wait_for_server(port)
        await phone.hello(token=TOKEN)
        return await phone.expect("welcome")
    return scenario(flow())


async def wait_for_server(port):
    import asyncio
    for _ in range(300):
        try:
            return await Phone.connect(port)
        except OSError:
            await asyncio.sleep(0.2)
    raise AssertionError(f"no server on port {port}")


def question_calls(desk):
    return [call for call in desk.zenity_calls() if call[0] == "--question"]


@pytest.mark.parametrize("how", ["no", "zenity missing", "no display"])
def test_running_once_writes_nothing(desk, how):
    env = {}
    if how == "zenity missing":
        (nothing := desk.target.tmp / "no-zenity").mkdir()
        env["PATH"] = str(nothing)
    if how == "no display":
        env["DISPLAY"] = ""
    first = desk.start(desk.downloaded, env=env)
    if how == "no":
        answer(desk.display, NO)
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert first.proc.poll() is None, "this copy serves"
    assert desk.files() == set()
    assert len(desk.zenity_calls()) == (1 if how == "no" else 0)


@pytest.mark.parametrize("data_home", [None, HOSTILE_DATA], ids=["plain", "hostile-folder"])
def test_yes_installs_hands_over_and_uninstall_removes_everything(target, start, x_session, data_home):
    desk = Desk(target, start, x_session, data_home)
    try:
        installs_and_uninstalls(desk)
    finally:
        desk.close()


def installs_and_uninstalls(desk):
    first = desk.start(desk.downloaded)
    answer(desk.display, YES)
    assert first.proc.wait(timeout=60) == 0, first.stderr
    # The installed copy serves (started with --serve), and never asks.
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert [cmdline for _, cmdline in desk.installed_copies()] == [[str(desk.installed), "--serve"]]
    assert desk.installed.read_bytes() == desk.downloaded.read_bytes() and os.access(desk.installed, os.X_OK)
    assert desk.files() == {desk.installed, desk.autostart, desk.launcher, desk.icon}
    assert desk.icon.read_bytes() == (ROOT / "art" / "corvane-icon.svg").read_bytes()
    quoted = '"' + (str(desk.installed).replace("\\", "\\\\\\\\").replace('"', '\\\\"').replace("$", "\\\\$")
                    .replace("`", "\\\\`").replace("%", "%%")) + '"'
    assert desk.autostart.read_text() == entry(f"{quoted} --serve")
    assert desk.launcher.read_text() == entry(quoted, "Categories=Utility;Network;\n")
    assert len(question_calls(desk)) == 1

    # The session starts the autostart entry as its launcher reads it: the installed copy serves.
    desk.end_installed_copies()
    # Its output goes to a file: the program it starts would hold a pipe open.
    with open(desk.target.tmp / "gio.err", "w+") as err:
        launched = subprocess.run(["gio", "launch", str(desk.autostart)], env={**desk.target.env, **desk.env},
                                  stdout=subprocess.DEVNULL, stderr=err, timeout=60)
        err.seek(0)
        assert launched.returncode == 0, err.read()
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert [cmdline for _, cmdline in desk.installed_copies()] == [[str(desk.installed), "--serve"]]

    # Started from the menu (no arguments), the installed copy knows itself and never asks.
    desk.end_installed_copies()
    plain = desk.start(desk.installed)
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert plain.proc.poll() is None and len(question_calls(desk)) == 1 and not captioned_windows(desk.display)

    # Removed while it serves: the serving copy is ended first, as Quit ends it (its phones are told).
    async def removed_while_a_phone_is_connected():
        import asyncio
        import websockets
        phone = await Phone.connect(desk.port)
        await phone.hello(token=TOKEN)
        await phone.expect("welcome")
        removal = desk.start(desk.installed, "--uninstall")
        with pytest.raises(websockets.ConnectionClosedOK):
            while True:
                await asyncio.wait_for(phone.ws.recv(), 30)
        assert (phone.ws.close_rcvd.code, phone.ws.close_rcvd.reason) == (1001, "the computer is shutting down Corvane")
        return removal
    removal = scenario(removed_while_a_phone_is_connected())
    assert removal.proc.wait(timeout=60) == 0, removal.stderr
    assert plain.proc.wait(timeout=10) == 0, "asked to end (SIGTERM), it ends cleanly"
    # The terminal says what went and what stayed.
    assert removal.stdout == (
        f"Corvane was removed.\nRemoved: the program ({desk.install_dir}), the autostart entry, the applications "
        "menu entry and the icon. The copy that was running was ended, and its phones were told.\n"
        f"Kept: your paired phones, in {desk.config}, so that Corvane knows them again if you install it later. "
        "Delete that file to forget them too.\n"), removal.stdout
    assert desk.installed_copies() == []
    assert desk.files() == set() and not desk.install_dir.exists()
    assert json.loads(desk.config.read_text())["name"] == "Desk", "the configuration stays"

    # A later install keeps the paired phones.
    again = desk.start(desk.downloaded)
    answer(desk.display, YES)
    assert again.proc.wait(timeout=60) == 0, again.stderr
    assert phone_signs_in(desk.port)["server_name"] == "Desk"


def test_installing_over_a_running_installed_copy_ends_it_and_the_new_copy_serves(desk):
    install = lambda: (desk.start(desk.downloaded), answer(desk.display, YES))[0].proc.wait(timeout=60)
    assert install() == 0
    phone_signs_in(desk.port)
    (old_pid, _), = desk.installed_copies()
    desk.downloaded.write_bytes(desk.downloaded.read_bytes() + b"newer")
    assert install() == 0
    assert has_exited(old_pid), "the copy that ran was ended"
    assert desk.installed.read_bytes() == desk.downloaded.read_bytes()
    assert desk.files() == {desk.installed, desk.autostart, desk.launcher, desk.icon}, "no copy is left beside it"
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    (new_pid, cmdline), = desk.installed_copies()
    assert new_pid != old_pid and cmdline == [str(desk.installed), "--serve"]


def test_a_failed_install_is_shown_and_the_copy_runs_once(desk):
    desk.install_dir.parent.mkdir(parents=True, exist_ok=True)
    desk.install_dir.write_text("not a folder")
    running = desk.start(desk.downloaded)
    answer(desk.display, YES)
    wait_for(lambda: len(desk.zenity_calls()) == 2, timeout=30, what="the failure notice")
    notice = desk.zenity_calls()[1]
    assert notice[:3] == ["--info", "--title=Corvane",
                          f"--text=Corvane could not install itself:\n\ncreating {desk.install_dir}\n\n"
                          "It will run this once instead."] and "--no-markup" in notice, notice
    answer(desk.display, ["Return"])
    assert phone_signs_in(desk.port)["server_name"] == "Desk"
    assert running.proc.poll() is None, "this copy serves"
    assert not desk.autostart.exists() and not desk.launcher.exists()


def test_a_second_start_of_the_same_program_says_it_is_installed_and_opens_its_page(desk):
    assert (desk.start(desk.downloaded), answer(desk.display, YES))[0].proc.wait(timeout=60) == 0
    phone_signs_in(desk.port)
    (serving_pid, _), = desk.installed_copies()
    again = desk.start(desk.downloaded)
    said = ("Corvane 0.1.0 is already installed and running on this computer: there is nothing to install.\n\n"
            "Its pairing page opens in your browser.")
    wait_for(lambda: any(call[0] == "--info" for call in desk.zenity_calls()), timeout=30, what="the notice")
    answer(desk.display, ["Return"])
    assert again.proc.wait(timeout=60) == 0, again.stderr
    assert again.stdout == said + "\n"
    notices = [call for call in desk.zenity_calls() if call[0] == "--info"]
    assert f"--text={said}" in notices[0], notices
    assert len(question_calls(desk)) == 1, "no second install question"
    calls = wait_for(desk.target.browser_calls, what="the browser")
    assert calls[-1].endswith(f"http://127.0.0.1:{desk.port + 1}/")
    assert [pid for pid, _ in desk.installed_copies()] == [serving_pid], "the installed copy serves on"
