"""Focus announcements on each build's desktop, watched from outside the server: windows come to the front
(desks.Desk.windows) and a phone hears of each application that does, by name, once."""
from desks import desk, probe, programs, windows  # noqa: F401 (fixtures)
from conftest import wait_for
from helpers import signed_in
from phone import scenario


def test_focus_changes_are_announced_by_name(desk):
    # What is in front from before the start is in the welcome; the first look announces it to nobody.
    first = desk.windows.in_front_at_start()
    wait_for(lambda: desk.windows.first_look_done(desk.server), what="the server's first look at the focus")
    editor = desk.windows.editor

    async def phone_watches():
        phone, welcome = await signed_in(desk.port)
        assert welcome["focused_app"] == first and "focused_bundle" not in welcome
        await phone.silent(1.0)

        desk.windows.bring_editor_forward()
        assert await phone.recv() == {"t": "focus", "app": editor}
        desk.windows.bring_editor_forward()  # another window of the same program
        await phone.silent(1.5)
        if desk.windows.bring_own_forward():
            await phone.silent(1.5)
        desk.windows.bring_forward("SETUP.EXE", "Installer")
        assert await phone.recv() == {"t": "focus", "app": "SETUP.EXE"}

        # Nothing in front: nothing is said, and the installer coming back is no change.
        desk.windows.close_all()
        await phone.silent(1.5)
        desk.windows.bring_forward("SETUP.EXE", "Installer again")
        await phone.silent(1.5)

        desk.windows.bring_editor_forward()
        assert await phone.recv() == {"t": "focus", "app": editor}
        late, welcome = await signed_in(desk.port)
        assert welcome["focused_app"] == editor and "focused_bundle" not in welcome

    scenario(phone_watches())
