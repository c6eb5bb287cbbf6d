"""The icon of the Linux build on a session bus of the test's own, as a desktop's panel meets it: a
StatusNotifierWatcher sees it register, a host reads its properties and its dbusmenu and clicks its items,
a notification service receives its notices (tests/e2e/statusbus.py). The effects are seen from outside:
the trusted list in the configuration file, close frames at the phones, the browser and file-manager
stand-in, the question put through zenity, the exit code. Without a notification area or without a
session bus the program serves as before and says so once."""
import asyncio
import hashlib
import json
import time

import dbus
import pytest
import websockets

from conftest import free_port, wait_for
from phone import FORGOTTEN, QUIT, Phone, close_code, scenario
from statusbus import Item, Panel, SessionBus, child, labels
from xdesk import target  # noqa: F401 (fixture)

# The second name carries an underscore (dbusmenu's mnemonic mark) and a bidirectional control.
PHONES = [("phone-1", "Pixel", "token-pixel"), ("phone-2", "Gal_axy\u202e", "token-galaxy")]
FORGET_TEXT = ("If it is connected, it is disconnected at once, and it has to be paired again before it can control "
               "this computer.")


@pytest.fixture
def session_bus():
    bus = SessionBus()
    yield bus
    bus.close()


@pytest.fixture
def panel(session_bus):
    shown = Panel(session_bus)
    yield shown
    shown.close()


def write_config(path, port):
    path.write_text(json.dumps({
        "server_id": "00000000-0000-4000-8000-000000000039", "name": "Desk", "port": port,
        "trusted": [{"device_id": device, "name": name, "added_unix": 1798761600 + 86400 * i,
                     "token_hash": hashlib.sha256(token.encode()).hexdigest()}
                    for i, (device, name, token) in enumerate(PHONES)]}))
    return path


def answering_zenity(target):
    """A zenity stand-in that notes each call's arguments and answers as the file `answer` says ("yes" or
    "no"), with the exit statuses the server set in its environment; gives (the answer file, the calls)."""
    calls = target.tmp / "zenity-calls"
    calls.mkdir()
    answer = target.tmp / "zenity-answer"
    answer.write_text("no")
    stand_in = target.bin_dir / "zenity"
    stand_in.write_text(f'#!/bin/sh\nprintf "%s\\0" "$@" > "{calls}/$(date +%s%N)"\n'
                        f'if [ "$(cat {answer})" = yes ]; then exit "$ZENITY_OK"; fi\nexit "$ZENITY_CANCEL"\n')
    stand_in.chmod(0o755)
    return answer, lambda: [f.read_bytes().decode().split("\0")[:-1] for f in sorted(calls.iterdir())]


def serving(start, bus, port, config, **env):
    running = start("--serve", "--dry-run", "--port", str(port), "--config", str(config),
                    env={"NO_COLOR": "1", "CORVANE_LOG": "info,corvane_server=debug", **env,
                         **({"DBUS_SESSION_BUS_ADDRESS": bus.address} if bus else {})})
    running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)
    return running


async def signed_in(port, device):
    _, name, token = next(p for p in PHONES if p[0] == device)
    phone = await Phone.connect(port)
    await phone.hello(device_id=device, name=name, token=token)
    await phone.expect("welcome")
    return phone


def off(function, *args):
    """A blocking step (a D-Bus call, a wait) beside the phones' event loop."""
    return asyncio.to_thread(function, *args)


def tooltip(item):
    return str(item.prop("ToolTip")[2])


