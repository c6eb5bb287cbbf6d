"""The Linux build's input in GNOME's and KDE Plasma's Wayland sessions: a phone drives the real server in a
private headless Mutter or KWin (gnomekde.py), and wev's window shows what arrives. Each test runs on both.

wev tells pointer positions in its window's coordinates and the window lies where the compositor put it,
so the pixel a move reached is shown by a relative move from it into the window: the window's place is
found once, and from any pixel P a move by (R - P) lands on R inside the window exactly when the pointer
was on P (relative moves of these compositors' virtual devices are not accelerated, and stop at the edges)."""
import pytest

from conftest import NATIVE_EXE, NativeTarget
from gnomekde import KWin, Mutter, Wev, surface_point
from helpers import TOKEN, trusted_config
from input_cases import ABSOLUTE, RELATIVE, UNKNOWN_COMBOS
from phone import Phone, scenario
from xdesk import Hand

WIDTH, HEIGHT = 1920, 1080


@pytest.fixture
def target(tmp_path):
    return NativeTarget(tmp_path)


SESSIONS = {"mutter": lambda: Mutter(), "kwin": lambda: KWin(admitted=[NATIVE_EXE]),
            # Without PipeWire Mutter has no screen-cast streams: absolute moves take the other way.
            "mutter-without-pipewire": lambda: Mutter(pipewire=False)}


@pytest.fixture(params=["mutter", "kwin"])
def session(request):
    s = SESSIONS[request.param]()
    yield s
    s.stop()


@pytest.fixture
def wev(session):
    w = Wev(session)
    yield w
    w.stop()


@pytest.fixture
def desk(session, wev, server, tmp_path):
    """The server in the session, its phone trusted, once its input is ready; gives the server."""
    running = server(config=trusted_config(tmp_path / "c.json"), dry_run=False, env=session.client_env())
    running.running.wait_output("corvane_server::input:", timeout=30)
    return running


async def hand_of(desk):
    # These sessions have no sound server: the welcome's volume is not what is tested here.
    phone = await Phone.connect(desk.port)
    await phone.hello(token=TOKEN)
    await phone.expect("welcome")
    return Hand(phone)


async def window_origin(hand, wev):
    """Where wev's window lies on the screen, found by relative moves alone (so that what absolute moves do is
    not taken for granted): from the top-left corner, where a move far up and left stops, to each pixel of a
    grid until one lands inside the window, checked by a second move (the compositor's first pointer event
    may tell where its pointer stood before)."""
    corner = (1, -5000, -5000)
    for y in range(60, HEIGHT, 120):
        for x in range(60, WIDTH, 120):
            await hand.frame(corner, (1, x, y))
            seen = [surface_point(e) for e in wev.drain(0.15) if e[1] in ("motion", "enter")]
            if not seen:
                continue
            origin = (x - seen[-1][0], y - seen[-1][1])
            await hand.frame(corner, (1, origin[0] + 50, origin[1] + 40))
            if [surface_point(e) for e in wev.drain(0.3) if e[1] in ("motion", "enter")][-1:] == [(50, 40)]:
                return origin
    raise AssertionError("no pixel of the grid lies in wev's window: " + "\n".join(wev.lines[-30:]))


async def pointer_was_on(hand, wev, origin, pixel, probe):
    """Moves from `pixel` to the window's point `probe` by a relative move; gives where wev saw it arrive."""
    wev.drain(0.05)
    await hand.frame((1, origin[0] + probe[0] - pixel[0], origin[1] + probe[1] - pixel[1]))
    seen = [surface_point(e) for e in wev.drain(0.4) if e[1] in ("motion", "enter")]
    return seen[-1] if seen else None


@pytest.mark.parametrize("session", list(SESSIONS), indirect=True)
def test_the_log_names_the_backend_the_session_gave(session, desk):
    expected = {"GNOME": "input injection through GNOME's remote desktop (Mutter); absolute moves ",
                "KDE": "input injection through KWin's fake input"}[session.desktop]
    if session.desktop == "GNOME":
        expected += ("through screen-cast streams of the monitors" if session.pipewire else
                     "by way of the desktop's top-left corner (no screen-cast stream: ")
    desk.running.wait_output(expected, timeout=30)


@pytest.mark.parametrize("session", list(SESSIONS), indirect=True)
def test_pointer_lands_on_the_pixels_of_the_table(session, wev, desk):
    async def moves():
        hand = await hand_of(desk)
        origin = await window_origin(hand, wev)
        for i, ((x, y), expected) in enumerate(ABSOLUTE):
            await hand.do({"t": "move_abs", "x": x, "y": y})
            probe = (20 + 7 * i, 30 + 5 * i)
            assert await pointer_was_on(hand, wev, origin, expected, probe) == probe, ((x, y), expected)
        await hand.do({"t": "move_abs", "x": 0.5, "y": 0.5})
        for i, ((dx, dy), expected) in enumerate(RELATIVE):
            await hand.frame((1, dx, dy))
            probe = (25 + 9 * i, 35 + 3 * i)
            assert await pointer_was_on(hand, wev, origin, expected, probe) == probe, ((dx, dy), expected)
            # Back onto the table's pixel: the next move starts from there.
            await hand.frame((1, expected[0] - origin[0] - probe[0], expected[1] - origin[1] - probe[1]))

    scenario(moves())


