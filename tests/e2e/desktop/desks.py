"""The desktop each build serves, for the behaviours that are the same on every platform: a server whose
phone is trusted, on the Windows build's Wine desktop or on a private X session for the Linux build,
with the platform's own observers behind one small interface. A module of tables imports `desk` with
the fixtures it asks for by name: `clip_tool`, `probe`, `programs` and `windows`.

`keys` are the keys the desktop received as a Windows low-level keyboard hook (tests/tools/key_hook)
or the focused X window (xdesk.EventProbe) sees them, named alike on both ("play", "vol_up", ...);
every stretch of them is closed by a marker key the phone presses after it.

`x_clipboard` is the CLIPBOARD selection of the desktop's X display as X programs (xclip) meet it: the
Windows build's through Wine, the Linux build's as the server itself serves it. `clipboard` is what the
desktop's own programs read there: a Windows test tool, or xclip on the Linux build's display.

`windows` opens windows of copies of a small window program under any name and brings them to the front
(WineWindows, XWindows), with what only one desktop has beside them; `pointer` is the X pointer's pixel.
The server starts when a test first needs it: what is on the desktop before may matter.

`wayland_desk` is the Linux build in a Wayland session (sway, with wev fullscreen as the client that
receives the input: tests/e2e/wev.py), for the tables of input every backend carries out alike."""
import queue
import time

import pytest

import winebed
from conftest import wait_for
from helpers import XClipboard, signed_in, trusted_config, xdotool
from windesk import clip_tool, foreground, programs, start_notepad, tool, window_program  # noqa: F401 (fixtures)
from xdesk import (Hand, activate, copy_of_window_tool, focus_watcher_has_looked, pointer, probe,  # noqa: F401
                   windows)
from wev import wev_session  # noqa: F401 (fixture)

# The marker's key: neither a media key nor one a table presses.
MARKER = "f9"


class HookKeys:
    """Keys as the low-level keyboard hook of the Windows desktop sees them (virtual-key codes)."""

    CODES = {"play": 0xB3, "next": 0xB0, "prev": 0xB1, "mute": 0xAD, "vol_up": 0xAF, "vol_down": 0xAE, "f9": 0x78}

    def __init__(self, hook):
        self.hook = hook

    def presses(self, key, count=1):
        return [f"keydown {self.CODES[key]:#04x}", f"keyup {self.CODES[key]:#04x}"] * count

    def until(self, marker, timeout=10):
        got = []
        deadline = time.monotonic() + timeout
        while got[-len(marker):] != marker:
            try:
                got.append(self.hook.lines.get(timeout=max(0.0, deadline - time.monotonic())))
            except queue.Empty:
                raise AssertionError(f"the marker {marker} never arrived; keys: {got}")
        return got[:-len(marker)]


class ProbeKeys:
    """Keys as the focused X window receives them (keysyms)."""

    SYMS = {"play": "XF86AudioPlay", "next": "XF86AudioNext", "prev": "XF86AudioPrev", "mute": "XF86AudioMute",
            "vol_up": "XF86AudioRaiseVolume", "vol_down": "XF86AudioLowerVolume", "f9": "F9"}

    def __init__(self, probe):
        self.probe = probe

    def presses(self, key, count=1):
        return [f"key down {self.SYMS[key]}", f"key up {self.SYMS[key]}"] * count

    def until(self, marker, timeout=10):
        return self.probe.events_until(marker, timeout)


class ToolClipboard:
    """The Windows clipboard as Windows programs read it (tests/tools/clipboard_tool)."""

    def __init__(self, clip_tool):
        self.tool = clip_tool

    def image(self):
        return bytes.fromhex(self.tool("png"))

    def snapshot(self):
        """What a change of any kind would alter: the clipboard's sequence number and its image."""
        return self.tool("seq"), self.tool("png")


class SelectionClipboard:
    """The CLIPBOARD selection as the Linux build serves it to X programs."""

    def __init__(self, x_clipboard):
        self.x = x_clipboard

    def image(self):
        return self.x.get("image/png")

    def snapshot(self):
        return self.x.get("image/png"), self.x.get("TARGETS"), self.x.get()


