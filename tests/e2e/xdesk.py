"""The Linux build's desktop tests' outside actors: the X desktop as the user's programs see it (a window
that records the key and button events it receives, tests/tools/x_event_probe; the pointer's pixel; the
text entry of a real program, zenity, that gives back what was typed into it; copies of a small X program
under any name, brought to the front as a user's click would) and a trusted phone that has every command
acknowledged in turn."""
import os
import queue
import shutil
import subprocess
import threading
import time

import pytest

import winebed
from conftest import NATIVE_BUILD, NativeTarget, wait_for
from helpers import TOKEN, gtk_has_taken_focus, trusted_config, xdotool
from phone import Phone, motion

TOOLS = NATIVE_BUILD / "tests"
PROBE = TOOLS / "x_event_probe"
# Markers close a stretch of input: the events that arrive before a marker's own are all of that stretch.
KEY_MARKER = ({"t": "key_combo", "mods": [], "key": "f9"}, ["key down F9", "key up F9"])
MOUSE_MARKER = ({"t": "click", "btn": "m"}, ["button down 2", "button up 2"])


def tool(name):
    path = TOOLS / name
    assert path.exists(), f"{path} is not built (preset native)"
    return path


def quit_program(process, timeout=10):
    """Asks a test program on standard input to quit, and ends it if it does not."""
    if process.poll() is None:
        try:
            process.stdin.write("quit\n")
            process.stdin.flush()
            process.wait(timeout=timeout)
        except (BrokenPipeError, OSError, subprocess.TimeoutExpired):
            pass
    winebed.stop_process(process, timeout=5)


# Fixtures of the modules that drive the native server on a private X session (imported there).
@pytest.fixture
def target(tmp_path):
    return NativeTarget(tmp_path)


@pytest.fixture
def desk(x_session, server, tmp_path):
    """A server on the X session whose phone is trusted; gives its port."""
    return server(config=trusted_config(tmp_path / "c.json"), dry_run=False, env={"DISPLAY": x_session}).port


@pytest.fixture
def probe(x_session):
    p = EventProbe(x_session)
    yield p
    p.close()


def x_env(display):
    # GTK programs look for an accessibility bus unless told there is none.
    return dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1")


def pointer(display):
    """The pointer's pixel as (x, y)."""
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=x_env(display), capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def focus_watcher_has_looked(pid):
    """Whether a serving Linux build has had its first look at the window in front. The focus watcher is
    the main thread's last job: once the server listens, that thread sleeps only between its looks (read
    from /proc: the thread's wait channel)."""
    with open(f"/proc/{pid}/wchan") as wchan:
        return wchan.read() == "hrtimer_nanosleep"


def focused_window_name(display):
    result = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], env=x_env(display), capture_output=True,
                            text=True)
    return result.stdout.strip()


class EventProbe:
    """The probe window: it takes the keyboard focus when it opens; its events and answers are collected."""

    def __init__(self, display):
        assert PROBE.exists(), f"{PROBE} is not built (target x_event_probe)"
        self.process = subprocess.Popen([str(PROBE)], env=x_env(display), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.answers, self.events = queue.Queue(), queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.answer(timeout=30).split()
        assert ready[0] == "ready", ready
        x, y, width, height = map(int, ready[1:])
        self.center = (x + width // 2, y + height // 2)
        wait_for(lambda: focused_window_name(display) == "x_event_probe", what="the probe window focused")

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            (self.events if line.startswith(("key ", "button ")) else self.answers).put(line)

    def answer(self, timeout=10):
        return self.answers.get(timeout=timeout)

    def do(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.answer()

    def keymap(self):
        """A digest of the display's whole keyboard mapping."""
        answer = self.do("keymap")
        assert answer.startswith("keymap "), answer
        return answer.split()[1]

    def events_until(self, marker, timeout=10):
        """Every event before the marker's own (a list of events the test has caused after the others)."""
        got = []
        deadline = time.monotonic() + timeout
        while got[-len(marker):] != marker:
            try:
                got.append(self.events.get(timeout=max(0.0, deadline - time.monotonic())))
            except queue.Empty:
                raise AssertionError(f"the marker {marker} never arrived; events: {got}")
        return got[:-len(marker)]

    def close(self):
        quit_program(self.process)


class TextEntry:
    """zenity's text entry dialog, focused and ready for typing; Return ends it with the text it holds."""

    TITLE = "Corvane typing test"

    def __init__(self, display):
        self.process = subprocess.Popen(["zenity", "--entry", "--title", self.TITLE], env=x_env(display),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        # The window manager gives the focus before GTK has taken it in; keys before that are lost.
        wait_for(lambda: (found := xdotool(display, "search", "--name", f"^{self.TITLE}$").stdout.split())
                 and gtk_has_taken_focus(display, found[0]), what="the zenity entry focused")

    def text(self, timeout=30):
        """What the entry held when it was closed with Return."""
        out, err = self.process.communicate(timeout=timeout)
        assert self.process.returncode == 0, f"zenity ended with {self.process.returncode}: {err}"
        return out.removesuffix("\n")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


class Hand:
    """The trusted phone: every command carries an id and is answered in turn."""

    def __init__(self, phone):
        self.phone = phone
        self.next_id = 0

    @classmethod
    async def signed_in(cls, port):
        phone = await Phone.connect(port)
        await phone.hello(token=TOKEN)
        welcome = await phone.expect("welcome")
        assert welcome["volume"] == 50, welcome
        return cls(phone)

    async def answer(self, msg):
        self.next_id += 1
        await self.phone.send({**msg, "id": self.next_id})
        answer = await self.phone.recv()
        assert answer.get("id") == self.next_id, (msg, answer)
        return answer

    async def do(self, msg):
        assert await self.answer(msg) == {"t": "ack", "id": self.next_id}, msg

    async def frame(self, *records):
        """Sends a motion frame, then waits for a command queued behind it: motion is never acknowledged."""
        await self.phone.send(motion(*records))
        await self.do({"t": "key_text", "text": ""})

    async def events_before(self, probe, marker):
        """Sends the marker; gives the probe's events before the marker's own."""
        await self.do(marker[0])
        return probe.events_until(marker[1])


class LineProgram:
    """A test program that prints lines and reads commands on its standard input."""

    def __init__(self, args, env, stop_timeout=10):
        self.lines = queue.Queue()
        self.stop_timeout = stop_timeout
        self.proc = subprocess.Popen([str(a) for a in args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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
        quit_program(self.proc, timeout=self.stop_timeout)


class XProgram(LineProgram):
    """A native X program (or a copy of one) on the test's display; its standard output is collected."""

    def __init__(self, display, exe, args=()):
        super().__init__([exe, *args], dict(os.environ, DISPLAY=display), stop_timeout=5)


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
