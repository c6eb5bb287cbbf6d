"""The Linux build on an X desktop with a window manager, watched from outside the server: a start without
a display, and a program whose file name is not UTF-8 in the focus push and the list; copies of a small X
program under different file names come to the front as xdotool activates their windows (the focus
announcements and the list of running applications on every build: tests/e2e/desktop)."""
import os
import queue
import shutil
import subprocess
import threading

import pytest

from phone import scenario
from helpers import signed_in, trusted_config, xdotool
from xdesk import quit_program, target, tool  # noqa: F401 (fixture)


class XProgram:
    """A native X program (or a copy of one) on the test's display; its standard output is collected."""

    def __init__(self, display, exe, args=()):
        self.lines = queue.Queue()
        env = dict(os.environ, DISPLAY=display)
        self.proc = subprocess.Popen([str(exe), *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def line(self, timeout=20):
        return self.lines.get(timeout=timeout)

    def tell(self, command, timeout=20):
        """Sends one command; gives the program's answer."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.line(timeout)

    def stop(self):
        quit_program(self.proc, timeout=5)


@pytest.fixture
def windows(x_session):
    """windows(exe, *args) starts a copy of the window tool and gives (program, window id)."""
    started = []

    def _start(exe, *args):
        program = XProgram(x_session, exe, args)
        started.append(program)
        word, _, window = program.line().partition(" ")
        assert word == "ready"
        return program, window

    yield _start
    for program in started:
        program.stop()


def activate(display, window):
    """Brings the window to the front as a user's click would, and waits until the window manager says so."""
    assert xdotool(display, "windowactivate", "--sync", window).returncode == 0
    assert xdotool(display, "getactivewindow").stdout.strip() == window


def copy_of_window_tool(tmp_path, name):
    path = tmp_path / "apps" / name
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(tool("x_window"), path)
    return path


def test_a_start_without_a_display_says_so_once_and_one_with_a_display_does_not(x_session, server):
    notice = "no X display"
    without = server()
    with_display = server(env={"DISPLAY": x_session})
    # Both have started serving; the notice comes before that or not at all.
    assert without.running.stdout.count(notice) == 1
    assert notice not in with_display.running.stdout


def test_a_program_whose_file_name_is_not_utf8_is_named_with_replacement_characters(x_session, server, windows,
                                                                                     tmp_path):
    """A phone drops a whole text frame that is not UTF-8 (and its connection with it): a program copied
    as "caf\\xE9" (Latin-1) must go out well formed in the welcome, in the focus push and in the list."""
    latin1 = copy_of_window_tool(tmp_path, os.fsdecode(b"caf\xe9"))
    editor = copy_of_window_tool(tmp_path, "editor")
    cafe, cafe_window = windows(latin1, "Caf\u00e9")
    activate(x_session, cafe_window)
    srv = server(config=trusted_config(tmp_path / "c.json"), env={"DISPLAY": x_session}, dry_run=False)

    async def phone_watches():
        phone, welcome = await signed_in(srv.port)
        assert welcome["focused_app"] == "caf\ufffd"
        _, editor_window = windows(editor, "Editor")
        activate(x_session, editor_window)
        assert await phone.expect("focus") == {"t": "focus", "app": "editor"}
        activate(x_session, cafe_window)
        assert await phone.expect("focus") == {"t": "focus", "app": "caf\ufffd"}
        await phone.send({"t": "apps_list", "id": 1})
        apps, _ = await phone.expect("apps", "ack", passing=("focus",))
        assert [app["name"] for app in apps["apps"]] == ["caf\ufffd", "editor"]
        assert apps["apps"][0]["bundle"] == str(tmp_path / "apps") + "/caf\ufffd"

    scenario(phone_watches())
