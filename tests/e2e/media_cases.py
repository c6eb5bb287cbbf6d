"""The media and volume requests every desktop's media test runs, in order (the volume steps start from the
nominal level of a fresh server)."""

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
