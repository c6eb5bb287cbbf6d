"""The Linux build in a Wayland session whose compositor offers none of the wlroots protocols (a headless
mutter, as GNOME runs it): the clipboard and application requests say in words why they cannot be answered,
and the clipboard of XWayland (an X display of the test's own stands for it) serves where there is one."""
from helpers import XClipboard, clip, clip_get, recv, signed_in, watching
from phone import scenario
from gnomekde import mutter  # noqa: F401 (fixtures)
from wlclients import serve_on
from xdesk import target  # noqa: F401 (fixtures)

NO_CLIPBOARD = "the compositor offers no clipboard access to other programs (no wlr data-control protocol)"


def test_without_the_protocols_the_requests_say_why_they_cannot_be_answered(mutter, server, tmp_path):
    srv = serve_on(server, mutter, tmp_path)

    async def flow():
        phone, welcome = await signed_in(srv.port)
        assert welcome["focused_app"] is None
        await phone.send({"t": "clip_get", "id": 2})
        assert await recv(phone) == {"t": "nack", "id": 2, "code": "clipboard", "msg": NO_CLIPBOARD}
        await phone.send({"t": "clip_set", "text": "words", "id": 3})
        assert await recv(phone) == {"t": "nack", "id": 3, "code": "clipboard", "msg": NO_CLIPBOARD}
        await phone.send({"t": "apps_list", "id": 4})
        answer = await recv(phone)
        assert answer["t"] == "nack" and answer["id"] == 4, answer
        assert answer["msg"] == "listing applications is not available: the compositor offers no foreign-toplevel " \
                                "protocol", answer
        await phone.send({"t": "ping", "id": 5})
        assert await recv(phone) == {"t": "pong", "id": 5}

    scenario(flow())
    assert srv.log_lines("desktop: Wayland (no data control, no foreign toplevels, no XWayland)")
    assert srv.log_lines(NO_CLIPBOARD + ": clipboard changes are not announced")


def test_without_data_control_the_clipboard_of_xwayland_serves(mutter, server, x_session, tmp_path):
    srv = serve_on(server, mutter, tmp_path, DISPLAY=x_session)
    x_clipboard = XClipboard(x_session)

    async def flow():
        phone = await watching(srv.port)
        x_clipboard.put("from an X program".encode())
        assert await recv(phone, timeout=5) == clip("from an X program")
        assert await clip_get(phone, 2) == clip("from an X program")

    try:
        scenario(flow())
    finally:
        x_clipboard.close()
    assert srv.log_lines("desktop: Wayland (no data control: the X clipboard of XWayland, no foreign toplevels, "
                         "XWayland)")
