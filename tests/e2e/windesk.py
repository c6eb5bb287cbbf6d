"""The Windows build's desktop tests' outside actors under Wine: the Windows test tools (tests/tools, built for
Windows) running in the test's prefix, a copy of the titled-window tool under any name, notepad, the
window in front as Windows programs see it, stand-ins planted in the prefix's folders, and the clipboard
as Windows programs read it."""
import pathlib
import queue
import shutil
import subprocess
import threading

import pytest

import winebed
from conftest import ROOT, WindowsTarget, wait_for

TOOLS = ROOT / "build" / "windows" / "tests"


# Fixtures of the modules that drive the Windows build on its own (imported there).
@pytest.fixture
def target(tmp_path, display):
    t = WindowsTarget(tmp_path, display)
    yield t
    t.close()


def tool(name):
    path = TOOLS / f"{name}.exe"
    assert path.exists(), f"{path} is not built (preset windows)"
    return path


class Program:
    """A Windows test tool (or a copy of one) running in the prefix; its standard output is collected."""

    def __init__(self, prefix, exe, args=(), **kwargs):
        self.lines = queue.Queue()
        self.proc = prefix.popen(str(exe), args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, bufsize=1, **kwargs)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\r\n"))

    def line(self, timeout=60):
        return self.lines.get(timeout=timeout)

    def drain(self, quiet=0.5):
        """Every line that arrives until none has come for `quiet` seconds."""
        got = []
        while True:
            try:
                got.append(self.lines.get(timeout=quiet))
            except queue.Empty:
                return got

    def ask_to_quit(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
            except (BrokenPipeError, OSError):
                pass

    def stop(self):
        self.ask_to_quit()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        winebed.stop_process(self.proc, timeout=5)


@pytest.fixture
def programs(target):
    """programs(exe, *args) starts a tool in the test's prefix and waits for its "ready"."""
    started = []

    def _start(exe, *args):
        program = Program(target.prefix, exe, args)
        started.append(program)
        assert program.line() == "ready"
        return program

    yield _start
    # All at once: under Wine a window's program takes two seconds to end once asked.
    for program in started:
        program.ask_to_quit()
    for program in started:
        program.stop()


def presses(vk, count=1):
    return [f"keydown {vk:#04x}", f"keyup {vk:#04x}"] * count


def plant_stand_in(folder, name, replace=False):
    """Puts the stand-in at folder/name. The prefix's program files are hard links to the template's:
    the link goes first, so the template keeps Wine's own tool."""
    path = pathlib.Path(folder) / name
    if replace:
        assert path.exists(), path
        path.unlink()
    shutil.copy(tool("stand_in"), path)


def foreground(target):
    """The window in front as (handle, title), or None."""
    out = target.prefix.run(str(tool("foreground_window")), capture_output=True, text=True, timeout=60).stdout.strip()
    if out == "none":
        return None
    handle, _, title = out.partition(" ")
    return handle, title


def window_program(tmp_path, name):
    """A copy of the titled-window tool under another name."""
    path = tmp_path / "apps" / name
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(tool("titled_window"), path)
    return path


def start_notepad(target, started):
    before = foreground(target)
    notepad = target.prefix.popen("notepad", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(notepad)
    return wait_for(lambda: (now := foreground(target)) and now != before and "Notepad" in now[1] and now,
                    timeout=60, interval=0.3, what="a new notepad window in front")


@pytest.fixture
def clip_tool(target):
    """clip_tool(command) has the Windows test tool carry out one command; gives its answer."""
    program = Program(target.prefix, tool("clipboard_tool"))
    assert program.line() == "ready"

    def do(command):
        program.proc.stdin.write(command + "\n")
        program.proc.stdin.flush()
        return program.line()

    yield do
    program.stop()
