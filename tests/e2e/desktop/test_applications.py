"""The running applications on each build's desktop, as a phone asks for their list: windows of copies of
a small window program under other file names (desks.Desk.windows), and what only one desktop has."""
from desks import desk, probe, programs, windows  # noqa: F401 (fixtures)
from helpers import signed_in
from phone import scenario

# (program's path under the apps folder, its arguments: the window's title, or --hidden before it)
WINDOWS = [("gamma", ["gamma"]), ("Beta", ["Beta"]), ("one/alpha", ["alpha one"]), ("two/alpha", ["alpha two"]),
           ("editor", ["Editor one"]), ("editor", ["Editor two"]), ("untitled", [""]),
           ("hidden", ["--hidden", "Hidden"])]


def test_running_applications_are_listed_once_each_in_name_order(desk):
    # Serving first, as a user's computer does: the windows come while the server runs.
    desk.start()
    own = desk.windows.open_own()
    for name, args in WINDOWS:
        desk.windows.open(name, *args)

    async def phone_lists():
        phone, _ = await signed_in(desk.port)
        await phone.send({"t": "apps_list", "id": 1})
        # the programs just started may still be taking the focus
        apps, ack = await phone.expect("apps", "ack", passing=("focus",))
        assert ack == {"t": "ack", "id": 1}
        return apps["apps"]

    listed = scenario(phone_lists())
    # One entry a program, windows without a title or hidden ones not counted; names in order
    # without regard to case.
    bundle = desk.windows.bundle
    names = ["alpha", "alpha", "Beta", "editor", "gamma"] + [name for name, _ in own]
    assert [app["name"] for app in listed] == names, listed
    assert sorted(app["bundle"] for app in listed[:2]) == [bundle("one/alpha"), bundle("two/alpha")]
    assert [app["bundle"] for app in listed[2:]] == [bundle("Beta"), bundle("editor"), bundle("gamma")] + [
        b for _, b in own]
