"""The pointer on each build's 1920x1080 desktop as a phone moves it, watched from outside the server: with
xdotool on the X and Wine desktops (desks.Desk.pointer), and by a fullscreen Wayland client in the Linux
build's Wayland session (desks.WaylandDesk.pointer)."""
import pytest

from desks import desk, probe, programs, wayland_desk, wev_session, windows  # noqa: F401 (fixtures)
from phone import scenario
from input_cases import ABSOLUTE, RELATIVE


@pytest.fixture(params=["desktop", "wayland"])
def pointer_desk(request, target):
    """Each build's desktop, and the Linux build's Wayland session beside its X session."""
    return request.getfixturevalue("desk" if request.param == "desktop" else "wayland_desk")


def test_pointer_lands_on_the_pixels_of_the_table(pointer_desk):
    desk = pointer_desk

    async def moves():
        hand = await desk.signed_in()
        for (x, y), expected in ABSOLUTE:
            await hand.do({"t": "move_abs", "x": x, "y": y})
            desk.pointer_reaches(expected, (x, y))
        # Relative moves add up from wherever the pointer is, and stop at the edges.
        await hand.do({"t": "move_abs", "x": 0.5, "y": 0.5})
        for (dx, dy), expected in RELATIVE:
            await hand.frame((1, dx, dy))
            desk.pointer_reaches(expected, (dx, dy))
        # Records of one frame are carried out in order.
        await hand.frame((1, -1000, 0), (1, 0, 500), (1, 30, -30))
        desk.pointer_reaches((930, 570), "one frame")

    scenario(moves())
