"""The desktop each build serves, for the behaviours that are the same on every platform: a server whose
phone is trusted, on the Windows build's Wine desktop or on a private X session for the Linux build,
with the platform's own observers behind one small interface. A module of tables imports `desk` with
the fixtures it asks for by name: `probe` and `programs`.

`keys` are the keys the desktop received as a Windows low-level keyboard hook (tests/tools/key_hook)
or the focused X window (xdesk.EventProbe) sees them, named alike on both ("play", "vol_up", ...);
every stretch of them is closed by a marker key the phone presses after it."""
import queue
import time

import pytest

from helpers import trusted_config
from test_win_desktop import programs, tool  # noqa: F401 (fixture)
from xdesk import Hand, probe  # noqa: F401 (fixture)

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


class Desk:
    """A serving build and what its desktop received."""

    def __init__(self, kind, server, keys):
        self.kind, self.server, self.port, self.keys = kind, server, server.port, keys

    def presses(self, *keys):
        """The events of (key, count) presses in turn, as this desktop's observer reports them."""
        return [event for key, count in keys for event in self.keys.presses(key, count)]

    async def keys_before_marker(self, hand):
        """Has the phone press the marker; gives the keys the desktop received before it."""
        await hand.do({"t": "key_combo", "mods": [], "key": MARKER})
        return self.keys.until(self.keys.presses(MARKER))

    async def signed_in(self):
        return await Hand.signed_in(self.port)


@pytest.fixture
def desk(target, server, request, tmp_path):
    """The target's desktop served for a trusted phone (not a dry run), with its key observer."""
    config = trusted_config(tmp_path / "c.json")
    if target.kind == "windows":
        keys = HookKeys(request.getfixturevalue("programs")(tool("key_hook")))
        return Desk(target.kind, server(config=config, dry_run=False), keys)
    x_session = request.getfixturevalue("x_session")
    served = server(config=config, dry_run=False, env={"DISPLAY": x_session})
    return Desk(target.kind, served, ProbeKeys(request.getfixturevalue("probe")))