def test_the_icon_registers_shows_the_phones_forgets_and_quits(target, start, session_bus, panel, tmp_path):
    answer, zenity_calls = answering_zenity(target)
    port = free_port()
    config = write_config(tmp_path / "config.json", port)
    running = serving(start, session_bus, port, config)
    registered = panel.wait(lambda s: "registered" in s, what="the item registering")
    item = Item(session_bus, registered["registered"])
    # The item's name belongs to the program that registered it.
    owner = session_bus.connection().get_name_owner(item.service)
    assert owner == registered["sender"]

    # What a host reads to draw the icon: a copy that is not installed has no theme icon, only pixmaps.
    assert {name: str(item.prop(name)) for name in ("Id", "Title", "Status", "Category", "IconName", "Menu")} == {
        "Id": "corvane", "Title": "Corvane", "Status": "Active", "Category": "ApplicationStatus", "IconName": "",
        "Menu": "/MenuBar"}
    assert not item.prop("ItemIsMenu")
    pixmaps = [(int(w), int(h), bytes(data)) for w, h, data in item.prop("IconPixmap")]
    assert [(w, h) for w, h, _ in pixmaps] == [(22, 22), (32, 32), (48, 48)]
    for w, h, data in pixmaps:
        assert len(data) == 4 * w * h
        # ARGB in network byte order: the icon's dark background (#153b40) shows opaque, alpha first.
        pixels = {data[i:i + 4] for i in range(0, len(data), 4)}
        assert b"\xff\x15\x3b\x40" in pixels and b"\x15\x3b\x40\xff" not in pixels
    assert tooltip(item) == "Corvane on Desk: no phone connected"
    assert int(item.menu_prop("Version")) == 3

    async def flow():
        pixel = await signed_in(port, "phone-1")
        galaxy = await signed_in(port, "phone-2")
        # Each arrival is a notice through the desktop's notification service, its name cleaned.
        notices = await off(wait_for, lambda: (lambda n: n if len(n) == 2 else None)(
            [s["notify"] for s in panel.events("notify")]), 30, 0.1, "two notices")
        assert [(n[0], n[3], n[4]) for n in notices] == [("Corvane", "Pixel connected", ""),
                                                        ("Corvane", "Gal_axy\ufffd connected", "")]
        # The host is told the tooltip changed, and reads it anew.
        await off(panel.wait, lambda s: s.get("signal") == "NewToolTip" and s["sender"] == owner)
        await off(wait_for, lambda: tooltip(item) == "Corvane on Desk: 2 phones connected", 30, 0.1, "the tooltip")

        revision, menu = await off(item.layout)
        assert labels(menu) == ["Pair a phone...", "Paired phones", "Open log folder", "Quit"]
        phones = child(menu, "Paired phones")
        assert str(phones["props"]["children-display"]) == "submenu"
        assert labels(phones) == ["Pixel (paired 2027-01-01)", "Gal__axy\ufffd (paired 2027-01-02)", "Forget all phones"]
        assert [(str(p["props"]["toggle-type"]), int(p["props"]["toggle-state"])) for p in phones["children"][:2]] \
            == [("checkmark", 1), ("checkmark", 1)]
        pixel_id, galaxy_id = (p["id"] for p in phones["children"][:2])

        # Forget Gal_axy, answered No: nothing changes.
        await off(item.click, galaxy_id)
        await off(wait_for, lambda: len(zenity_calls()) == 1, 30, 0.1, "the question")
        assert zenity_calls()[0][:3] == ["--question", "--title=Corvane", f"--text=Forget Gal_axy\ufffd?\n\n{FORGET_TEXT}"]
        assert "--default-cancel" in zenity_calls()[0] and "--no-markup" in zenity_calls()[0]
        await asyncio.sleep(0.5)
        assert [d["device_id"] for d in json.loads(config.read_text())["trusted"]] == ["phone-1", "phone-2"]

        # Forget Pixel, answered Yes: it alone is dropped, saved at once, and closed with a close frame.
        answer.write_text("yes")
        await off(item.click, pixel_id)
        assert await close_code(pixel) == FORGOTTEN
        assert zenity_calls()[1][2] == f"--text=Forget Pixel?\n\n{FORGET_TEXT}"
        assert [d["device_id"] for d in json.loads(config.read_text())["trusted"]] == ["phone-2"]
        await asyncio.wait_for(galaxy.ws.ping(), 5)
        # The menu follows: hosts are told to read it again, and its old entry does nothing now.
        await off(panel.wait, lambda s: s.get("signal") == "LayoutUpdated" and s["sender"] == owner)
        later, menu = await off(item.layout)
        assert later > revision
        assert labels(child(menu, "Paired phones")) == ["Gal__axy\ufffd (paired 2027-01-02)", "Forget all phones"]
        with pytest.raises(dbus.DBusException):
            await off(item.click, pixel_id)
        await off(wait_for, lambda: tooltip(item) == "Corvane on Desk: 1 phone connected", 30, 0.1, "the tooltip")

        # A click on the icon and "Pair a phone..." open the pairing page; "Open log folder" the log's folder.
        await off(item.call, "Activate", 0, 0)
        await off(item.click, child(menu, "Pair a phone...")["id"])
        await off(item.click, child(menu, "Open log folder")["id"])
        await off(wait_for, lambda: len(target.browser_calls()) == 3, 30, 0.1, "the browser stand-in")
        assert sorted(target.browser_calls()) == sorted([f"http://127.0.0.1:{port + 1}/"] * 2 +
                                                        [str(target.data_home / "Corvane")])

        await off(item.click, child(menu, "Quit")["id"])
        assert await close_code(galaxy) == QUIT
    scenario(flow())

    assert running.proc.wait(timeout=30) == 0
    # The item goes with the program: its name leaves the bus.
    panel.wait(lambda s: s.get("owner_changed", [None])[0] == item.service and s["owner_changed"][2] == "",
               what="the item's name to go")
    assert len(zenity_calls()) == 2
    log = target.log_file.read_text(encoding="utf-8")
    assert "quitting" in log and log.rstrip().endswith("stopped")


