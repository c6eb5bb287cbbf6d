"""The mDNS advertisement seen by real DNS-SD peers.

Two network namespaces joined by a veth pair: the responder (tests/tools/mdns_advertise) runs in
one of them beside an avahi-daemon of the test's own (private D-Bus, port 5353 shared); python3-zeroconf
browses from the other namespace and from the responder's own. Needs root (network namespaces).

Run: /usr/bin/python3 -m pytest tests/e2e/discovery/test_mdns.py
Executables: CORVANE_MDNS_TOOL (default build/native/tests/mdns_advertise) and
CORVANE_MDNS_TOOL_EXE (default build/windows/tests/mdns_advertise.exe, the Wine case). CORVANE_WINE_TEMPLATE names a prepared Wine prefix to copy instead of making one.
"""
import json
import os
import re
import subprocess
import threading
import time
from pathlib import Path

import pytest

import winebed
from mdns_peer import ADDRESS_A, ADDRESS_B, SERVICE, Link, check_zeroconf_view, expected_host, in_ns, zeroconf_browse

ROOT = Path(__file__).resolve().parents[3]
CAPTURE = Path(__file__).resolve().parents[1] / "mdns_capture.py"
QUERY = Path(__file__).resolve().parents[1] / "mdns_query.py"
TOOL = Path(os.environ.get("CORVANE_MDNS_TOOL", ROOT / "build/native/tests/mdns_advertise"))
TOOL_EXE = Path(os.environ.get("CORVANE_MDNS_TOOL_EXE", ROOT / "build/windows/tests/mdns_advertise.exe"))

SERVER_ID = "0f8fad5b-d9cb-469f-a165-70867728950e"
NAME = "Desk"


def expected_instance(port):
    return NAME if port == 1978 else f"{NAME} (port {port})"


def expected_txt(os_name):
    return ["proto=1", f"os={os_name}", "ver=0.1.0", f"id={SERVER_ID}"]


def check_view(found, port, os_name):
    check_zeroconf_view(found, expected_instance(port), port, expected_txt(os_name))


@pytest.fixture(scope="module")
def link():
    assert os.geteuid() == 0, "network namespaces need root"
    assert TOOL.exists(), f"{TOOL} is not built"
    net = Link()
    try:
        net.up()
        yield net
    finally:
        net.down()


# ---- Avahi beside the responder ---------------------------------------------------------------

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/>
    <allow send_type="method_call"/> <allow send_type="signal"/>
    <allow send_type="method_return"/> <allow send_type="error"/>
    <allow receive_type="method_call"/> <allow receive_type="signal"/>
    <allow receive_type="method_return"/> <allow receive_type="error"/>
  </policy>
</busconfig>
"""

# Its own host name, so that it does not contend with the responder for the machine's name.
AVAHI_CONFIG = """[server]
host-name=avahi-peer
use-ipv4=yes
use-ipv6=yes
allow-interfaces={iface}
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


class Avahi:
    def __init__(self, link, folder):
        self.link = link
        self.bus = folder / "bus"
        self.env = {**os.environ, "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={self.bus}"}
        (folder / "bus.conf").write_text(BUS_CONFIG.format(socket=self.bus))
        (folder / "avahi.conf").write_text(AVAHI_CONFIG.format(iface=link.iface_a))
        self.dbus = subprocess.Popen(
            in_ns(link.a, "dbus-daemon", f"--config-file={folder / 'bus.conf'}", "--nofork", "--nopidfile"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.bus.exists(), 5, "D-Bus socket")
        # A private /run keeps the daemon's pid file and socket off the host.
        self.daemon = subprocess.Popen(
            in_ns(link.a, "unshare", "-m", "--propagation", "private", "sh", "-c",
                  f"mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits "
                  f"-f {folder / 'avahi.conf'}"),
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.log = []
        for line in self.daemon.stdout:
            self.log.append(line)
            if "Server startup complete" in line:
                break
        else:
            raise AssertionError("avahi-daemon did not start:\n" + "".join(self.log))

    def browse(self, resolve=True):
        """The avahi-browse lines for the service type, split into fields."""
        flags = "-rpt" if resolve else "-pt"
        out = subprocess.run(in_ns(self.link.a, "avahi-browse", flags, "_ostrel._tcp"), env=self.env,
                             capture_output=True, text=True, timeout=15).stdout
        return [line.split(";") for line in out.splitlines()]

    def close(self):
        winebed.stop_process(self.daemon, timeout=5)
        winebed.stop_process(self.dbus, timeout=5)


@pytest.fixture(scope="module")
def avahi(link, tmp_path_factory):
    daemon = Avahi(link, tmp_path_factory.mktemp("avahi"))
    yield daemon
    daemon.close()


def unescape_avahi(text):
    return re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), text)


