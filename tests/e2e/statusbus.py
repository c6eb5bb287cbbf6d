"""A desktop's notification area as the Linux build meets it on the session bus, for the icon's tests: a
private session bus (dbus-daemon), a panel process on it (a StatusNotifierWatcher that also hosts the items
registered with it, and a notification service that records every notice), and a host's view of one item
(its properties, its dbusmenu layout, clicks), through python3-dbus.

The panel runs in a process of its own with a GLib main loop (`python3 statusbus.py panel ADDRESS`) and
writes one JSON line for each thing it sees: {"registered": service, "sender": unique name},
{"signal": member, "sender": ...}, {"notify": [app, replaces, icon, summary, body, actions, hints, timeout]},
{"owner_changed": [name, old, new]}."""
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
NOTIFICATIONS = "org.freedesktop.Notifications"


class SessionBus:
    """A private session bus; `address` goes into DBUS_SESSION_BUS_ADDRESS."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        assert self.address.startswith("unix:"), f"dbus-daemon gave no address: {self.address!r}"

    def connection(self):
        import dbus
        return dbus.bus.BusConnection(self.address)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Panel:
    """The panel process on `bus`: what it has seen so far, as parsed JSON lines."""

    def __init__(self, bus, watcher=True, notifications=True):
        args = [sys.executable if sys.executable.startswith("/usr/") else "/usr/bin/python3", __file__, "panel",
                bus.address]
        if not watcher:
            args.append("--no-watcher")
        if not notifications:
            args.append("--no-notifications")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.seen = []
        self.errors = []
        self._lock = threading.Lock()
        threading.Thread(target=self._pump, daemon=True).start()
        threading.Thread(target=lambda: self.errors.extend(self.proc.stderr), daemon=True).start()
        self.wait(lambda s: s.get("ready"), what="the panel on the bus")

    def _pump(self):
        for line in self.proc.stdout:
            with self._lock:
                self.seen.append(json.loads(line))

    def events(self, key):
        with self._lock:
            return [s for s in self.seen if key in s]

    def wait(self, predicate, timeout=30, what="the panel to see it"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                found = [s for s in self.seen if predicate(s)]
            if found:
                return found[0]
            assert self.proc.poll() is None, "the panel ended: " + "".join(self.errors)
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; the panel saw {self.seen}; errors: {''.join(self.errors)}")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Item:
    """A host's view of one registered item (its service name) on `bus`."""

    def __init__(self, bus, service):
        import dbus
        self.dbus = dbus
        self.conn = bus.connection()
        self.service = service
        self.item = self.conn.get_object(service, "/StatusNotifierItem", introspect=False)

    def prop(self, name):
        return self.item.Get(ITEM_INTERFACE, name, dbus_interface="org.freedesktop.DBus.Properties", timeout=10)

    def call(self, method, *args):
        return self.item.get_dbus_method(method, ITEM_INTERFACE)(*args, timeout=10)

    def menu(self):
        return self.conn.get_object(self.service, str(self.prop("Menu")), introspect=False)

    def menu_prop(self, name):
        return self.menu().Get(MENU_INTERFACE, name, dbus_interface="org.freedesktop.DBus.Properties", timeout=10)

    def layout(self, parent=0, depth=-1, names=()):
        """(revision, tree) with each node as {"id", "props", "children"}."""
        revision, root = self.menu().GetLayout(parent, depth, self.dbus.Array(names, signature="s"),
                                               dbus_interface=MENU_INTERFACE, timeout=10)

        def node(n):
            return {"id": int(n[0]), "props": {str(k): v for k, v in n[1].items()}, "children": [node(c) for c in n[2]]}
        return int(revision), node(root)

    def click(self, item_id):
        self.menu().Event(self.dbus.Int32(item_id), "clicked", self.dbus.Int32(0, variant_level=1),
                          self.dbus.UInt32(0), dbus_interface=MENU_INTERFACE, timeout=10)


def labels(node):
    return [str(child["props"].get("label", "")) for child in node["children"]]


def child(node, label):
    return next(c for c in node["children"] if str(c["props"].get("label")) == label)


def run_panel(address, watcher, notifications):
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(address)

    def say(**what):
        print(json.dumps(what), flush=True)

    class Watcher(dbus.service.Object):
        def __init__(self):
            super().__init__(conn, "/StatusNotifierWatcher")
            self.items = []

        @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            self.items.append(str(service))
            say(registered=str(service), sender=str(sender))
            self.StatusNotifierItemRegistered(service)

        @dbus.service.method(WATCHER, in_signature="s", out_signature="")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemRegistered(self, service):
            pass

        @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                    "IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0)}[str(name)]

    class Notifications(dbus.service.Object):
        def __init__(self):
            super().__init__(conn, "/org/freedesktop/Notifications")
            self.last = 0

        @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
        def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
            say(notify=[str(app), int(replaces), str(icon), str(summary), str(body), [str(a) for a in actions],
                        {str(k): str(v) for k, v in hints.items()}, int(timeout)])
            self.last += 1
            return dbus.UInt32(self.last)

        @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
        def GetCapabilities(self):
            return ["body"]

    keep = []
    if watcher:
        keep.append(Watcher())
        conn.request_name(WATCHER)
    if notifications:
        keep.append(Notifications())
        conn.request_name(NOTIFICATIONS)
    # What a host hears of the items: their signals, and names coming and going.
    for interface in (ITEM_INTERFACE, MENU_INTERFACE):
        conn.add_signal_receiver(lambda *args, member=None, sender=None: say(signal=str(member), sender=str(sender),
                                                                           args=[str(a) for a in args]),
                                 dbus_interface=interface, member_keyword="member", sender_keyword="sender")
    conn.add_signal_receiver(lambda name, old, new: say(owner_changed=[str(name), str(old), str(new)]),
                             signal_name="NameOwnerChanged", dbus_interface="org.freedesktop.DBus")
    say(ready=True)
    GLib.MainLoop().run()


if __name__ == "__main__" and len(sys.argv) >= 3 and sys.argv[1] == "panel":
    run_panel(sys.argv[2], "--no-watcher" not in sys.argv, "--no-notifications" not in sys.argv)
