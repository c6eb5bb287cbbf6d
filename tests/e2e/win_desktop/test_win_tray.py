"""The notification-area icon of the Windows build under Wine, used as a person would: an XEmbed tray
host (trayer) docks it, xdotool right-clicks it and clicks its menu items, and the effects are seen
from outside: the trusted list in config.json, close frames at the phones, the browser stand-in,
the Run value, the exit code and the port."""
import asyncio
import hashlib
import html
import json
import os
import pathlib
import re
import subprocess
import time
import urllib.request

import pytest

from conftest import ROOT, WINDOWS_EXE, free_port, wait_for
import winebed
from phone import FORGOTTEN, QUIT, Phone, close_code
from windesk import plant_stand_in, target  # noqa: F401 (fixture)
from test_dead_peer import far_namespace  # noqa: F401 (fixture)

WINDOW_TEXT = ROOT / "build" / "windows" / "tests" / "window_text.exe"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
# The items of the menu of a copy that is not the installed one, while the firewall's verdict is
# not "reachable" (under Wine it is never known).
ITEMS = 5
PHONES = {"phone-1": ("Pixel", "token-pixel"), "phone-2": ("Gal&axy\u202e", "token-galaxy")}


def xdotool(target, *args):
    env = dict(os.environ, DISPLAY=target.prefix.display)
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=30)