# ---- The responder --------------------------------------------------------------------------

def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class Responder:
    """The advertising tool in namespace a; leaving the block stops it and checks it said goodbye."""

    def __init__(self, command, env=None, close_stdin_to_stop=False):
        self.command, self.env, self.close_stdin_to_stop = command, env, close_stdin_to_stop

    def __enter__(self):
        self.process = subprocess.Popen(self.command, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.output = []
        for line in self.process.stdout:
            self.output.append(line)
            if line.strip() == "advertising":
                break
        else:
            raise AssertionError("responder did not start:\n" + "".join(self.output))
        self.started_at = len(self.output)
        self.reader = threading.Thread(target=lambda: self.output.extend(self.process.stdout), daemon=True)
        self.reader.start()
        return self

    def wait_output(self, text, seconds=15):
        wait_for(lambda: any(text in line for line in self.output), seconds,
                 f"{text!r} from the responder:\n" + "".join(self.output))

    def __exit__(self, *exc):
        # Closing standard input is what stops the tool under Wine.
        if self.close_stdin_to_stop:
            self.process.stdin.close()
        else:
            self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=10)
        if exc[0] is None:
            assert self.process.returncode == 0, "".join(self.output)
            assert "stopped" in "".join(self.output[self.started_at:])


def native_responder(link, port, tmp_path, ns=None):
    # Debug lines tell when probing has ended ("mDNS names established").
    env = {**os.environ, "XDG_DATA_HOME": str(tmp_path), "NO_COLOR": "1", "CORVANE_LOG": "debug"}
    return Responder(in_ns(ns or link.a, str(TOOL), "--id", SERVER_ID, "--name", NAME, "--port", str(port)), env=env)


def check_avahi_view(lines, port, os_name):
    resolved = [f for f in lines if f[0] == "=" and f[2] == "IPv4"]
    assert len(resolved) == 1, lines
    fields = resolved[0]
    assert unescape_avahi(fields[3]) == expected_instance(port)
    assert fields[6] == expected_host().rstrip(".")
    assert fields[7] == ADDRESS_A
    assert fields[8] == str(port)
    # avahi-browse prints a TXT record's strings last first.
    assert re.findall(r'"([^"]*)"', fields[9])[::-1] == expected_txt(os_name)


def check_avahi_forgets(avahi, responder):
    # Goodbyes make avahi drop its cached entries within about a second.
    wait_for(lambda: not [f for f in avahi.browse(resolve=False) if f[0] == "+"], 5,
             "avahi to drop the service; responder output:\n" + "".join(responder.output))


# ---- Tests ----------------------------------------------------------------------------------

@pytest.mark.parametrize("port", [1978, 2000])
def test_peers_find_and_resolve_the_service(link, avahi, port, tmp_path):
    with native_responder(link, port, tmp_path) as responder:
        check_view(zeroconf_browse(link.b), port, "linux")
        check_view(zeroconf_browse(link.a), port, "linux")  # on the same port 5353
        check_avahi_view(avahi.browse(), port, "linux")
    check_avahi_forgets(avahi, responder)
    instance_field = f'name="{expected_instance(port)}"' if " " in expected_instance(port) else f"name={NAME}"
    assert any(f"INFO corvane_server::discovery: advertising on mDNS (_ostrel._tcp.local.) {instance_field} port={port}"
               in line for line in responder.output), "".join(responder.output)


def test_a_name_too_long_for_a_label_is_refused(link, tmp_path):
    env = {**os.environ, "XDG_DATA_HOME": str(tmp_path), "NO_COLOR": "1"}
    result = subprocess.run(in_ns(link.a, str(TOOL), "--id", SERVER_ID, "--name", "n" * 64), env=env,
                            capture_output=True, text=True, timeout=20)
    assert result.returncode == 1
    assert result.stderr.startswith("Error: building service info\n"), result.stderr


