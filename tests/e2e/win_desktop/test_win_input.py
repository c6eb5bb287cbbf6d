"""The Windows input injector under Wine on a 1920x1080 Xvfb display.

tests/tools/input_probe.exe opens a window with an edit box, reports every keyboard and mouse
message it receives, and injects commands read from standard input through the real injector
thread and WindowsInjector. The X server is watched from outside with xdotool and xclip.

Run inside a network namespace of its own:
  unshare -n sh -c 'ip link set lo up && /usr/bin/python3 -m pytest tests/e2e/win_desktop/test_win_input.py'
"""
import queue
import subprocess
import threading
import time
from pathlib import Path

import pytest

import winebed
from conftest import wait_for
from input_cases import ABSOLUTE, RELATIVE, UNKNOWN_COMBOS
from windesk import tool

PROBE = Path(__file__).resolve().parents[3] / "build" / "windows" / "tests" / "input_probe.exe"

# Markers close a stretch of input: the events that came before a marker's own are all of that stretch.
KEY_MARKER = ("combo - f9", ["keydown 0x78", "keyup 0x78"])        # to the window with the keyboard focus
MOUSE_MARKER = ("click m", ["mbuttondown", "mbuttonup"])           # to the window under the pointer


class Probe:
    """The running probe: commands in, answers and input events out."""

    def __init__(self, desktop):
        assert PROBE.exists(), f"{PROBE} is not built (preset windows, target input_probe)"
        self.desktop = desktop
        self.process = desktop.popen(PROBE, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, encoding="utf-8", bufsize=1)
        self.answers = queue.Queue()
        self.events = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        assert self.answer(timeout=60) == "ready"

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\r\n")
            (self.events if line.startswith("event ") else self.answers).put(line)

    def answer(self, timeout=10):
        return self.answers.get(timeout=timeout)

    def do(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.answer()

    def take_events(self, count, timeout=10):
        """The next `count` input events, in arrival order."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            try:
                got.append(self.events.get(timeout=max(0.0, deadline - time.monotonic()))[len("event "):])
            except queue.Empty:
                break
        return got

    def events_before(self, marker, timeout=10):
        """Sends a marker and gives every input event that arrives before the marker's own events."""
        command, marker_events = marker
        assert self.do(command) == "ok"
        got = []
        deadline = time.monotonic() + timeout
        while got[-len(marker_events):] != marker_events:
            try:
                got.append(self.events.get(timeout=max(0.0, deadline - time.monotonic()))[len("event "):])
            except queue.Empty:
                raise AssertionError(f"the marker {command!r} never arrived; events: {got}")
        return got[:-len(marker_events)]

    def type_text(self, text):
        return self.do("text " + text.encode("utf-8").hex())

    def edit_text(self):
        answer = self.do("gettext")
        assert answer.startswith("text ")
        return bytes.fromhex(answer[len("text "):]).decode("utf-8")

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                pass
        winebed.stop_process(self.process, timeout=5)


@pytest.fixture(scope="module")
def desktop():
    """A Wine prefix on a display of its own: the pixel positions below are for this screen size."""
    screen = winebed.Xvfb("1920x1080x24")
    try:
        prefix = winebed.Prefix(screen.display)
        try:
            yield prefix
        finally:
            prefix.close()
    finally:
        screen.stop()


def x_client(desktop, *args, **kwargs):
    """Runs an X tool (xdotool, xclip) on the desktop's display."""
    return subprocess.run(args, env=desktop.env, **kwargs)


@pytest.fixture(scope="module")
def probe(desktop):
    p = Probe(desktop)
    yield p
    p.close()


def pointer(desktop):
    out = x_client(desktop, "xdotool", "getmouselocation", "--shell", capture_output=True, text=True,
                   check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def foreground_title(desktop):
    """The title of the window in front, as Windows programs see it ("" for none)."""
    out = desktop.run(str(tool("foreground_window")), capture_output=True, text=True, timeout=60).stdout.strip()
    return "" if out == "none" else out.partition(" ")[2]


def over_plain_window(probe):
    """Puts the pointer on the probe window's lower half, away from the edit box, and lets earlier input
    arrive."""
    assert probe.do("move_abs 0.2 0.4") == "ok"  # (384, 432) lies in the window's lower half
    probe.events_before(MOUSE_MARKER)


@pytest.mark.parametrize("x, y, expected", [(x, y, expected) for (x, y), expected in ABSOLUTE])
def test_absolute_move_lands_on_pixel(probe, desktop, x, y, expected):
    assert probe.do(f"move_abs {x} {y}") == "ok"
    assert pointer(desktop) == expected


def test_relative_moves_add_up_and_clamp_at_the_edges(probe, desktop):
    assert probe.do("move_abs 0.5 0.5") == "ok"
    for (dx, dy), expected in RELATIVE:
        assert probe.do(f"move_rel {dx} {dy}") == "ok"
        assert pointer(desktop) == expected, (dx, dy)


def test_text_with_accents_and_emoji_arrives_whole(probe):
    assert probe.do("focus") == "ok"
    assert probe.do("clear") == "ok"
    text = "Grüße, Zoë! Ça va? 😀 ok"
    assert probe.type_text(text) == "ok"
    wait_for(lambda: probe.edit_text() == text, timeout=5, what=f"{text!r} in the edit box")


def test_select_all_and_copy_in_notepad_reach_the_x_clipboard(probe, desktop):
    # Wine's plain edit box has no ctrl+a; notepad has, through its accelerators.
    assert probe.do("focus") == "ok"
    probe.events_before(KEY_MARKER)
    notepad = desktop.popen("notepad", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # X shows no focus change without a window manager: Windows' own foreground window tells.
        wait_for(lambda: "Notepad" in foreground_title(desktop), timeout=60, interval=0.2, what="notepad in front")
        text = "copied by ctrl+c: naïve café 😀"
        assert probe.type_text(text) == "ok"
        assert probe.do("combo ctrl a") == "ok"
        assert probe.do("combo ctrl c") == "ok"

        def copied():
            result = x_client(desktop, "xclip", "-o", "-selection", "clipboard", capture_output=True, timeout=5)
            return result.stdout.decode("utf-8", "replace")
        wait_for(lambda: copied() == text, timeout=30, interval=0.2, what=f"{text!r} on the X clipboard")
    finally:
        winebed.stop_process(notepad, timeout=5)
    assert probe.do("focus") == "ok"
    assert probe.events_before(KEY_MARKER) == [], "the input went to notepad, not the probe"


def test_combo_presses_modifiers_in_order_and_releases_in_reverse(probe):
    assert probe.do("focus") == "ok"
    probe.events_before(KEY_MARKER)
    assert probe.do("combo ctrl,shift t") == "ok"
    keys = [e for e in probe.events_before(KEY_MARKER) if e.startswith("key")]
    assert keys == ["keydown 0x11", "keydown 0x10", "keydown 0x54", "keyup 0x54", "keyup 0x10", "keyup 0x11"]
    assert probe.do("combo - f5") == "ok"
    assert probe.events_before(KEY_MARKER) == ["keydown 0x74", "keyup 0x74"]


def test_wheel_notches_arrive_vertical_first(probe):
    over_plain_window(probe)
    assert probe.do("scroll 2 -1") == "ok"
    assert probe.take_events(2) == ["wheel 120", "hwheel 240"]
    assert probe.do("scroll 0 3") == "ok"
    assert probe.take_events(1) == ["wheel -360"]
    assert probe.do("scroll -1 0") == "ok"
    assert probe.take_events(1) == ["hwheel -120"]
    assert probe.do("scroll 0 0") == "ok"
    assert probe.events_before(MOUSE_MARKER) == []


def test_buttons_press_and_release(probe):
    over_plain_window(probe)
    assert probe.do("button l down") == "ok"
    assert probe.take_events(1) == ["lbuttondown"]
    assert probe.do("button l up") == "ok"
    assert probe.take_events(1) == ["lbuttonup"]
    assert probe.do("click r") == "ok"
    assert probe.take_events(2) == ["rbuttondown", "rbuttonup"]
    assert probe.do("click m") == "ok"
    assert probe.take_events(2) == ["mbuttondown", "mbuttonup"]


@pytest.mark.parametrize("command, error", [
    ("click x", 'error unknown button: "x"'),
    ("button L down", 'error unknown button: "L"'),
] + [(f"combo {','.join(mods) or '-'} {key}", f"error {error}") for mods, key, error in UNKNOWN_COMBOS])
def test_unknown_names_fail_and_send_nothing(probe, command, error):
    over_plain_window(probe)
    assert probe.do(command) == error
    # A marker click: the first input to arrive after the failure must be the marker's.
    assert probe.do("click l") == "ok"
    assert probe.take_events(2) == ["lbuttondown", "lbuttonup"]
