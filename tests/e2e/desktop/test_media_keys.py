"""Media and volume keys on each build's desktop, watched from outside the server: a phone asks, and the
keys arrive as the desktop's programs see them (desks.Desk.keys)."""
from desks import desk, probe, programs, windows  # noqa: F401 (fixtures)
from media_cases import CASES
from phone import scenario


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
