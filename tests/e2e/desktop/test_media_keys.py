"""Media and volume keys on each build's desktop, watched from outside the server: a phone asks, and the
keys arrive as the desktop's programs see them (desks.Desk.keys)."""
from desks import desk, probe, programs, windows  # noqa: F401 (fixtures)
from phone import scenario

# (request, keys pressed as (key, count), volume announced).
CASES = [
    ({"act": "play_pause"}, [("play", 1)], None),
    ({"act": "next"}, [("next", 1)], None),
    ({"act": "prev"}, [("prev", 1)], None),
    ({"act": "mute"}, [("mute", 1)], None),
    ({"act": "vol_set", "value": 75}, [("vol_up", 12)], 75),
    ({"act": "vol_set", "value": 49}, [], 49),
    ({"act": "vol_set", "value": 250}, [("vol_up", 25)], 100),
    ({"act": "vol_set", "value": -10}, [("vol_down", 25)], 0),
    ({"act": "vol_up"}, [("vol_up", 3)], 56),
    ({"act": "vol_down"}, [("vol_down", 3)], 44),
]


def test_media_and_volume_keys_reach_the_desktop(desk):
    desk.watch_keys()

    async def phone_presses():
        hand = await desk.signed_in()
        for request, keys, level in CASES:
            await hand.do({"t": "media", **request})
            if level is not None:
                assert await hand.phone.recv() == {"t": "volume", "value": level}, request
            # The keys were pressed before the acknowledgement; the marker comes after them.
            assert await desk.keys_before_marker(hand) == desk.presses(*keys), request
        answer = await hand.answer({"t": "media", "act": "Play_Pause"})
        assert answer == {"t": "nack", "id": hand.next_id, "code": "action",
                          "msg": 'unknown media action: "Play_Pause"'}
        assert await desk.keys_before_marker(hand) == []

    scenario(phone_presses())
