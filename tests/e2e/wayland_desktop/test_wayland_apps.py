"""The focused and running applications of the Linux build on a wlroots compositor (a private headless sway),
watched from outside the server: windows of a small xdg-shell program under several app ids come to the
front (swaymsg) and a phone hears of each application that does, by name, once; the list names each
application of a titled window once, by its desktop entry's program where it has one. And the line the
log gives for the desktop taken."""
import stat

from helpers import signed_in
from phone import scenario
from waydesk import sway  # noqa: F401 (fixtures)
from wlclients import serve_on, wl_windows  # noqa: F401 (fixtures)
from xdesk import target  # noqa: F401 (fixtures)


def desktop_entry(target, app_id, program):
    """A desktop entry of that id (in the server's own applications folder) that starts `program`."""
    path = target.data_home / "applications" / f"{app_id}.desktop"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(
        f"[Desktop Entry]\nType=Application\nName=The Editor\nExec={program} --new-window %F\n")


def a_program(folder, name):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    path.write_text("#!/bin/sh\n")
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return path


def focus(sway, app_id, title):
    sway.command(f'[app_id="^{app_id}$" title="^{title}$"] focus')


def test_the_focused_application_follows_the_window_brought_forward(sway, server, target, wl_windows, tmp_path):
    editor = a_program(tmp_path / "apps", "editor")
    desktop_entry(target, "org.example.Editor", editor)
    wl_windows("org.example.Editor", "Notes")
    wl_windows("org.example.Editor", "Letters")
    wl_windows("beta", "Beta")
    focus(sway, "beta", "Beta")
    srv = serve_on(server, sway, tmp_path)

    async def phone_watches():
        phone, welcome = await signed_in(srv.port)
        assert welcome["focused_app"] == "beta" and "focused_bundle" not in welcome
        await phone.silent(1.0)

        focus(sway, "org.example.Editor", "Notes")
        assert await phone.recv() == {"t": "focus", "app": "editor"}
        focus(sway, "org.example.Editor", "Letters")  # another window of the same program
        await phone.silent(1.5)
        focus(sway, "beta", "Beta")
        assert await phone.recv() == {"t": "focus", "app": "beta"}

        # A window that comes forward by opening is announced too.
        wl_windows("gamma", "Gamma")
        assert await phone.recv() == {"t": "focus", "app": "gamma"}
        late, welcome = await signed_in(srv.port)
        assert welcome["focused_app"] == "gamma"

    scenario(phone_watches())


def test_the_list_names_each_application_of_a_titled_window_once(sway, server, target, wl_windows, tmp_path):
    editor = a_program(tmp_path / "apps", "editor")
    desktop_entry(target, "org.example.Editor", editor)
    # An entry whose program is not there, and one that only passes the id on, name no program.
    desktop_entry(target, "gone", tmp_path / "apps" / "missing")
    desktop_entry(target, "boxed", f"{a_program(tmp_path / 'apps', 'flatpak')} run boxed")
    # An id another program chose is no path to follow, even to an entry that is there.
    desktop_entry(target, "../outside/sneaky", editor)
    for app_id, title in [("org.example.Editor", "Notes"), ("org.example.Editor", "Letters"), ("beta", "Beta"),
                          ("Alpha", "Alpha"), ("gone", "Gone"), ("boxed", "Boxed"),
                          ("../outside/sneaky", "Sneaky"),
                          ("untitled", None), (None, "No id")]:
        wl_windows(app_id, title)
    srv = serve_on(server, sway, tmp_path)

    async def phone_asks():
        phone, _ = await signed_in(srv.port)
        await phone.send({"t": "apps_list", "id": 1})
        apps, _ = await phone.expect("apps", "ack", passing=("focus",))
        assert apps["apps"] == [
            {"name": "../outside/sneaky", "bundle": "../outside/sneaky"},
            {"name": "Alpha", "bundle": "Alpha"},
            {"name": "beta", "bundle": "beta"},
            {"name": "boxed", "bundle": "boxed"},
            {"name": "editor", "bundle": str(editor)},
            {"name": "gone", "bundle": "gone"},
        ]

    scenario(phone_asks())


def test_the_log_says_which_desktop_was_taken(sway, server, x_session, tmp_path):
    without_x = serve_on(server, sway, tmp_path)
    with_x = serve_on(server, sway, tmp_path, DISPLAY=x_session)
    assert without_x.log_lines("desktop: Wayland (data control, foreign toplevels, no XWayland)")
    assert with_x.log_lines("desktop: Wayland (data control, foreign toplevels, XWayland)")
    # Outside a Wayland session the X desktop is taken, as before.
    x_only = server(env={"DISPLAY": x_session})
    assert x_only.log_lines("desktop: X11")
    assert not x_only.log_lines("desktop: Wayland")


def test_the_program_ends_when_its_compositor_goes_away(sway, server, tmp_path):
    srv = serve_on(server, sway, tmp_path)

    async def phone_signs_in():
        phone, welcome = await signed_in(srv.port)
        assert welcome["os"] == "linux"
    # The desktop is in use: the clipboard and window threads hold their connections to the compositor.
    scenario(phone_signs_in())
    assert srv.running.proc.poll() is None
    sway.stop()
    assert srv.running.proc.wait(timeout=30) == 1
    assert srv.log_lines("the Wayland compositor went away")
