"""Media and volume keys in GNOME's and KDE Plasma's Wayland sessions: pressed through the compositor's own
input (Mutter's remote desktop, KWin's fake input), they reach the focused Wayland program as a real
keyboard's would; wev's window shows each key going down and up. Each test runs on both."""
import os
import signal
import time

from gnomekde import KWin, mutter  # noqa: F401 (fixture)
from helpers import trusted_config
from media_cases import CASES
from phone import scenario
from test_wayland_input import desk, hand_of, keys, session, target, wev, window_origin  # noqa: F401 (fixtures)

SYMS = {"play": "XF86AudioPlay", "next": "XF86AudioNext", "prev": "XF86AudioPrev", "mute": "XF86AudioMute",
        "vol_up": "XF86AudioRaiseVolume", "vol_down": "XF86AudioLowerVolume"}


def test_media_and_volume_keys_reach_the_focused_program(session, wev, desk):
    async def presses():
        hand = await hand_of(desk)
        # The pointer over wev's window, as in the input tests: its keyboard focus is then certain.
        await window_origin(hand, wev)
        wev.drain()
        for request, presses, level in CASES:
            await hand.do({"t": "media", **request})
            if level is not None:
                assert await hand.phone.recv() == {"t": "volume", "value": level}, request
            expected = [e for key, count in presses for _ in range(count)
                        for e in (f"down {SYMS[key]}", f"up {SYMS[key]}")]
            assert keys(wev.drain()) == expected, request

    scenario(presses())
    route = {"GNOME": "GNOME's remote desktop (Mutter)", "KDE": "KWin's fake input"}[session.desktop]
    desk.running.wait_output("desktop: media keys through " + route, timeout=5)


def test_kwin_without_the_programs_application_entry_refuses_media_keys_in_words(server, tmp_path):
    session = KWin(admitted=[])
    try:
        running = server(config=trusted_config(tmp_path / "c.json"), dry_run=False, env=session.client_env())
        running.running.wait_output("no Wayland input: KWin does not offer", timeout=30)

        async def refused():
            hand = await hand_of(running)
            answer = await hand.answer({"t": "media", "act": "play_pause"})
            assert answer == {
                "t": "nack", "id": hand.next_id, "code": "action",
                "msg": "pressing media keys needs the compositor's virtual keyboard, KWin's fake input, GNOME's "
                       "remote desktop or XWayland (KWin does not offer its fake input to this program: KWin admits "
                       "the programs whose application entry lists org_kde_kwin_fake_input in "
                       "X-KDE-Wayland-Interfaces, as the entry this program writes when it installs itself does, "
                       "and DISPLAY is unset or cannot be reached)"}, answer

        scenario(refused())
        running.running.wait_output("desktop: pressing media keys needs the compositor's virtual keyboard, KWin's "
                                    "fake input, GNOME's remote desktop or XWayland (KWin does not offer", timeout=5)
    finally:
        session.stop()


def test_a_mutter_that_stopped_answering_fails_a_media_key_in_a_second(mutter, server, tmp_path):
    running = server(config=trusted_config(tmp_path / "c.json"), dry_run=False, env=mutter.client_env())
    running.running.wait_output("corvane_server::input:", timeout=30)

    async def presses():
        hand = await hand_of(running)
        await hand.do({"t": "media", "act": "play_pause"})
        os.kill(mutter.proc.pid, signal.SIGSTOP)
        try:
            started = time.monotonic()
            answer = await hand.answer({"t": "media", "act": "next"})
            took = time.monotonic() - started
        finally:
            os.kill(mutter.proc.pid, signal.SIGCONT)
        assert answer["t"] == "nack" and "GNOME's remote desktop refused NotifyKeyboardKeycode" in answer["msg"], answer
        assert took < 5, took

    scenario(presses())
