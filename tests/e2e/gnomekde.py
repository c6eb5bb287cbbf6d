"""Private GNOME and KDE Plasma Wayland sessions for the Linux build's input tests, beside waydesk.Sway:
Mutter (`mutter --headless --wayland`, one 1920x1080 virtual monitor) and KWin (`kwin_wayland --virtual`,
1920x1080), each with a session bus of its own (dbus-daemon), run as root: both accept it, and KWin must
read the server's executable (/proc/PID/exe) to admit it to its fake input, which an unprivileged
compositor could not for a server started by root.

`client_env()` is what a client of the session (the server, wev) needs: WAYLAND_DISPLAY as the socket's
absolute path, the session bus, XDG_CURRENT_DESKTOP as the desktop sets it, and no DISPLAY.
`Wev` is wev in the session: what its window receives, one event a line, in order."""
import os
import pathlib
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time

import pytest

import winebed


class Session:
    """The parts every compositor here shares: a runtime folder, a session bus, the compositor's log."""

    desktop = ""

    def __init__(self, name):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-"))
        self.runtime = self.root / "run"
        self.runtime.mkdir(mode=0o700)
        self.home = self.root / "home"
        self.home.mkdir()
        self.log = self.root / f"{name}.log"
        self.bus_proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus_proc.stdout.readline().strip()
        assert self.bus_address, "dbus-daemon gave no address"
        self.proc = None
        self.socket = None

    def base_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
                "XDG_RUNTIME_DIR": str(self.runtime), "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                "XDG_DATA_HOME": str(self.home / ".local" / "share"), "XDG_CONFIG_HOME": str(self.home / ".config"),
                "XDG_CURRENT_DESKTOP": self.desktop, "XDG_SESSION_TYPE": "wayland"}

    def launch(self, args, env):
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def wait_for_socket(self, name, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"the compositor ended at start ({self.proc.returncode}): {self.log_text()[-3000:]}")
            if (self.runtime / name).exists():
                self.socket = self.runtime / name
                return
            time.sleep(0.05)
        raise RuntimeError(f"the compositor did not open its socket: {self.log_text()[-3000:]}")

    def wait_for_file(self, name, timeout=30):
        deadline = time.monotonic() + timeout
        while not (self.runtime / name).exists():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{name} did not appear in the session's runtime folder")
            time.sleep(0.05)

    def wait_for_name(self, name, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            names = subprocess.run(["busctl", "--address", self.bus_address, "list", "--no-legend"],
                                   capture_output=True, text=True).stdout
            if any(line.split()[:1] == [name] for line in names.splitlines()):
                return
            time.sleep(0.1)
        raise RuntimeError(f"{name} did not come on the bus: {self.log_text()[-3000:]}")

    @property
    def env(self):
        """What the server of a test needs of the session (beside its own environment)."""
        return {"WAYLAND_DISPLAY": str(self.socket), "XDG_RUNTIME_DIR": str(self.runtime),
                "DBUS_SESSION_BUS_ADDRESS": self.bus_address, "XDG_CURRENT_DESKTOP": self.desktop,
                "XDG_SESSION_TYPE": "wayland"}

    def client_env(self, **extra):
        env = dict(os.environ, WAYLAND_DISPLAY=str(self.socket), XDG_RUNTIME_DIR=str(self.runtime),
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address, XDG_CURRENT_DESKTOP=self.desktop,
                   XDG_SESSION_TYPE="wayland", **extra)
        env.pop("DISPLAY", None)
        return env

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    def stop(self):
        winebed.stop_process(self.proc)
        winebed.stop_process(getattr(self, "pipewire", None))
        winebed.stop_process(self.bus_proc)
        shutil.rmtree(self.root, ignore_errors=True)


class Mutter(Session):
    desktop = "GNOME"

    def __init__(self, pipewire=True):
        """With `pipewire`, a PipeWire daemon of the session's own, as a GNOME session has: Mutter's screen-cast
        streams need it."""
        super().__init__("mutter")
        self.pipewire = None
        if pipewire:
            self.pipewire = subprocess.Popen(["pipewire"], env=self.base_env(), stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.wait_for_file("pipewire-0")
        self.launch(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1920x1080",
                     "--wayland-display", "wayland-mutter"], self.base_env())
        self.wait_for_socket("wayland-mutter")
        self.wait_for_name("org.gnome.Mutter.RemoteDesktop")


class KWin(Session):
    desktop = "KDE"

    def __init__(self, admitted=()):
        """`admitted`: executables whose application entry asks for KWin's fake input."""
        super().__init__("kwin")
        applications = self.home / ".local" / "share" / "applications"
        applications.mkdir(parents=True)
        for i, exe in enumerate(admitted):
            # As the installer's launcher entry says it (install/desktop_entry.cpp).
            (applications / f"admitted-{i}.desktop").write_text(
                "[Desktop Entry]\nType=Application\nName=Admitted\n"
                f"Exec=\"{pathlib.Path(exe).resolve()}\"\nTerminal=false\n"
                "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
        # Debian's kwin_wayland carries a file capability (cap_sys_resource) this namespace cannot grant, and
        # the kernel refuses to start it: a copy without it runs the same program.
        self.exe = self.root / "kwin_wayland"
        shutil.copy(shutil.which("kwin_wayland"), self.exe)
        env = dict(self.base_env(), QT_QPA_PLATFORM="offscreen", KWIN_COMPOSE="Q")
        self.launch([str(self.exe), "--virtual", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                     "--socket", "wayland-kwin", "--width", "1920", "--height", "1080"], env)
        self.wait_for_socket("wayland-kwin")
        self.wait_for_name("org.kde.KWin")


# One line of wev: the object, the event, its text.
WEV_LINE = re.compile(r"^\[\s*(\d+):\s*(\w+)\] (\w+): ?(.*)$")


class Wev:
    """wev's window in the session. wev binds a new wl_pointer or wl_keyboard each time the seat's
    capabilities change without letting the old one go, so one event can arrive on two objects: only the
    newest object of each interface is listened to."""

    def __init__(self, session):
        self.events = queue.Queue()
        self.proc = subprocess.Popen(["stdbuf", "-oL", "wev"], env=session.client_env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.newest = {}
        self.lines = []  # everything wev said, for a failing test's report
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.ready.wait(20), "wev's window was never configured"

    def _read(self):
        last = None
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self.lines.append(line)
            match = WEV_LINE.match(line)
            if match:
                number, interface, event, text = match.groups()
                number = int(number)
                if number < self.newest.get(interface, 0):
                    last = None
                    continue
                self.newest[interface] = number
                if interface == "xdg_surface" and event == "configure":
                    self.ready.set()
                last = (interface, event, text)
                if event in ("motion", "button", "axis", "axis_discrete", "enter") and interface == "wl_pointer":
                    self._put(("pointer", event, text))
                elif event == "key" and interface == "wl_keyboard":
                    pass  # wait for the sym line below it
                continue
            sym = re.match(r"^\s+sym: (\S+)\s+\(\d+\), utf8: '(.*)'$", line)
            if sym and last and last[1] == "key":
                state = "down" if "state: 1" in last[2] else "up"
                self._put(("key", last[2], f"{state} {sym.group(1)}", sym.group(2)))

    def _put(self, event):
        self.events.put(event)

    def next(self, kinds, timeout=10):
        """The next event of one of the kinds ("pointer", "key"), or None when none comes in `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                event = self.events.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if event[0] in kinds:
                return event

    def drain(self, settle=0.3):
        """Everything that arrives until nothing has for `settle` seconds."""
        got = []
        while (event := self.next(("pointer", "key"), timeout=settle)) is not None:
            got.append(event)
        return got

    def stop(self):
        winebed.stop_process(self.proc)


def surface_point(event):
    """The surface coordinates of a pointer enter or motion event."""
    x, y = re.search(r"x, y: (-?[\d.]+), (-?[\d.]+)", event[2]).groups()
    return round(float(x)), round(float(y))


@pytest.fixture
def mutter():
    session = Mutter()
    yield session
    session.stop()
