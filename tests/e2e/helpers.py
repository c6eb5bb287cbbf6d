"""Helpers the end-to-end modules of every platform share: configurations that trust phones, a trusted
phone signing in, and the windows captioned "Corvane" (the approval prompt, the install question) as
xdotool finds them on an X display."""
import hashlib
import json
import os
import subprocess

from phone import Phone

TOKEN = "token-desk"
PHONE = ("phone-1", "Pixel", TOKEN)


def trusted_config(path, devices=(PHONE,), *, name="Desk", port=1978,
                   server_id="00000000-0000-4000-8000-000000000017"):
    """Writes a configuration that trusts each (device id, name, token) of `devices`; gives the path."""
    path.write_text(json.dumps({
        "server_id": server_id, "name": name, "port": port,
        "trusted": [{"device_id": device_id, "name": device_name, "added_unix": 1,
                     "token_hash": hashlib.sha256(token.encode()).hexdigest()}
                    for device_id, device_name, token in devices]}))
    return path


def numbered_devices(count, device_prefix, name_prefix):
    """`count` devices "<device_prefix>N" named "<name_prefix> N" holding the tokens "token-N"."""
    return [(f"{device_prefix}{i}", f"{name_prefix} {i}", f"token-{i}") for i in range(count)]


async def signed_in(port, token=TOKEN):
    """A phone that presents its token; gives the phone and its welcome."""
    phone = await Phone.connect(port)
    await phone.hello(token=token)
    return phone, await phone.expect("welcome")


def xdotool(display, *args):
    """Runs xdotool on the display; its result (a hung xdotool fails the test)."""
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                          timeout=30)


def captioned_windows(display, visible_only=False):
    """The windows captioned "Corvane" on the display (with `visible_only`, only those mapped)."""
    found = xdotool(display, "search", *(["--onlyvisible"] if visible_only else []), "--name", "^Corvane$")
    return found.stdout.split() if found.returncode == 0 else []


def gtk_has_taken_focus(display, window):
    """Whether a GTK window has taken the keyboard focus in: GTK moves the focus onto a child window of its
    own once it handles the window manager's hand-over, and reads every key after that. Before, the window
    manager may already show the window focused, and keys sent then are lost."""
    focused = xdotool(display, "getwindowfocus", "-f").stdout.strip()
    tree = subprocess.run(["xwininfo", "-children", "-id", str(window)], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=30)
    # The lines after "N child(ren):" name one child each, its id first.
    listing = tree.stdout.partition(" child")[2].splitlines()[1:]
    children = {int(line.split()[0], 16) for line in listing if line.strip().startswith("0x")}
    return focused.isdigit() and int(focused) in children