class WineWindows:
    """Windows in the Wine prefix: of copies of a titled-window test tool under other names, and of notepad
    (the desktop's editor). What is in front is what Windows programs see there (tests/tools/foreground_window)."""

    editor = "notepad"

    def __init__(self, request, target, tmp_path):
        self.programs, self.target, self.apps = request.getfixturevalue("programs"), target, tmp_path / "apps"
        self.notepads, self.started = [], []

    def open(self, name, *args):
        """A window of a copy of the tool named `name` (a path under the test's apps folder; ".exe" is added
        to a name without it)."""
        file = name if name.lower().endswith(".exe") else name + ".exe"
        path = self.apps / file
        # A running program's file is never written over: its second window runs the same copy.
        self.started.append(self.programs(path if path.exists() else window_program(self.apps.parent, file), *args))

    def bring_forward(self, name, title):
        self.open(name, title)
        wait_for(lambda: (foreground(self.target) or ("", ""))[1] == title, interval=0.3, what=f"{title!r} in front")

    def in_front_at_start(self):
        """Waits for what is in front before the server starts; gives its application's name. Wine's desktop
        shell comes to the front of a fresh prefix as soon as any program starts there."""
        wait_for(lambda: foreground(self.target), interval=0.3, what="the desktop shell in front")
        return "explorer"

    def bring_editor_forward(self):
        start_notepad(self.target, self.notepads)

    def bring_own_forward(self):
        """What only this desktop has that comes to the front without being announced: nothing."""
        return False

    def close_all(self):
        """Ends every window's program; waits until nothing is in front."""
        for notepad in self.notepads:
            winebed.stop_process(notepad, timeout=5)
        for program in self.started:
            program.stop()
        wait_for(lambda: foreground(self.target) is None, interval=0.3, what="no window in front")

    def bundle(self, name):
        # Windows paths are compared without regard to case: the server gives them in lower case.
        return self.target.arg_path(self.apps / (name + ".exe")).lower()

    def open_own(self):
        """What only this desktop has: a real program, notepad, with two windows. Gives (name, bundle)
        of each application it adds to the listing."""
        start_notepad(self.target, self.notepads)
        start_notepad(self.target, self.notepads)
        return [("notepad", "c:\\windows\\system32\\notepad.exe")]

    def first_look_done(self, server):
        # Under Wine the watcher's pauses cannot be told from the outside; the prefix's first programs
        # take far longer to start than the watcher to look.
        return True

    def close(self):
        for notepad in self.notepads:
            winebed.stop_process(notepad, timeout=5)


class XWindows:
    """Windows of copies of a small X program under other names, on the Linux build's display with its
    window manager; one named "editor" is the desktop's editor."""

    editor = "editor"

    def __init__(self, request, display, tmp_path):
        self.windows, self.display, self.apps = request.getfixturevalue("windows"), display, tmp_path / "apps"
        self.started, self.editors = [], 0

    def open(self, name, *args):
        if not (self.apps / name).exists():
            copy_of_window_tool(self.apps.parent, name)
        program, window = self.windows(self.apps / name, *args)
        self.started.append(program)
        return window

    def bring_forward(self, name, *args):
        """Opens the window and brings it to the front as a user's click would."""
        activate(self.display, self.open(name, *args))

    def in_front_at_start(self):
        self.bring_forward("panel", "Panel")
        return "panel"

    def bring_editor_forward(self):
        self.editors += 1
        self.bring_forward("editor", f"Editor {self.editors}")

    def bring_own_forward(self):
        """A window that does not say which process it belongs to is no application: it comes to the front
        unannounced."""
        self.bring_forward("nameless", "--no-pid", "Who am I")
        return True

    def close_all(self):
        for program in self.started:
            program.stop()
        # Openbox may leave the closed window's id as the active one: it names no window any more.
        wait_for(lambda: xdotool(self.display, "getactivewindow", "getwindowname").returncode != 0, timeout=10,
                 what="no window in front")

    def bundle(self, name):
        # Linux paths are case sensitive: the bundle keeps the file's own case.
        return str(self.apps / name)

    def open_own(self):
        """What only this desktop has: a window that does not say which process it belongs to (no
        application). Gives the applications it adds to the listing: none."""
        self.open("nameless", "--no-pid", "Who")
        return []

    def first_look_done(self, server):
        return focus_watcher_has_looked(server.running.proc.pid)

    def close(self):
        pass


