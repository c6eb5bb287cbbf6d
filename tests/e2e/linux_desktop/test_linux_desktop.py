"""The Linux build on an X desktop with a window manager, watched from outside the server: a start without
a display, and a program whose file name is not UTF-8 in the focus push and the list, as copies of a small
X program come to the front (the focus announcements and the list of running applications on every build:
tests/e2e/desktop)."""
import os

import pytest

import winebed
from conftest import wait_for
from helpers import signed_in, trusted_config
from phone import scenario
from xdesk import activate, copy_of_window_tool, target, windows  # noqa: F401 (fixtures)


def test_a_start_without_a_display_says_so_once_and_one_with_a_display_does_not(x_session, server):
    notice = "no X display"
    without = server()
    with_display = server(env={"DISPLAY": x_session})
    # Both have started serving; the notice comes before that or not at all.
    assert without.running.stdout.count(notice) == 1
    assert notice not in with_display.running.stdout


def test_the_program_ends_when_its_x_server_goes_away(server, tmp_path):
    screen = winebed.Xvfb()
    try:
        srv = server(config=trusted_config(tmp_path / "c.json"), dry_run=False, env={"DISPLAY": screen.display})

        async def phone_signs_in():
            phone, welcome = await signed_in(srv.port)
            assert welcome["os"] == "linux"
        # The desktop is in use: the clipboard and focus watchers hold their connections to it.
        scenario(phone_signs_in())
        assert srv.running.proc.poll() is None
    finally:
        screen.stop()
    assert srv.running.proc.wait(timeout=30) != 0


def test_a_program_whose_file_name_is_not_utf8_is_named_with_replacement_characters(x_session, server, windows,
                                                                                     tmp_path):
    """A phone drops a whole text frame that is not UTF-8 (and its connection with it): a program copied
    as "caf\\xE9" (Latin-1) must go out well formed in the welcome, in the focus push and in the list."""
    latin1 = copy_of_window_tool(tmp_path, os.fsdecode(b"caf\xe9"))
    editor = copy_of_window_tool(tmp_path, "editor")
    cafe, cafe_window = windows(latin1, "Caf\u00e9")
    activate(x_session, cafe_window)
    srv = server(config=trusted_config(tmp_path / "c.json"), env={"DISPLAY": x_session}, dry_run=False)

    async def phone_watches():
        phone, welcome = await signed_in(srv.port)
        assert welcome["focused_app"] == "caf\ufffd"
        _, editor_window = windows(editor, "Editor")
        activate(x_session, editor_window)
        assert await phone.expect("focus") == {"t": "focus", "app": "editor"}
        activate(x_session, cafe_window)
        assert await phone.expect("focus") == {"t": "focus", "app": "caf\ufffd"}
        await phone.send({"t": "apps_list", "id": 1})
        apps, _ = await phone.expect("apps", "ack", passing=("focus",))
        assert [app["name"] for app in apps["apps"]] == ["caf\ufffd", "editor"]
        assert apps["apps"][0]["bundle"] == str(tmp_path / "apps") + "/caf\ufffd"

    scenario(phone_watches())
