"""Helpers the end-to-end modules of every platform share: configurations that trust phones, a trusted
phone signing in and using the clipboard, and X windows as xdotool finds them: those captioned "Corvane"
(the approval prompt, the install question), a GTK window taking the focus in; the X clipboard as X
programs (xclip) read and take it."""
import asyncio
import hashlib
import json
import os
import subprocess
import time

import winebed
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


CAP = 4_194_304  # UTF-16 code units of clipboard text read at most


async def recv(phone, timeout=10):
    """The next message that is not a focus announcement (the programs a test starts come to the front)."""
    while True:
        msg = await phone.recv(timeout)
        if msg["t"] != "focus":
            return msg


async def quiet(phone, seconds):
    """Asserts that nothing but focus announcements arrives for a while."""
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        try:
            msg = json.loads(await asyncio.wait_for(phone.ws.recv(), left))
        except asyncio.TimeoutError:
            return
        assert msg["t"] == "focus", f"unexpected message {msg}"


async def watching(port):
    phone, _ = await signed_in(port)
    await phone.send({"t": "clip_watch", "on": True, "id": 1})
    assert await recv(phone) == {"t": "ack", "id": 1}
    return phone


async def clip_get(phone, id):
    await phone.send({"t": "clip_get", "id": id})
    clip = await recv(phone, timeout=30)
    assert await recv(phone) == {"t": "ack", "id": id}
    return clip


def clip(text=None, concealed=False):
    msg = {"t": "clipboard", "concealed": concealed}
    if text is not None:
        msg["text"] = text
    return msg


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


class XClipboard:
    """The CLIPBOARD selection of an X display, read and taken with xclip as a user's X programs would."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.owners = []

    def get(self, kind="UTF8_STRING"):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", kind], env=self.env,
                              capture_output=True, timeout=10).stdout

    def text(self):
        return self.get().decode("utf-8", "replace")

    def put(self, data, kind="UTF8_STRING"):
        """Has xclip take the clipboard with the bytes, as a user's copy would."""
        owner = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard", "-t", kind], env=self.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.owners.append(owner)
        owner.stdin.write(data)
        owner.stdin.close()

    def close(self):
        for owner in self.owners:
            winebed.stop_process(owner, timeout=5)