class TrayHost:
    """trayer on the test display, the notification area Wine docks icons into."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.proc = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                      "--width", "100", "--height", "24"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self._panel_lines() is not None, timeout=30, what="trayer's panel")

    def _tree(self):
        return subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True).stdout

    def _panel_lines(self):
        lines = self._tree().splitlines()
        for i, line in enumerate(lines):
            if '"panel": ("panel" "trayer")' in line:
                depth = len(line) - len(line.lstrip())
                below = []
                for child in lines[i + 1:]:
                    if child.strip() and len(child) - len(child.lstrip()) <= depth:
                        break
                    below.append(child)
                return below
        return None

    def icons(self):
        """The absolute centres of the icons docked in the panel (Wine docks each as a 20x22 window,
        which holds a window of the same size and place once it is drawn)."""
        found = []
        for line in self._panel_lines() or []:
            m = re.search(r"\b(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            centre = (int(m[3]) + 10, int(m[4]) + 11) if m else None
            if m and (int(m[1]), int(m[2])) == (20, 22) and centre not in found:
                found.append(centre)
        return found

    def close(self):
        winebed.stop_process(self.proc)


@pytest.fixture
def tray(target):
    host = TrayHost(target.prefix.display)
    yield host
    host.close()


def menus(target, program):
    """The menu windows on the screen now, each as (left, top, width, height)."""
    found = xdotool(target, "search", "--onlyvisible", "--class", program).stdout.split()
    shown = []
    for window in found:
        info = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=target.prefix.display),
                              capture_output=True, text=True).stdout
        values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        if values.get("Height", 0) > 10:
            shown.append((values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                          values["Height"]))
    return sorted(shown)


def click_item(target, menu, index, count):
    """Clicks item `index` of a menu of `count` items, all of one height (the icon's menus have no separators)."""
    left, top, width, height = menu
    step = height / count
    xdotool(target, "mousemove", str(left + width // 2), str(int(top + step * (index + 0.5))), "click", "1")


class Icon:
    """The server's icon in the tray host, with its menu of `items` entries."""

    def __init__(self, target, tray, program, items):
        self.target, self.program, self.items = target, program, items
        self.at = wait_for(lambda: tray.icons(), timeout=60, what="the icon docked in the tray")[0]

    def open_menu(self):
        before = menus(self.target, self.program)
        assert before == [], f"a menu is open already: {before}"
        xdotool(self.target, "mousemove", str(self.at[0]), str(self.at[1]), "click", "3")
        return wait_for(lambda: menus(self.target, self.program), timeout=20, what="the icon's menu")[0]

    def choose(self, index):
        click_item(self.target, self.open_menu(), index, self.items)

    def choose_in_submenu(self, index, sub_index, sub_items):
        menu = self.open_menu()
        click_item(self.target, menu, index, self.items)
        both = wait_for(lambda: (lambda shown: shown if len(shown) == 2 else None)(menus(self.target, self.program)),
                        timeout=20, what="the submenu")
        sub = next(m for m in both if m != menu)
        click_item(self.target, sub, sub_index, sub_items)


def write_config(path, port):
    path.write_text(json.dumps({
        "server_id": "00000000-0000-4000-8000-000000000026", "name": "Desk", "port": port,
        "trusted": [{"device_id": device, "name": name, "added_unix": 1798761600 + 86400 * i,
                     "token_hash": hashlib.sha256(token.encode()).hexdigest()}
                    for i, (device, (name, token)) in enumerate(PHONES.items())]}))


def serving(target, start, tmp_path, debug=False, env=None, testhooks=False):
    """A dry-run server of the two paired phones, serving: its port, configuration file and process."""
    port = free_port()
    config = tmp_path / "config.json"
    write_config(config, port)
    env = {"NO_COLOR": "1", **({"CORVANE_LOG": "info,corvane_server=debug"} if debug else {}), **(env or {})}
    running = start("--serve", "--dry-run", "--port", str(port), "--config", target.arg_path(config), env=env,
                    testhooks=testhooks)
    running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)
    return port, config, running


async def signed_in(port, device):
    name, token = PHONES[device]
    phone = await Phone.connect(port)
    await phone.hello(device_id=device, name=name, token=token)
    await phone.expect("welcome")
    return phone


def box_text(target):
    shown = target.prefix.run(str(WINDOW_TEXT), ["Corvane"], capture_output=True, text=True)
    return shown.stdout.replace("\r\n", "\n") if shown.returncode == 0 else ""


def answer_yes(target):
    """Answers the message box captioned Corvane with Yes; No is its default, so the focus moves first."""
    window = wait_for(lambda: xdotool(target, "search", "--name", "^Corvane$").stdout.split(), timeout=30,
                      what="the question")[0]
    xdotool(target, "key", "--window", window, "Tab", "Return")


def test_forget_from_the_menu_ends_that_phone_only_and_quit_ends_cleanly(target, tray, start, tmp_path):
    port, config, running = serving(target, start, tmp_path, debug=True)
    # Pair a phone..., Paired phones, Allow phones through Windows Firewall... (Wine's firewall says
    # nothing, so the verdict is unknown), Open log folder, Quit: this copy is not the installed one.
    icon = Icon(target, tray, "corvane-server.exe", items=ITEMS)

    async def flow():
        pixel = await signed_in(port, "phone-1")
        galaxy = await signed_in(port, "phone-2")
        await asyncio.to_thread(tip, target, icon, "Corvane on Desk: 2 phones connected")
        # Paired phones > Pixel, then Yes.
        await asyncio.to_thread(icon.choose_in_submenu, 1, 0, 3)
        # What the submenu listed (the log's debug lines): names cleaned, dates, connected marks.
        assert [line.split("DEBUG corvane_server: ")[1] for line in running.stdout.splitlines()
                if "DEBUG corvane_server: menu: " in line] == \
            ["menu: Pixel (paired 2027-01-01) (connected)", "menu: Gal&axy\ufffd (paired 2027-01-02) (connected)"]
        await asyncio.to_thread(wait_for, lambda: "Forget Pixel?" in box_text(target), 30, 0.2, "the question")
        await asyncio.to_thread(answer_yes, target)
        assert await close_code(pixel, within=5) == FORGOTTEN
        await asyncio.wait_for(galaxy.ws.ping(), 5)  # the other phone is still served
        trusted = json.loads(config.read_text())["trusted"]
        assert [d["device_id"] for d in trusted] == ["phone-2"]
        # The forgotten token signs in no more.
        again = await Phone.connect(port)
        await again.hello(device_id="phone-1", name="Pixel", token=PHONES["phone-1"][1])
        assert (await again.recv())["t"] == "approval_pending"
        await again.close()
        # Its prompt goes with it (the question is over once the server says it saved nothing).
        await asyncio.to_thread(wait_for, lambda: "the phone left before the answer" in running.stdout, 30, 0.2,
                                "the prompt's end")
        assert "Pixel wants to control" not in box_text(target)

        # A left click opens the pairing page.
        await asyncio.to_thread(xdotool, target, "mousemove", str(icon.at[0]), str(icon.at[1]), "click", "1")
        await asyncio.to_thread(wait_for, lambda: target.browser_calls(), 30, 0.2, "the browser")
        assert target.browser_calls() == [f"http://127.0.0.1:{port + 1}/"]

        await asyncio.to_thread(icon.choose, 4)  # Quit
        assert await close_code(galaxy, within=5) == QUIT
    asyncio.run(flow())

    assert running.proc.wait(timeout=30) == 0
    wait_for(lambda: tray.icons() == [], timeout=20, what="the icon to go with the program")
    # The log was written out before the end.
    log = target.log_file.read_text(encoding="utf-8")
    assert "quitting" in log and log.rstrip().endswith("stopped")
    assert re.search(r"phone forgotten .*device_id=phone-1", log)
    # The port takes the next server at once.
    after = start("--serve", "--dry-run", "--port", str(port), "--config", target.arg_path(config),
                  env={"NO_COLOR": "1"})
    after.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)


END_SESSION = ROOT / "build" / "windows" / "tests" / "end_session.exe"


@pytest.mark.parametrize("how", ["taskkill", "end of session"])
def test_a_polite_end_from_the_system_ends_the_program_as_quit_does(target, tray, start, tmp_path, how):
    port, config, running = serving(target, start, tmp_path)
    Icon(target, tray, "corvane-server.exe", items=ITEMS)

    async def flow():
        pixel = await signed_in(port, "phone-1")
        if how == "taskkill":
            # Without /f: the program's windows are asked to close.
            ended = await asyncio.to_thread(target.prefix.run, "taskkill", ["/im", "corvane-server.exe"],
                                            capture_output=True, text=True, timeout=60)
            assert ended.returncode == 0, ended.stdout + ended.stderr
        else:
            ended = await asyncio.to_thread(target.prefix.run, str(END_SESSION), ["CorvaneNotificationIcon"],
                                            capture_output=True, text=True, timeout=60)
            assert ended.stdout.replace("\r\n", "\n") == "query 1\nended\n", ended.stdout + ended.stderr
        assert await close_code(pixel, within=5) == QUIT
    asyncio.run(flow())
    assert running.proc.wait(timeout=30) == 0
    assert target.log_file.read_text(encoding="utf-8").rstrip().endswith("stopped")


def run_value(target):
    shown = target.prefix.run("reg", ["query", RUN_KEY, "/v", "Corvane"], capture_output=True, text=True)
    return shown.stdout if shown.returncode == 0 else None


def test_start_with_windows_on_the_installed_copy_toggles_the_run_value(target, tray, start, tmp_path):
    target.as_installed()
    port, config, running = serving(target, start, tmp_path)
    # Pair a phone..., Paired phones, Start with Windows, Allow phones through Windows Firewall...,
    # Open log folder, Quit.
    icon = Icon(target, tray, "corvane.exe", items=ITEMS + 1)
    assert run_value(target) is None
    icon.choose(2)
    value = wait_for(lambda: run_value(target), timeout=20, what="the Run value")
    assert re.search(r'Corvane\s+REG_SZ\s+"C:\\users\\[^\\]+\\AppData\\Local\\Corvane\\Corvane\.exe" --serve', value), value
    wait_for(lambda: menus(target, "corvane.exe") == [], timeout=10, what="the menu to close")
    icon.choose(2)
    wait_for(lambda: run_value(target) is None, timeout=20, what="the Run value to go")
    icon.choose(5)
    assert running.proc.wait(timeout=30) == 0


def server_process(target):
    """The Linux process that runs the program under Wine, and its threads' names."""
    wanted = f"WINEPREFIX={target.prefix.path}".encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            environ = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
            cmdline = open(f"/proc/{pid}/cmdline", "rb").read()
        except OSError:
            continue
        if wanted in environ and b"corvane-server.exe" in cmdline and b"wine" not in cmdline.split(b"\0")[0][-5:]:
            return int(pid)
    return None


def cpu_seconds(pid, tid=None):
    """CPU time to the nanosecond (the scheduler's own account), of one thread or of all of them."""
    tids = [tid] if tid else os.listdir(f"/proc/{pid}/task")
    total = 0
    for t in tids:
        try:
            total += int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0])
        except OSError:
            pass  # a thread that has just ended
    return total / 1e9


