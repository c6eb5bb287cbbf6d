"""Media keys in a wlroots session: pressed on the compositor's virtual keyboard, they reach its key
bindings as a real keyboard's would (XTest would reach only XWayland's programs). The bindings of a
private sway write each key's name to a file, in the order the compositor heard them."""
import time

from conftest import wait_for
from helpers import signed_in
from phone import scenario
from waydesk import Sway
from wlclients import serve_on
from xdesk import target  # noqa: F401 (fixtures)

KEYS = {"XF86AudioPlay": "play", "XF86AudioNext": "next", "XF86AudioPrev": "prev", "XF86AudioMute": "mute",
        "XF86AudioRaiseVolume": "vol_up", "XF86AudioLowerVolume": "vol_down"}

# (request, the names the compositor heard, the level announced)
CASES = [({"act": "play_pause"}, ["play"], None), ({"act": "next"}, ["next"], None),
         ({"act": "prev"}, ["prev"], None), ({"act": "mute"}, ["mute"], None),
         ({"act": "vol_up"}, ["vol_up"] * 3, 56), ({"act": "vol_down"}, ["vol_down"] * 3, 44)]


def test_media_keys_reach_the_compositors_bindings(server, tmp_path):
    session = Sway(extra_config="".join(
        f"bindsym --no-repeat {sym} exec echo {name} >> $XDG_RUNTIME_DIR/heard\n" for sym, name in KEYS.items()))
    try:
        heard = session.runtime / "heard"
        srv = serve_on(server, session, tmp_path)

        def names():
            return heard.read_text().split() if heard.exists() else []

        async def phone_presses():
            phone, _ = await signed_in(srv.port)
            expected = []
            for n, (request, keys, level) in enumerate(CASES):
                await phone.send({"t": "media", "id": n + 1, **request})
                assert await phone.recv() == {"t": "ack", "id": n + 1}, request
                if level is not None:
                    assert await phone.recv() == {"t": "volume", "value": level}, request
                expected += keys
                wait_for(lambda: names() == expected, timeout=10, what=f"the compositor to hear {expected}")
            # Nothing more arrives: each press was one key going down and up.
            time.sleep(0.5)
            assert names() == expected

        scenario(phone_presses())
        assert srv.log_lines("desktop: Wayland")
        assert srv.log_lines("desktop: media keys through the compositor's virtual keyboard")
    finally:
        session.stop()