def test_wheel_notches_and_buttons_reach_the_window_under_the_pointer(session, wev, desk):
    async def turns_and_presses():
        hand = await hand_of(desk)
        await window_origin(hand, wev)
        wev.drain()

        def axes(events):
            # (axis, amount) of each stretch of wheel events on one axis: Mutter sends an event per notch,
            # KWin one per axis and turn.
            out = []
            for e in events:
                if e[1] == "axis":
                    axis = "vertical" if "(vertical)" in e[2] else "horizontal"
                    value = float(e[2].rsplit("value: ", 1)[1])
                    if out and out[-1][0] == axis:
                        out[-1] = (axis, out[-1][1] + value)
                    else:
                        out.append((axis, value))
            return out

        # Vertical before horizontal; positive dy scrolls down, positive dx right.
        for (dx, dy), expected in [((2, -1), [("vertical", -1), ("horizontal", 2)]), ((0, 3), [("vertical", 3)]),
                                   ((-1, 0), [("horizontal", -1)])]:
            await hand.frame((2, dx, dy))
            got = axes(wev.drain())
            assert [a for a, _ in got] == [a for a, _ in expected], ((dx, dy), got)
            # One notch is the same amount every time, and the amounts keep the notches' ratio and sign.
            unit = abs(got[0][1] / expected[0][1])
            assert unit > 0 and all(v == n * unit for (_, v), (_, n) in zip(got, expected)), ((dx, dy), got)
        await hand.frame((2, 0, 0))
        assert axes(wev.drain()) == []

        def buttons(events):
            return [e[2].split("button: ", 1)[1] for e in events if e[1] == "button"]

        for command, expected in [({"t": "button", "btn": "l", "dir": "down"}, ["272 (left), state: 1 (pressed)"]),
                                  ({"t": "button", "btn": "l", "dir": "up"}, ["272 (left), state: 0 (released)"]),
                                  ({"t": "click", "btn": "r"}, ["273 (right), state: 1 (pressed)",
                                                                "273 (right), state: 0 (released)"]),
                                  ({"t": "click", "btn": "m"}, ["274 (middle), state: 1 (pressed)",
                                                                "274 (middle), state: 0 (released)"])]:
            await hand.do(command)
            assert buttons(wev.drain()) == expected, command

    scenario(turns_and_presses())


def keys(events):
    return [e[2] for e in events if e[0] == "key"]


def test_combinations_press_modifiers_in_order_and_release_them_in_reverse(session, wev, desk):
    async def combinations():
        hand = await hand_of(desk)
        await window_origin(hand, wev)
        wev.drain()
        # wev names a key by the symbol it gives with the modifiers held: "T" with Shift.
        cases = [
            (["ctrl", "shift"], "t", ["Control_L", "Shift_L", "T"]),
            (["alt"], "T", ["Alt_L", "t"]),
            ([], "f5", ["F5"]),
            (["ctrl"], ";", ["Control_L", "semicolon"]),
            ([], "pagedown", ["Next"]),
            # Not "cmd": both compositors keep Super and its combinations for themselves.
            (["ctrl", "alt"], "b", ["Control_L", "Alt_L", "b"]),
        ]
        for mods, key, names in cases:
            await hand.do({"t": "key_combo", "mods": mods, "key": key})
            expected = [f"down {k}" for k in names] + [f"up {k}" for k in reversed(names)]
            assert keys(wev.drain()) == expected, (mods, key)

        # An unknown name fails the whole combination before anything is pressed.
        for mods, key, error in UNKNOWN_COMBOS:
            answer = await hand.answer({"t": "key_combo", "mods": mods, "key": key})
            assert answer == {"t": "nack", "id": hand.next_id, "code": "inject", "msg": error}
            assert keys(wev.drain()) == [], (mods, key)

    scenario(combinations())


def test_text_arrives_whole_and_text_the_layout_cannot_type_is_refused_whole(session, wev, desk):
    async def typing():
        hand = await hand_of(desk)
        await window_origin(hand, wev)
        wev.drain()
        text = "Hi, World! ~{}|\"9\tx\ny"
        await hand.do({"t": "key_text", "text": text})
        typed = "".join(e[3] for e in wev.drain() if e[0] == "key" and e[2].startswith("down"))
        # Return gives no character in wev (its key shows): the rest arrives as it was sent.
        assert typed == text.replace("\n", ""), typed

        # The US layout has no key for "é": nothing of the text is typed, and the phone is told why.
        answer = await hand.answer({"t": "key_text", "text": "café"})
        assert answer == {"t": "nack", "id": hand.next_id, "code": "inject",
                          "msg": 'the keyboard layout has no key for "é" (U+00E9)'}, answer
        assert keys(wev.drain()) == []
        # The keyboard is left as it was: the next text types plainly.
        await hand.do({"t": "key_text", "text": "ok"})
        assert "".join(e[3] for e in wev.drain() if e[0] == "key" and e[2].startswith("down")) == "ok"

    scenario(typing())


def test_kwin_without_the_programs_application_entry_is_said_in_the_log_and_input_is_refused(server, tmp_path):
    session = KWin(admitted=[])
    try:
        running = server(config=trusted_config(tmp_path / "c.json"), dry_run=False, env=session.client_env())
        running.running.wait_output("no Wayland input: KWin does not offer its fake input to this program: KWin "
                                    "admits the programs whose application entry lists org_kde_kwin_fake_input in "
                                    "X-KDE-Wayland-Interfaces", timeout=30)

        async def refused():
            hand = await hand_of(running)
            answer = await hand.answer({"t": "click", "btn": "l"})
            assert answer["t"] == "nack" and answer["code"] == "inject", answer

        scenario(refused())
    finally:
        session.stop()
