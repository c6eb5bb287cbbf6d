"""A Wayland client that records the input it receives, for the Linux build's Wayland tests: Debian's `wev`,
fullscreen in a private sway session (waydesk.Sway), so its surface coordinates are the desktop's pixels.

wev prints every event of its seat; `Wev` turns those of its keyboard and its pointer into short lines, as
xdesk.EventProbe does for an X window:

    "key down Shift_L", "key up T"          a key with the keysym wev's keymap gives it at that moment
    "modifiers Shift Control"               the modifiers the compositor says are down ("modifiers" alone: none)
    "button down left", "button up right"   a pointer button
    "wheel vertical -1 -15"                 a wheel's turn: the axis, the notches and their distance
    "keymap"                                a new keymap arrived

The characters typed are the `utf8` of the key presses, as wev's keymap (the one the compositor last sent)
makes them. The pointer's pixel is where wev last saw it (entering or moving over its surface)."""
import io
import queue
import re
import subprocess
import threading
import time

import pytest

import winebed
from conftest import wait_for
from waydesk import Sway

EVENT = re.compile(r"^\[(\d+):\s*(\w+)\] (\w+): ?(.*)$")
POSITION = re.compile(r"x, y: (-?[\d.]+), (-?[\d.]+)")
KEY_SYM = re.compile(r"^sym: (\S+)\s+\((\d+)\), utf8: '(.*)'$")


class Wev:
    """wev on the session, fullscreen; its events are collected in the background."""

    def __init__(self, session):
        self.session = session
        # wev writes through stdio: line by line, or its events would wait in its buffer.
        self.process = subprocess.Popen(["stdbuf", "-oL", "wev"], env=session.client_env(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # Lines end at "\n" only: the character Return types is a "\r" inside its line.
        self.stdout = io.TextIOWrapper(self.process.stdout, encoding="utf-8", errors="replace", newline="\n")
        self.events, self.lines, self.typed = queue.Queue(), [], []
        self._pointer, self._position, self._notches = None, None, {}
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: self._seen("xdg_toplevel", "configure: width: 1920; height: 1080"), timeout=30,
                 what="wev's window on the whole output")

    def _seen(self, interface, text):
        with self._lock:
            return any(interface in line and text in line for line in self.lines)

    def _read(self):
        complete = None  # what the next, indented line of an event completes
        for line in self.stdout:
            line = line.rstrip("\n")
            with self._lock:
                self.lines.append(line)
            if complete and line.startswith(" "):
                complete(line.strip())
            elif event := EVENT.match(line):
                complete = self._event(int(event.group(1)), event.group(2), event.group(3), event.group(4))
                continue
            complete = None

    def _key(self, state):
        def with_symbol(line):
            sym = KEY_SYM.match(line)
            self.events.put(f"key {state} {sym.group(1)}")
            if state == "down":
                with self._lock:
                    self.typed.append(sym.group(3))
        return with_symbol

    def _modifiers(self, line):
        # "depressed: 00000005: Shift Control"
        names = line.split(":", 2)[2].split() if line.count(":") == 2 else []
        self.events.put(" ".join(["modifiers", *names]))

    def _event(self, object_id, interface, name, rest):
        """Records one event; gives the handler of its next line, if that line completes it."""
        if interface == "wl_keyboard":
            if name == "key":
                return self._key("down" if "(pressed)" in rest else "up")
            if name == "modifiers":
                return self._modifiers
            if name == "keymap":
                self.events.put("keymap")
        elif interface == "wl_pointer":
            # wev binds a second pointer when the seat's capabilities grow: events come twice.
            self._pointer = object_id if self._pointer is None else self._pointer
            if object_id == self._pointer:
                self._pointer_event(name, rest)
        return None

    def _pointer_event(self, name, rest):
        if name in ("enter", "motion"):
            x, y = POSITION.search(rest).groups()
            with self._lock:
                self._position = (float(x), float(y))
        elif name == "button":
            button, state = re.search(r"\((\w+)\), state: \d+ \((\w+)\)", rest).groups()
            self.events.put(f"button {'down' if state == 'pressed' else 'up'} {button}")
        elif name == "axis_stop" and "discrete" in rest:
            # wev prints axis_discrete under the name of axis_stop; the axis event follows it.
            axis, notches = re.search(r"axis: \d+ \((\w+)\), discrete: (-?\d+)", rest).groups()
            self._notches[axis] = int(notches)
        elif name == "axis":
            axis, value = re.search(r"axis: \d+ \((\w+)\), value: (-?[\d.]+)", rest).groups()
            self.events.put(f"wheel {axis} {self._notches.pop(axis, 0)} {float(value):g}")

    def wait_for_keyboard(self, timeout=30):
        """Waits until wev has a keyboard with the focus: keys sent before it has one never reach it."""
        wait_for(lambda: self._seen("wl_keyboard", "enter:"), timeout=timeout, what="wev's keyboard focused")

    def pointer(self):
        """The pointer's pixel as (x, y), or None before it has been over wev's surface."""
        with self._lock:
            return None if self._position is None else tuple(round(c) for c in self._position)

    def events_until(self, marker, timeout=10, keymaps=False):
        """Every event before the marker's own; "keymap" among them only when asked for."""
        got = []
        deadline = time.monotonic() + timeout
        while got[-len(marker):] != marker:
            try:
                event = self.events.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"the marker {marker} never arrived; events: {got}")
            if keymaps or event != "keymap":
                got.append(event)
        return got[:-len(marker)]

    def take_typed(self):
        """The characters typed since the last call."""
        with self._lock:
            typed, self.typed = "".join(self.typed), []
        return typed

    def stop(self):
        winebed.stop_process(self.process)


@pytest.fixture
def wev_session():
    """A private sway session with wev fullscreen on its output: gives (session, wev)."""
    session = Sway('for_window [app_id="wev"] fullscreen enable\n')
    wev = None
    try:
        wev = Wev(session)
        yield session, wev
    finally:
        if wev:
            wev.stop()
        session.stop()