@pytest.mark.parametrize("bus_kind", ["no watcher", "no session bus"])
def test_without_a_notification_area_the_program_serves_and_says_so_once(target, start, tmp_path, bus_kind):
    bus = SessionBus() if bus_kind == "no watcher" else None
    # The notification service is there all the same: notices do not need the icon.
    panel = Panel(bus, watcher=False) if bus else None
    try:
        port = free_port()
        env = {} if bus else {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={tmp_path}/no-bus"}
        running = serving(start, bus, port, write_config(tmp_path / "config.json", port), **env)
        said = "no notification area on the session bus" if bus else "no session bus"
        wait_for(lambda: said in running.stdout, what="the log to say so")

        async def phone_is_served():
            phone = await signed_in(port, "phone-1")
            await phone.send({"t": "ping", "id": 1})
            assert (await phone.expect("pong"))["t"] == "pong"
        scenario(phone_is_served())
        if panel:
            notice = panel.wait(lambda s: "notify" in s, what="the notice")["notify"]
            assert notice[3] == "Pixel connected"
            # A panel that starts later gets the icon then.
            watcher = Panel(bus, notifications=False)
            try:
                watcher.wait(lambda s: "registered" in s, what="the item registering with the late watcher")
            finally:
                watcher.close()
        assert running.stdout.count(said) == 1
        assert running.stdout.count("running without an icon") == 1
        assert running.proc.poll() is None
    finally:
        if panel:
            panel.close()
        if bus:
            bus.close()


def test_clicks_that_wait_on_a_stuck_browser_are_bounded(target, start, session_bus, panel, tmp_path):
    """Each click that opens something waits beside the bus for its program: at most four at once, the
    rest dropped with a word in the log, and served again once those have ended."""
    release = tmp_path / "release"
    calls = tmp_path / "opened"
    stand_in = target.bin_dir / "xdg-open"
    stand_in.write_text(f'#!/bin/sh\necho "$@" >> "{calls}"\nwhile [ ! -e "{release}" ]; do sleep 0.05; done\n')
    stand_in.chmod(0o755)
    port = free_port()
    running = serving(start, session_bus, port, write_config(tmp_path / "config.json", port))
    item = Item(session_bus, panel.wait(lambda s: "registered" in s, what="the item registering")["registered"])
    opened = lambda: calls.read_text().splitlines() if calls.exists() else []  # noqa: E731
    try:
        for _ in range(6):
            item.call("Activate", 0, 0)
        wait_for(lambda: len(opened()) == 4, what="four waiting browsers")
        wait_for(lambda: running.stdout.count("the icon's request was dropped") == 2, what="two dropped")
        # The bus is still answered while they wait.
        assert str(item.prop("Title")) == "Corvane"
    finally:
        release.touch()
    time.sleep(1)  # the stand-ins look for the release every 50 ms
    item.call("Activate", 0, 0)
    wait_for(lambda: len(opened()) == 5, what="a click served again")
    assert running.stdout.count("the icon's request was dropped") == 2


def test_forget_all_asks_once_then_ends_every_phone_and_empties_the_menu(target, start, session_bus, panel,
                                                                          tmp_path):
    answer, zenity_calls = answering_zenity(target)
    answer.write_text("yes")
    port = free_port()
    config = write_config(tmp_path / "config.json", port)
    serving(start, session_bus, port, config)
    item = Item(session_bus, panel.wait(lambda s: "registered" in s, what="the item registering")["registered"])

    async def flow():
        phones = [await signed_in(port, "phone-1"), await signed_in(port, "phone-2")]
        _, menu = await off(item.layout)
        await off(item.click, child(child(menu, "Paired phones"), "Forget all phones")["id"])
        assert [await close_code(phone) for phone in phones] == [FORGOTTEN, FORGOTTEN]
        assert json.loads(config.read_text())["trusted"] == []
        assert [call[2] for call in zenity_calls()] == [
            "--text=Forget all 2 paired phones?\n\nThose that are connected are disconnected at once, and each "
            "has to be paired again before it can control this computer."]
        _, menu = await off(item.layout)
        empty = child(menu, "Paired phones")["children"]
        assert [(str(c["props"]["label"]), bool(c["props"].get("enabled", True))) for c in empty] == [
            ("No phone is paired", False), ("Forget all phones", False)]
    scenario(flow())


def test_a_forget_that_cannot_be_saved_is_said_where_the_person_looks(target, start, session_bus, panel, tmp_path):
    answer, zenity_calls = answering_zenity(target)
    answer.write_text("yes")
    folder = tmp_path / "settings"
    folder.mkdir()
    port = free_port()
    running = serving(start, session_bus, port, write_config(folder / "config.json", port))
    item = Item(session_bus, panel.wait(lambda s: "registered" in s, what="the item registering")["registered"])
    # The folder of the configuration is gone and a file stands in its place: nothing can be saved there.
    (folder / "config.json").unlink()
    folder.rmdir()
    folder.write_text("")

    async def flow():
        pixel = await signed_in(port, "phone-1")
        _, menu = await off(item.layout)
        await off(item.click, child(child(menu, "Paired phones"), "Pixel (paired 2027-01-01)")["id"])
        # Shut out in this run all the same.
        assert await close_code(pixel) == FORGOTTEN
    scenario(flow())
    wait_for(lambda: len(zenity_calls()) == 2, what="the failure's notice")
    notice = zenity_calls()[1]
    assert notice[:2] == ["--info", "--title=Corvane"]
    assert notice[2].startswith("--text=The change could not be saved: ")
    assert "forgetting failed: saving the trusted list" in running.stdout
