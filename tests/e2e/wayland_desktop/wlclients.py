"""Wayland programs on a private sway session (waydesk.Sway) for the Wayland desktop's tests: the clipboard
as wl-copy and wl-paste meet it, a clipboard program that offers what wl-copy cannot (a password manager's
mark, content that never comes or never ends: tests/tools/wl_clipboard_owner), and windows of a small
xdg-shell program under any app id and title (tests/tools/wl_window). A compositor that offers none of the
wlroots protocols is gnomekde.Mutter."""
import subprocess

import pytest

import winebed
from helpers import trusted_config
from xdesk import LineProgram, tool


class WlClipboard:
    """The compositor's clipboard as wl-copy and wl-paste take and read it."""

    def __init__(self, sway):
        self.env = sway.client_env()
        self.owners = []

    def get(self, kind=None):
        args = ["wl-paste", "--no-newline"] + (["--type", kind] if kind else [])
        return subprocess.run(args, env=self.env, capture_output=True, timeout=10).stdout

    def types(self):
        out = subprocess.run(["wl-paste", "--list-types"], env=self.env, capture_output=True, text=True,
                             timeout=10).stdout
        return out.split()

    def put(self, data, kind=None):
        """Has wl-copy take the clipboard with the bytes, as a user's copy would; returns once it has."""
        args = ["wl-copy"] + (["--type", kind] if kind else [])
        # wl-copy stays behind to serve the content; it ends when another program takes the clipboard.
        owner = subprocess.Popen(args, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.owners.append(owner)
        owner.stdin.write(data)
        owner.stdin.close()

    def close(self):
        for owner in self.owners:
            winebed.stop_process(owner, timeout=5)


@pytest.fixture
def wl_clipboard(sway):
    clipboard = WlClipboard(sway)
    yield clipboard
    clipboard.close()


@pytest.fixture
def owner(sway):
    """owner(command) has the test's Wayland clipboard program carry out one command; gives its answer."""
    program = LineProgram([tool("wl_clipboard_owner")], sway.client_env())
    assert program.line() == "ready"
    yield program.tell
    program.stop()


@pytest.fixture
def wl_windows(sway):
    """wl_windows(app_id, title) opens a window of the test's xdg-shell program; returns once it shows.
    Either may be None (the window then tells none)."""
    opened = []

    def _open(app_id, title):
        args = [tool("wl_window")]
        if app_id is not None:
            args += ["--app-id", app_id]
        if title is not None:
            args += ["--title", title]
        program = LineProgram(args, sway.client_env())
        assert program.line() == "ready"
        opened.append(program)
        return program

    yield _open
    for program in opened:
        program.stop()


def serve_on(server, session, tmp_path, **env):
    """A server of the Wayland session (waydesk.Sway, gnomekde.Mutter) whose phone is trusted; no X display unless `env` gives
    one."""
    return server(config=trusted_config(tmp_path / "c.json"), dry_run=False,
                  env={**session.env, "DISPLAY": "", **env})