def test_second_computer_with_the_same_names_renames_itself(link, tmp_path):
    # Both namespaces share the machine's host name, so the second responder meets a taken
    # instance name and a taken host name (with other addresses) while probing.
    with native_responder(link, 1978, tmp_path / "first") as first:
        first.wait_output("mDNS names established")
        with native_responder(link, 1978, tmp_path / "second", ns=link.b) as second:
            found = {f["name"]: f for f in zeroconf_browse(link.b, seconds=10, instances=2)}
    host_label = expected_host()[: -len(".local.")]
    assert sorted(found) == [f"{NAME} (2).{SERVICE}", f"{NAME}.{SERVICE}"]
    first, renamed = found[f"{NAME}.{SERVICE}"], found[f"{NAME} (2).{SERVICE}"]
    assert first["server"] == expected_host() and ADDRESS_A in first["addresses"]
    assert renamed["server"] == f"{host_label}-2.local." and ADDRESS_B in renamed["addresses"]
    assert ADDRESS_A not in renamed["addresses"]
    assert any("renaming" in line for line in second.output), "".join(second.output)


@pytest.fixture
def wine_prefix():
    assert TOOL_EXE.exists(), f"{TOOL_EXE} is not built"
    prefix = winebed.Prefix()  # headless: the tool needs no display
    yield prefix
    prefix.close()


def test_windows_build_under_wine(link, avahi, wine_prefix):
    command = in_ns(link.a, *wine_prefix.command(TOOL_EXE, ["--id", SERVER_ID, "--name", NAME, "--port", "2000",
                                                            "--until-stdin-closes"]))
    with Responder(command, env={**wine_prefix.env, "NO_COLOR": "1"}, close_stdin_to_stop=True) as responder:
        check_view(zeroconf_browse(link.b), 2000, "windows")
        check_avahi_view(avahi.browse(), 2000, "windows")
    check_avahi_forgets(avahi, responder)


class ProbeCapture:
    """Listens in namespace b for the probes from side a while the block runs."""

    def __init__(self, link, seconds=8):
        self.process = subprocess.Popen(in_ns(link.b, "/usr/bin/python3", str(CAPTURE), ADDRESS_B, ADDRESS_A,
                                              str(seconds)), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert self.process.stderr.readline().strip() == "listening"

    def probes(self):
        out, err = self.process.communicate(timeout=30)
        assert self.process.returncode == 0, err
        return json.loads(out)


def check_probes(probes):
    # RFC 6762, 8.1: three probes a quarter second apart; the first asks for unicast answers
    # (a defender answers at once), the others for multicast ones.
    assert [p["unicast"] for p in probes] == [[True, True], [False, False], [False, False]], probes
    assert 0.2 <= probes[1]["at"] - probes[0]["at"] <= 0.75, probes


def test_the_first_probe_asks_for_unicast_answers(link, tmp_path):
    capture = ProbeCapture(link)
    with native_responder(link, 1978, tmp_path) as responder:
        responder.wait_output("mDNS names established")
    check_probes(capture.probes())


def test_windows_build_probes_and_answers_a_query_sent_to_it_alone(link, wine_prefix):
    capture = ProbeCapture(link, seconds=20)
    command = in_ns(link.a, *wine_prefix.command(TOOL_EXE, ["--id", SERVER_ID, "--name", NAME,
                                                            "--until-stdin-closes"]))
    with Responder(command, env={**wine_prefix.env, "NO_COLOR": "1"}, close_stdin_to_stop=True):
        check_probes(capture.probes())
        time.sleep(1.1)  # the announcements are over, nothing sent in the last second
        # RFC 6762, 5.5: sent to the responder's address from port 5353, answered to the querier.
        out = subprocess.run(in_ns(link.b, "/usr/bin/python3", str(QUERY), ADDRESS_B, ADDRESS_A, SERVICE, "PTR",
                                   "0.2", "1", "1.5", "--direct"), capture_output=True, text=True, timeout=30)
        seen = json.loads(out.stdout)
        assert seen["multicast"] == [] and len(seen["unicast"]) == 1, seen
