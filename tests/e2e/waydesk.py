"""A private Wayland session for the Linux build's Wayland tests: sway with its headless backend (one
1920x1080 output, the wlroots protocols), started as an unprivileged user because sway refuses root.

`Sway.env` is what a Wayland client (the server, wev, wl-copy) needs to reach it: WAYLAND_DISPLAY as the
socket's absolute path and no DISPLAY, so nothing falls back to X11 by accident. `Sway.msg(...)` runs
swaymsg against the session's IPC socket and gives its parsed JSON."""
import json
import os
import pathlib
import pwd
import shutil
import subprocess
import tempfile
import time

import pytest

import winebed

# The user the compositor runs as: sway ends at once when started as root.
COMPOSITOR_USER = "nobody"

CONFIG = """\
output HEADLESS-1 resolution 1920x1080 position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
mouse_warping none
for_window [app_id=".*"] border none
"""


class Sway:
    def __init__(self, extra_config=""):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="sway-"))
        self.root.chmod(0o755)
        user = pwd.getpwnam(COMPOSITOR_USER)
        # The compositor's runtime folder: its own, mode 0700, as XDG_RUNTIME_DIR must be.
        self.runtime = self.root / "run"
        self.runtime.mkdir(mode=0o700)
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        config = self.root / "config"
        config.write_text(CONFIG + extra_config)
        config.chmod(0o644)
        self.log = self.root / "sway.log"
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.root),
               "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": "1"}
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
                 "sway", "-c", str(config)],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.socket, self.ipc = self._wait_for_sockets()
        self.env = {"WAYLAND_DISPLAY": str(self.socket), "XDG_RUNTIME_DIR": str(self.runtime), "DISPLAY": "",
                    "SWAYSOCK": str(self.ipc)}
        self._wait_for_output()

    def _wait_for_sockets(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"sway ended at start ({self.proc.returncode}): {self.log_text()[-2000:]}")
            sockets = [p for p in self.runtime.glob("wayland-*") if not p.name.endswith(".lock")]
            ipc = list(self.runtime.glob("sway-ipc.*.sock"))
            if sockets and ipc:
                return sockets[0], ipc[0]
            time.sleep(0.05)
        raise RuntimeError(f"sway did not open its sockets: {self.log_text()[-2000:]}")

    def _wait_for_output(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                outputs = self.msg("-t", "get_outputs")
            except (subprocess.CalledProcessError, json.JSONDecodeError):
                outputs = []
            if any(o.get("active") and o["rect"]["width"] == 1920 for o in outputs):
                return
            time.sleep(0.1)
        raise RuntimeError(f"sway's output did not come up: {self.log_text()[-2000:]}")

    def client_env(self, **extra):
        """The environment of a Wayland client of this session (the caller's, without X11)."""
        env = dict(os.environ, **self.env, **extra)
        env.pop("DISPLAY", None)
        return env

    def msg(self, *args):
        out = subprocess.run(["swaymsg", "-s", str(self.ipc), "-r", *args], check=True, capture_output=True,
                             text=True, timeout=20).stdout
        return json.loads(out) if out.strip() else None

    def command(self, text):
        """Runs a sway command; fails the test when sway refuses it."""
        results = self.msg(text)
        assert all(r.get("success") for r in results), f"sway refused {text!r}: {results}"

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    def stop(self):
        winebed.stop_process(self.proc)
        shutil.rmtree(self.root, ignore_errors=True)


@pytest.fixture
def sway():
    """A private sway session for one test."""
    session = Sway()
    yield session
    session.stop()