def switches(pid, tid):
    status = open(f"/proc/{pid}/task/{tid}/status").read()
    return sum(int(n) for n in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s+(\d+)", status, re.M))


def test_the_icon_costs_nothing_while_nothing_changes(target, tray, start, tmp_path):
    port, config, running = serving(target, start, tmp_path)
    Icon(target, tray, "corvane-server.exe", items=ITEMS)
    pid = wait_for(lambda: server_process(target), timeout=30, what="the server's process")
    tray_thread = wait_for(lambda: [t for t in os.listdir(f"/proc/{pid}/task")
                                    if open(f"/proc/{pid}/task/{t}/comm").read().strip() == "corvane-tray"],
                           timeout=30, what="the icon's thread")[0]
    time.sleep(3)  # start-up settles: the mDNS announcements, the icon's first drawing
    cpu, woke, tray_cpu = cpu_seconds(pid), switches(pid, tray_thread), cpu_seconds(pid, tray_thread)
    time.sleep(10)
    used = cpu_seconds(pid) - cpu
    # The whole process: under Wine the focus poller (every 300 ms) and the clipboard poller (every
    # 700 ms) cost about 13 ms in 10 s (0.13%) with or without the icon; the icon adds nothing.
    assert used / 10 < 0.003, f"{used * 1000:.1f} ms of CPU in 10 s"
    assert (switches(pid, tray_thread), cpu_seconds(pid, tray_thread)) == (woke, tray_cpu), \
        "the icon's thread woke while nothing changed"


TOOLTIPS = ROOT / "build" / "windows" / "tests" / "tooltips.exe"


def tooltips(target):
    shown = target.prefix.run(str(TOOLTIPS), capture_output=True, text=True)
    return shown.stdout.replace("\r\n", "\n").splitlines()


def tip(target, icon, expected, tries=3):
    """Rests the pointer on the icon until its tip shows `expected`. A tip hides again after a few
    seconds, and on a busy machine each look at the tips (a Wine program) takes a second or more: the
    pointer leaves and comes back for each try."""
    for attempt in range(tries):
        xdotool(target, "mousemove", "900", "500")
        xdotool(target, "mousemove", str(icon.at[0]), str(icon.at[1]))
        try:
            return wait_for(lambda: expected in tooltips(target), timeout=6, interval=0.3, what="the tip")
        except AssertionError:
            if attempt == tries - 1:
                raise


def notice(target, text):
    wait_for(lambda: text in tooltips(target), timeout=30, interval=0.3, what=f"the notice {text!r}")


def test_the_tip_counts_the_phones_and_notices_name_who_came(target, tray, start, tmp_path, prompt_says_no):
    port, config, running = serving(target, start, tmp_path)
    icon = Icon(target, tray, "corvane-server.exe", items=ITEMS)
    tip(target, icon, "Corvane on Desk: no phone connected")

    async def flow():
        await signed_in(port, "phone-2")
        # The name as the approval prompt cleans it: the bidirectional override shows as a mark.
        await asyncio.to_thread(notice, target, "Gal&axy\ufffd connected")
        await asyncio.to_thread(tip, target, icon, "Corvane on Desk: 1 phone connected")
        # The same phone again, beside its open connection and then within the minute: no new notice.
        beside = await signed_in(port, "phone-2")
        await beside.close()
        again = await signed_in(port, "phone-2")
        await again.close()

        newcomer = await Phone.connect(port)
        await newcomer.hello(device_id="phone-3", name="Nokia\n3310")
        await newcomer.expect("approval_pending", "pair_required", timeout=60, passing=("pair_fail",))
        pin = re.findall(r"Pairing PIN:  (\d{4})", running.stdout)[-1]
        await newcomer.pair(pin, device_id="phone-3", name="Nokia\n3310")
        await asyncio.to_thread(notice, target, "Nokia\ufffd3310 was paired")
        await asyncio.to_thread(tip, target, icon, "Corvane on Desk: 2 phones connected")

        guesser = await Phone.connect(port)
        await guesser.hello(device_id="phone-4", name="Guesser")
        await guesser.expect("approval_pending", "pair_required", timeout=60, passing=("pair_fail",))
        pin = re.findall(r"Pairing PIN:  (\d{4})", running.stdout)[-1]
        wrong = f"{(int(pin) + 1) % 10000:04d}"
        for _ in range(5):
            await guesser.send({"t": "pair_request", "pin": wrong, "device_id": "phone-4", "device_name": "Guesser"})
            if (await guesser.recv())["reason"] == "locked_out":
                break
        await asyncio.to_thread(notice, target, "Five wrong PINs were entered: the pairing PIN was changed")
    asyncio.run(flow())
    assert running.stdout.count("notice: Gal&axy\ufffd connected") == 1


def test_the_tip_stays_true_when_a_phone_s_network_dies(target, tray, start, tmp_path, far_namespace):
    """The phone's network goes without a word: within about half a minute it no longer counts as connected."""
    from test_dead_peer import DETECTION_LIMIT, far_phone
    port, config, running = serving(target, start, tmp_path, debug=True)
    icon = Icon(target, tray, "corvane-server.exe", items=4)
    far = far_phone(far_namespace, port, "phone-1", *PHONES["phone-1"])
    try:
        tip(target, icon, "Corvane on Desk: 1 phone connected")
        subprocess.run([*far_namespace, "ip", "link", "set", "cvdead1", "down"], check=True)
        # The tip the icon is given, as the program's debug log names each one it sets: under Wine's tray
        # host a second hover in this test showed no tip window at all (cause not found).
        gone = time.monotonic()
        wait_for(lambda: running.stdout.rstrip().count("tooltip: Corvane on Desk: no phone connected") >= 2,
                 timeout=DETECTION_LIMIT, interval=0.5, what="the icon's tip to count no phone")
        assert time.monotonic() - gone < DETECTION_LIMIT
    finally:
        far.kill()
        far.wait()


TASKBAR_RESTART = ROOT / "build" / "windows" / "tests" / "taskbar_restart.exe"


def test_the_icon_comes_back_when_explorer_restarts(target, tray, start, tmp_path):
    port, config, running = serving(target, start, tmp_path, debug=True)
    Icon(target, tray, "corvane-server.exe", items=ITEMS)
    removed = target.prefix.run(str(TASKBAR_RESTART), ["remove", "CorvaneNotificationIcon"], capture_output=True)
    assert removed.returncode == 0
    wait_for(lambda: tray.icons() == [], timeout=20, what="the icon to go")
    announced = target.prefix.run(str(TASKBAR_RESTART), ["announce"], capture_output=True)
    assert announced.returncode == 0
    wait_for(lambda: len(tray.icons()) == 1, timeout=20, what="the icon to come back")


def test_open_log_folder_shows_the_folder_in_explorer(target, tray, start, tmp_path):
    port, config, running = serving(target, start, tmp_path)
    icon = Icon(target, tray, "corvane-server.exe", items=ITEMS)
    assert target.log_file.parent.name == "Corvane"
    icon.choose(3)

    def folder_windows():
        named = xdotool(target, "search", "--onlyvisible", "--name", "^Corvane$").stdout.split()
        return [w for w in named if '"explorer.exe"' in subprocess.run(
            ["xprop", "-id", w, "WM_CLASS"], env=dict(os.environ, DISPLAY=target.prefix.display),
            capture_output=True, text=True).stdout]
    # Explorer's window for a folder is named after it.
    assert len(wait_for(folder_windows, timeout=30, what="the folder's window")) == 1


def test_allow_phones_through_the_firewall_runs_netsh_elevated_from_the_system_folder(target, tray, start, tmp_path):
    """The menu's item asks the shell to start the system's netsh with "runas" (Windows' administrator
    question; Wine starts it as it stands) and says the outcome: a stand-in netsh records how it was
    started and exits with the code the test gives it."""
    system32 = pathlib.Path(target.prefix.path) / "drive_c" / "windows" / "system32"
    plant_stand_in(system32, "netsh.exe", replace=True)
    calls, exit_file = tmp_path / "netsh.log", tmp_path / "netsh.exit"
    exit_file.write_text("1")
    env = {"STAND_IN_LOG": target.arg_path(calls), "STAND_IN_EXIT_FILE": target.arg_path(exit_file),
           "WINEDLLOVERRIDES": target.prefix.env["WINEDLLOVERRIDES"] + ";netsh.exe=n"}
    port, config, running = serving(target, start, tmp_path, env=env)
    icon = Icon(target, tray, "corvane-server.exe", items=ITEMS)
    program = "Z:" + str(WINDOWS_EXE).replace("/", "\\")

    icon.choose(2)
    notice(target, "Phones were not let through Windows Firewall: netsh exited with exit code: 1.")
    exit_file.write_text("0")
    wait_for(lambda: menus(target, "corvane-server.exe") == [], timeout=10, what="the menu to close")
    icon.choose(2)
    notice(target, "The rule for Corvane was added; Windows does not say whether phones can reach this computer.")
    started = [line.split("\t")[1:] for line in calls.read_text(encoding="utf-8").splitlines()]
    add = ["C:\\windows\\system32\\netsh.exe", "advfirewall", "firewall", "add", "rule", "name=Corvane", "dir=in",
           "action=allow", f"program={program}", "enable=yes", "profile=private"]
    assert started == [add, add], started
    # Started through the shell's "runas" (Windows asks its administrator's question; Wine does not).
    assert running.stdout.count("asking Windows to run netsh as administrator") == 2, running.stdout
    assert running.proc.poll() is None


PUBLIC_NETWORK = ("Phones cannot reach this computer: this network is set to Public, and Corvane is allowed on private "
                  "networks only. Set it to Private: \"Open network settings...\" in the Corvane icon's menu.")


def test_a_public_network_is_said_in_a_notice_and_on_the_page_and_the_menu_opens_its_settings(target, tray, start,
                                                                                           tmp_path):
    """Windows' own question answered for private networks, on a network set to Public (a reading the
    test build gives: Wine's firewall says nothing): the notice at start, the page's line, and the menu
    offers the network's settings instead of a rule for public networks."""
    # Windows registers the settings app as the handler of "ms-settings:"; here Wine's browser hands
    # it to the browser stand-in.
    for args in (["/v", "URL Protocol", "/d", ""], ["/ve", "/d", "URL:ms-settings"]):
        assert target.prefix.run("reg", ["add", r"HKLM\Software\Classes\ms-settings", *args, "/f"]).returncode == 0
    assert target.prefix.run("reg", ["add", r"HKLM\Software\Classes\ms-settings\shell\open\command", "/ve", "/d",
                                     r'C:\windows\system32\winebrowser.exe "%1"', "/f"]).returncode == 0
    port, config, running = serving(target, start, tmp_path, env={"CORVANE_TEST_FIREWALL": "private_only_on_public"},
                                    testhooks=True)
    # Pair a phone..., Paired phones, Open network settings..., Open log folder, Quit.
    icon = Icon(target, tray, "corvane-server-testhooks.exe", items=5)
    notice(target, PUBLIC_NETWORK)
    with urllib.request.urlopen(f"http://127.0.0.1:{port + 1}/", timeout=30) as page:
        assert PUBLIC_NETWORK in html.unescape(page.read().decode("utf-8"))
    icon.choose(2)
    wait_for(lambda: target.browser_calls(), timeout=30, what="the settings page handed to the system")
    assert target.browser_calls() == ["ms-settings:network-status"]
    assert running.stdout.count("notice: " + PUBLIC_NETWORK) == 1, "said once"
