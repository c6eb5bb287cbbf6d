"""The Linux build's input in a Wayland session whose compositor offers the wlroots virtual pointer and the
virtual keyboard: a phone drives the real server in a private sway session, and the input is watched from
outside by the client that receives it, wev, fullscreen (wev.Wev), and by the text entry of a real program
under XWayland, zenity, that gives back what was typed into it; the pointer's pixels on every backend are in
tests/e2e/desktop/test_pointer.py."""
import asyncio
import pwd
import subprocess
import time

import pytest
import websockets

from input_cases import UNKNOWN_COMBOS
from phone import scenario
from wev import wev_session  # noqa: F401 (fixture)
from xdesk import Hand, TextEntry, target  # noqa: F401 (fixture)
import winebed
from conftest import wait_for
from helpers import signed_in, trusted_config
from waydesk import COMPOSITOR_USER, Sway

KEY_MARKER = ({"t": "key_combo", "mods": [], "key": "f9"}, ["key down F9", "key up F9"])
MOUSE_MARKER = ({"t": "click", "btn": "m"}, ["button down middle", "button up middle"])


async def signed_in_hand(port):
    """The trusted phone (the welcome's volume depends on the desktop's powers, not on input's)."""
    phone, _ = await signed_in(port)
    return Hand(phone)


async def events_before(hand, wev, marker, keymaps=False):
    """Has the phone send the marker; gives wev's events before the marker's own."""
    await hand.do(marker[0])
    return wev.events_until(marker[1], keymaps=keymaps)


@pytest.fixture
def desk(wev_session, server, tmp_path):
    """A server in the sway session whose phone is trusted; gives (server, wev)."""
    session, wev = wev_session
    served = server(config=trusted_config(tmp_path / "c.json"), dry_run=False,
                    env={"WAYLAND_DISPLAY": str(session.socket)})
    # The server's keyboard comes with it; wev takes it once the compositor has told it of it.
    wev.wait_for_keyboard()
    return served, wev


def test_the_log_names_the_backend_taken(desk):
    served, _ = desk
    # One line, at start, before any phone asked for anything.
    choice = "corvane_server::input: input: "
    assert [line.split(choice, 1)[1] for line in served.log_lines(choice)] == ["wlroots virtual pointer and keyboard"]
    assert " INFO " in served.log_lines(choice)[0]


def test_buttons_and_both_wheels_reach_the_client_under_the_pointer(desk):
    served, wev = desk

    async def turns_and_presses():
        hand = await signed_in_hand(served.port)
        await hand.do({"t": "move_abs", "x": 0.5, "y": 0.5})
        await events_before(hand, wev, MOUSE_MARKER)

        # Whole notches, vertical before horizontal: positive dy scrolls down, positive dx right.
        for (dx, dy), expected in [((2, -1), ["wheel vertical -1 -15", "wheel horizontal 2 30"]),
                                   ((0, 3), ["wheel vertical 3 45"]), ((-1, 0), ["wheel horizontal -1 -15"]),
                                   ((0, 0), [])]:
            await hand.frame((2, dx, dy))
            assert await events_before(hand, wev, MOUSE_MARKER) == expected, (dx, dy)

        for command, expected in [({"t": "button", "btn": "l", "dir": "down"}, ["button down left"]),
                                  ({"t": "button", "btn": "l", "dir": "up"}, ["button up left"]),
                                  ({"t": "click", "btn": "r"}, ["button down right", "button up right"]),
                                  ({"t": "click", "btn": "l"}, ["button down left", "button up left"])]:
            await hand.do(command)
            assert await events_before(hand, wev, MOUSE_MARKER) == expected, command

    scenario(turns_and_presses())


def presses(*keys, modifiers=()):
    """A combination's events: each key down (a modifier's followed by the modifiers down with it), then up in
    reverse (a modifier's followed by the modifiers still down)."""
    names = {"Shift_L": "Shift", "Control_L": "Control", "Alt_L": "Mod1", "Super_L": "Mod4"}
    held, events = [], []
    for key in keys:
        events.append(f"key down {key}")
        if key in names:
            held.append(names[key])
            events.append(" ".join(["modifiers", *sorted(held, key=list(names.values()).index)]))
    for key in reversed(keys):
        events.append(f"key up {key}")
        if key in names:
            held.remove(names[key])
            events.append(" ".join(["modifiers", *sorted(held, key=list(names.values()).index)]))
    return events


def test_combinations_arrive_with_their_modifiers_and_unknown_names_press_nothing(desk):
    served, wev = desk

    async def combinations():
        hand = await signed_in_hand(served.port)
        await events_before(hand, wev, KEY_MARKER)
        cases = [
            # The key arrives while the compositor says its modifiers are down; with Shift, as a keyboard's would.
            (["ctrl", "shift"], "t", presses("Control_L", "Shift_L", "T")),
            # A letter's name in upper case is the same key, with no Shift added.
            (["alt"], "T", presses("Alt_L", "t")),
            ([], "f5", presses("F5")),
            (["ctrl"], ";", presses("Control_L", "semicolon")),
            ([], "pagedown", presses("Next")),
            # Two names of one key: one press and one release.
            (["cmd", "win"], "enter", presses("Super_L", "Return")),
        ]
        for mods, key, expected in cases:
            await hand.do({"t": "key_combo", "mods": mods, "key": key})
            assert await events_before(hand, wev, KEY_MARKER) == expected, (mods, key)

        # An unknown name fails the whole combination before anything is pressed.
        for mods, key, error in UNKNOWN_COMBOS:
            answer = await hand.answer({"t": "key_combo", "mods": mods, "key": key})
            assert answer == {"t": "nack", "id": hand.next_id, "code": "inject", "msg": error}
            assert await events_before(hand, wev, KEY_MARKER) == [], (mods, key)

    scenario(combinations())


