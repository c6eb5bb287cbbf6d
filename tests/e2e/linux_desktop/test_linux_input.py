"""The Linux build's input injection on a private 1920x1080 X session with a window manager: a phone drives
the real server, and the desktop is watched from outside: keys and buttons by a window that records what it
receives (xdesk.EventProbe), typed text by a real program's text entry (the pointer's pixels on every build:
tests/e2e/desktop/test_pointer.py)."""

from input_cases import UNKNOWN_COMBOS
from phone import scenario
from xdesk import KEY_MARKER, MOUSE_MARKER, Hand, TextEntry, desk, probe, target  # noqa: F401 (fixtures)

WIDTH, HEIGHT = 1920, 1080


def test_wheel_notches_and_buttons_reach_the_window_under_the_pointer(desk, probe):
    async def turns_and_presses():
        hand = await Hand.signed_in(desk)
        x, y = probe.center
        await hand.do({"t": "move_abs", "x": x / WIDTH, "y": y / HEIGHT})
        await hand.events_before(probe, MOUSE_MARKER)

        def notches(button, count):
            return [f"button down {button}", f"button up {button}"] * count

        # Vertical before horizontal; positive dy scrolls down (button 5), positive dx right (button 7).
        for (dx, dy), expected in [((2, -1), notches(4, 1) + notches(7, 2)), ((0, 3), notches(5, 3)),
                                   ((-1, 0), notches(6, 1)), ((0, 0), [])]:
            await hand.frame((2, dx, dy))
            assert await hand.events_before(probe, MOUSE_MARKER) == expected, (dx, dy)

        for command, expected in [({"t": "button", "btn": "l", "dir": "down"}, ["button down 1"]),
                                  ({"t": "button", "btn": "l", "dir": "up"}, ["button up 1"]),
                                  ({"t": "click", "btn": "r"}, ["button down 3", "button up 3"]),
                                  ({"t": "click", "btn": "l"}, ["button down 1", "button up 1"])]:
            await hand.do(command)
            assert await hand.events_before(probe, MOUSE_MARKER) == expected, command

    scenario(turns_and_presses())


def test_combinations_press_modifiers_in_order_and_release_them_in_reverse(desk, probe):
    async def combinations():
        hand = await Hand.signed_in(desk)
        await hand.events_before(probe, KEY_MARKER)
        cases = [
            (["ctrl", "shift"], "t", ["Control_L", "Shift_L", "t"]),
            # A letter's name in upper case is the same key, with no Shift added.
            (["alt"], "T", ["Alt_L", "t"]),
            ([], "f5", ["F5"]),
            (["ctrl"], ";", ["Control_L", "semicolon"]),
            ([], "pagedown", ["Next"]),
        ]
        for mods, key, keys in cases:
            await hand.do({"t": "key_combo", "mods": mods, "key": key})
            expected = [f"key down {k}" for k in keys] + [f"key up {k}" for k in reversed(keys)]
            assert await hand.events_before(probe, KEY_MARKER) == expected, (mods, key)
        # Two names of one key: the X server passes on one press and one release of a key.
        await hand.do({"t": "key_combo", "mods": ["cmd", "win"], "key": "enter"})
        assert await hand.events_before(probe, KEY_MARKER) == ["key down Super_L", "key down Return",
                                                               "key up Return", "key up Super_L"]

        # An unknown name fails the whole combination before anything is pressed.
        for mods, key, error in UNKNOWN_COMBOS:
            answer = await hand.answer({"t": "key_combo", "mods": mods, "key": key})
            assert answer == {"t": "nack", "id": hand.next_id, "code": "inject", "msg": error}
            assert await hand.events_before(probe, KEY_MARKER) == [], (mods, key)

    scenario(combinations())


def test_text_reaches_a_real_program_whole_and_the_keyboard_is_left_as_it_was(x_session, desk, probe):
    keymap = probe.keymap()
    entries = []
    try:
        # Far more characters the US layout lacks than the display has spare keys for.
        replaced = "Ελληνικά: αβγδεζηθικλμνξοπρστυφχψω, русский: абвгдежзийклмноп, 日本語 😀 Grüße!"

        async def typing():
            hand = await Hand.signed_in(desk)
            entries.append(TextEntry(x_session))
            # The server has seen the entry come to the front: no announcement comes between the answers.
            assert await hand.phone.recv() == {"t": "focus", "app": "zenity"}
            await hand.do({"t": "key_text", "text": "Grüße, Zoë! Ça va? 😀 ok"})
            # The combination selects it all, and the next text takes its place.
            await hand.do({"t": "key_combo", "mods": ["ctrl"], "key": "a"})
            await hand.do({"t": "key_text", "text": replaced + "\n"})

        scenario(typing())
        assert entries[0].text() == replaced
    finally:
        for entry in entries:
            entry.close()
    assert probe.keymap() == keymap