class Desk:
    """A serving build and what its desktop received."""

    def __init__(self, kind, serve, display, request, windows):
        self.kind, self._serve, self._server = kind, serve, None
        self.display, self.x_clipboard, self.windows = display, XClipboard(display), windows
        # Windows programs see X's line breaks as CR LF; X programs and the Linux build keep LF.
        self.line_break = "\r\n" if kind == "windows" else "\n"
        # Wine hands the Windows clipboard to X programs a moment after it changes.
        self.x_clipboard_lag = 10 if kind == "windows" else 0
        self.pointer_lag = 5 if kind == "windows" else 0
        self._request = request
        self._clipboard = self._keys = None

    @property
    def server(self):
        """The server (started when a test first needs it: what is on the desktop before may matter)."""
        if self._server is None:
            self._server = self._serve()
        return self._server

    @property
    def port(self):
        return self.server.port

    def start(self):
        """Starts the server now."""
        return self.server

    def watch_keys(self):
        """Starts the key observer (before the phone signs in: the X window it opens takes the focus)."""
        return self.keys

    @property
    def keys(self):
        """The keys the desktop received (the observer starts when a test first asks)."""
        if self._keys is None:
            self._keys = (HookKeys(self._request.getfixturevalue("programs")(tool("key_hook")))
                          if self.kind == "windows" else ProbeKeys(self._request.getfixturevalue("probe")))
        return self._keys

    @property
    def clipboard(self):
        """The clipboard as the desktop's own programs read it (started when a test first asks)."""
        if self._clipboard is None:
            self._clipboard = (ToolClipboard(self._request.getfixturevalue("clip_tool")) if self.kind == "windows"
                               else SelectionClipboard(self.x_clipboard))
        return self._clipboard

    def x_programs_read(self, text):
        """Asserts that X programs read the text from the clipboard (within the platform's lag)."""
        deadline = time.monotonic() + self.x_clipboard_lag
        while (now := self.x_clipboard.text()) != text:
            assert time.monotonic() < deadline, f"X programs read {now!r} from the clipboard, not {text!r}"
            time.sleep(0.1)

    def pointer(self):
        """The pointer's pixel as (x, y)."""
        return pointer(self.display)

    def pointer_reaches(self, expected, why):
        """Asserts that the pointer is at the pixel (within the platform's lag: Wine moves the X pointer a
        moment after the injector's call returns)."""
        deadline = time.monotonic() + self.pointer_lag
        while (now := self.pointer()) != expected:
            assert time.monotonic() < deadline, f"{why}: the pointer is at {now}, not {expected}"
            time.sleep(0.05)

    def presses(self, *keys):
        """The events of (key, count) presses in turn, as this desktop's observer reports them."""
        return [event for key, count in keys for event in self.keys.presses(key, count)]

    async def keys_before_marker(self, hand):
        """Has the phone press the marker; gives the keys the desktop received before it."""
        await hand.do({"t": "key_combo", "mods": [], "key": MARKER})
        return self.keys.until(self.keys.presses(MARKER))

    async def signed_in(self):
        return await Hand.signed_in(self.port)


class WaylandDesk:
    """The Linux build serving a Wayland session: the pointer's pixel is where wev, fullscreen, last saw it."""

    kind = "wayland"

    def __init__(self, serve, wev):
        self._serve, self._server, self.wev = serve, None, wev

    @property
    def server(self):
        if self._server is None:
            self._server = self._serve()
        return self._server

    @property
    def port(self):
        return self.server.port

    def pointer(self):
        return self.wev.pointer()

    def pointer_reaches(self, expected, why):
        """Asserts that wev sees the pointer at the pixel (it prints the event a moment after the compositor
        has handled the move the phone was answered for)."""
        deadline = time.monotonic() + 5
        while (now := self.pointer()) != expected:
            assert time.monotonic() < deadline, f"{why}: the pointer is at {now}, not {expected}"
            time.sleep(0.02)

    async def signed_in(self):
        # The welcome's volume depends on the desktop's powers, not on input's.
        phone, _ = await signed_in(self.port)
        return Hand(phone)


@pytest.fixture
def wayland_desk(target, server, request, tmp_path):
    """The Linux build in a private sway session, served for a trusted phone (not a dry run)."""
    if target.kind != "native":
        pytest.skip("Wayland sessions are the Linux build's")
    session, wev = request.getfixturevalue("wev_session")
    config = trusted_config(tmp_path / "c.json")
    return WaylandDesk(lambda: server(config=config, dry_run=False, env={"WAYLAND_DISPLAY": str(session.socket)}), wev)


@pytest.fixture
def desk(target, server, request, tmp_path):
    """The target's desktop, to be served for a trusted phone (not a dry run), with its observers."""
    config = trusted_config(tmp_path / "c.json")
    if target.kind == "windows":
        served = Desk(target.kind, lambda: server(config=config, dry_run=False), target.prefix.display, request,
                      WineWindows(request, target, tmp_path))
    else:
        x_session = request.getfixturevalue("x_session")
        served = Desk(target.kind, lambda: server(config=config, dry_run=False, env={"DISPLAY": x_session}),
                      x_session, request, XWindows(request, x_session, tmp_path))
    yield served
    served.windows.close()
    served.x_clipboard.close()