def test_any_text_arrives_as_its_characters_and_keymaps_change_only_when_needed(desk):
    served, wev = desk
    # Far more characters than one keymap has spare keys for.
    many = "".join(chr(c) for c in range(0x4E00, 0x4E00 + 400))

    async def typing():
        hand = await signed_in_hand(served.port)
        await events_before(hand, wev, KEY_MARKER)
        wev.take_typed()
        for text in ["Grüße, Zoë! Ça va? 5 € für 日本語 😀\tok", many + " Ελληνικά", "ça, € et 😀"]:
            await hand.do({"t": "key_text", "text": text})
            assert await events_before(hand, wev, KEY_MARKER) and wev.take_typed() == text, text

        # Characters the keymap in use has already take no new keymap.
        await hand.do({"t": "key_text", "text": "€ 😀 ça"})
        assert "keymap" not in await events_before(hand, wev, KEY_MARKER, keymaps=True)
        assert wev.take_typed() == "€ 😀 ça"
        await hand.do({"t": "key_text", "text": many})
        assert (await events_before(hand, wev, KEY_MARKER, keymaps=True)).count("keymap") >= 3
        assert wev.take_typed() == many

        # A capital is its key inside Shift, as on a keyboard; a line break is Return.
        await hand.do({"t": "key_text", "text": "A\n"})
        assert await events_before(hand, wev, KEY_MARKER) == presses("Shift_L", "A") + presses("Return")

    scenario(typing())


def test_a_compositor_that_went_away_ends_the_program_and_no_input_is_acknowledged_meanwhile(wev_session, desk):
    """The session is over when its compositor goes: the program ends with it (as with its X server), and a
    command that arrives before it has ended is refused in words, never acknowledged."""
    session, _ = wev_session
    served, _ = desk

    async def gone():
        hand = await signed_in_hand(served.port)
        await hand.do({"t": "click", "btn": "l"})
        winebed.stop_process(session.proc)
        try:
            for _ in range(20):
                answer = await hand.answer({"t": "click", "btn": "l"})
                assert answer["t"] == "nack" and answer["code"] == "inject" and "Wayland" in answer["msg"], answer
                await asyncio.sleep(0.2)
        except websockets.exceptions.ConnectionClosed:
            pass  # the program has ended

    scenario(gone())
    assert served.running.proc.wait(timeout=30) == 1
    assert served.log_lines("the Wayland compositor went away")


class XWaylandEntry(TextEntry):
    """zenity's text entry as a program of the session's XWayland, focused and ready for typing; Return ends
    it with the text it holds. XWayland lets in only programs of the compositor's user: every X program here
    runs as that user."""

    def __init__(self, session):
        # sway hands its programs the display its XWayland serves.
        named = session.runtime / "display"
        session.command(f"exec sh -c 'echo $DISPLAY > {named}'")
        display = wait_for(lambda: named.exists() and named.read_text().strip(), what="XWayland's display")
        user = pwd.getpwnam(COMPOSITOR_USER)
        self.as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups", "env", "-i",
                        "PATH=/usr/bin:/bin", f"DISPLAY={display}", f"HOME={session.runtime}",
                        f"XDG_RUNTIME_DIR={session.runtime}", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "LANG=C.UTF-8"]
        self.process = subprocess.Popen([*self.as_user, "zenity", "--entry", "--title", self.TITLE],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        wait_for(self._focused, what="the zenity entry focused")
        # GTK reads keys only once it has taken in the focus, which sway's window manager gives the window
        # itself (not GTK's child, as on openbox) and which nothing outside GTK can see: time to take it in.
        time.sleep(0.5)

    def _x(self, *command):
        return subprocess.run([*self.as_user, *command], capture_output=True, text=True, timeout=30).stdout

    def _focused(self):
        """Whether the X focus is on the entry's window or a child of it."""
        found = self._x("xdotool", "search", "--name", f"^{self.TITLE}$").split()
        if not found:
            return False
        focused = self._x("xdotool", "getwindowfocus", "-f").strip()
        listing = self._x("xwininfo", "-children", "-id", found[0]).partition(" child")[2].splitlines()[1:]
        windows = {int(found[0])} | {int(line.split()[0], 16) for line in listing if line.strip().startswith("0x")}
        return focused.isdigit() and int(focused) in windows


@pytest.fixture
def xwayland_session():
    session = Sway("xwayland enable\n")
    yield session
    session.stop()


def test_text_reaches_an_xwayland_program_whole(xwayland_session, server, tmp_path):
    """XWayland takes the keymaps the virtual keyboard sends and hands its programs each key with the
    keymap it was typed on, also when a text needs several."""
    entry = XWaylandEntry(xwayland_session)
    try:
        served = server(config=trusted_config(tmp_path / "c.json"), dry_run=False,
                        env={"WAYLAND_DISPLAY": str(xwayland_session.socket)})
        many = "".join(chr(c) for c in range(0x4E00, 0x4E00 + 400))
        replaced = "Ελληνικά: αβγδεζηθ, русский: абвгд, " + many + " 日本語 😀 Grüße!"

        async def typing():
            hand = await signed_in_hand(served.port)
            await hand.do({"t": "key_text", "text": "Grüße, Zoë! Ça va? 😀 ok"})
            # The combination selects it all, and the next text takes its place.
            await hand.do({"t": "key_combo", "mods": ["ctrl"], "key": "a"})
            await hand.do({"t": "key_text", "text": replaced + "\n"})

        scenario(typing())
        assert entry.text() == replaced
    finally:
        entry.close()
