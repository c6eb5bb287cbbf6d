"""Start-up as a user meets it: help, version, usage errors, report modes, configuration and log file."""
import json
import re

import pytest

from conftest import NativeTarget, answer_question, free_port, wait_for

HELP_LINES = [
    ("--name NAME", "Display name advertised on the network (persisted)"),
    ("--port PORT", "Listen port (persisted; default 1978)"),
    ("--dry-run", "Count input events instead of injecting them (no permissions needed)"),
    ("--check", "Report the Accessibility permission status and exit"),
    ("--ble-check", "Report whether Bluetooth is usable from this process, then exit"),
    ("--ble-request", "Ask macOS for Bluetooth access in the foreground, so the system prompt can actually appear, then exit"),
    ("--serve", "Always serve, never fall back to showing the pairing page. The login agent passes this: without it, a relaunch that races the previous instance would open a browser tab and exit instead of serving"),
    ("--uninstall", "Remove Corvane from this computer (Windows)"),
    ("--pair", "Show the pairing page (QR + PIN) for a server already running"),
    ("--reset-trusted", "Forget all paired devices"),
    ("--allow-shell", "Let macros run shell commands (off by default: any paired phone could then execute arbitrary commands on this computer)"),
    ("--config CONFIG", "Alternate config file path (default: OS config dir /Corvane/config.json)"),
]

UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
ANSI = "\x1b["


def test_help_lists_every_option_in_order(target):
    result = target.run("--help")
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert "Desktop companion for the Corvane iOS app: LAN discovery, pairing, and input injection." in out
    positions = []
    for option, text in [("-h,--help", "Print help"), ("-V,--version", "Print version")] + HELP_LINES:
        line = re.search(re.escape(option) + r"\s+" + re.escape(text) + "\n", out)
        assert line, f"{option} with its help text is missing:\n{out}"
        positions.append(line.start())
    assert positions == sorted(positions)


@pytest.mark.parametrize("flag", ["--version", "-V"])
def test_version(target, flag):
    result = target.run(flag)
    assert (result.returncode, result.stdout) == (0, "corvane-server 0.1.0\n")


@pytest.mark.parametrize("args", [["--port", "70000"], ["--bogus"], ["--port"], ["--port", "abc"]])
def test_rejected_command_line_exits_with_2(target, args):
    result = target.run(*args)
    assert result.returncode == 2
    assert result.stdout == ""
    assert "Usage: corvane-server" in result.stderr


# --check's report of this computer: Wine's firewall object answers nothing and its network list
# names some category; the Linux build reads no firewall and says whether it reaches a display.
CHECK_REPORT = {
    "windows": r"Firewall: not known \(Windows did not say\)\nNetwork: (public|private|domain|not known)\n"
               r"Input: reaches the window in front\n",
    "native": r"Firewall: not checked on this system\nNetwork: not checked on this system\n"
              r"Display: not reachable \(DISPLAY is unset or cannot be reached\): input and the desktop actions are "
              r"not available\nInput: not available without a display\n",
}


def test_check_reports_this_computer_and_wins_over_uninstall(target):
    result = target.run("--check", "--uninstall")
    assert result.returncode == 0
    assert re.fullmatch(CHECK_REPORT[target.kind], result.stdout), result.stdout
    assert not target.default_config.exists(), "--check touches no configuration"


def test_check_on_a_linux_desktop_says_the_display_is_reachable(x_session, tmp_path):
    result = NativeTarget(tmp_path).run("--check", env={"DISPLAY": x_session})
    assert result.returncode == 0
    assert result.stdout.splitlines()[2:] == ["Display: reachable", "Input: reaches the window in front"], result.stdout


def test_uninstall_with_nothing_installed_succeeds_and_keeps_the_configuration(target):
    if target.kind == "windows":
        pytest.skip("the Windows build's removal is watched in test_win_install.py")
    target.default_config.parent.mkdir(parents=True)
    target.default_config.write_text('{"name": "Desk"}')
    result = target.run("--uninstall")
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == (
        f"Corvane was removed.\nRemoved: the program ({target.data_home / 'Corvane'}), the autostart entry, the "
        "applications menu entry and the icon.\n"
        f"Kept: your paired phones, in {target.default_config}, so that Corvane knows them again if you install it "
        "later. Delete that file to forget them too.\n"), result.stdout
    assert target.default_config.read_text() == '{"name": "Desk"}'


def expected_fresh_form(config):
    return ('{\n  "server_id": "%s",\n  "name": %s,\n  "port": 1978,\n  "trusted": []\n}'
            % (config["server_id"], json.dumps(config["name"], ensure_ascii=False)))


def test_fresh_configuration_at_the_default_location(target, start):
    server = start("--serve", "--dry-run")
    wait_for(target.default_config.exists, what="the configuration file")
    text = wait_for(lambda: target.default_config.read_text(encoding="utf-8"), what="its content")
    config = json.loads(text)
    assert UUID.fullmatch(config["server_id"])
    assert text == expected_fresh_form(config)
    assert not config["name"].endswith(".local")
    assert server.proc.poll() is None, "serve mode keeps running"


def test_fresh_configuration_at_an_explicit_path_in_missing_folders(target, start, tmp_path):
    path = tmp_path / "deep" / "er" / "c.json"
    target.legacy_config.parent.mkdir(parents=True)
    target.legacy_config.write_text('{"server_id": "old", "name": "Old", "port": 1978}')
    start("--serve", "--dry-run", "--config", target.arg_path(path))
    wait_for(path.exists, what="the configuration file")
    text = wait_for(lambda: path.read_text(encoding="utf-8"), what="its content")
    assert text == expected_fresh_form(json.loads(text)), "an explicit path never migrates"
    assert not target.default_config.exists()


def test_legacy_configuration_is_migrated_and_left_untouched(target, start):
    legacy = ('{"server_id": "4a1c2a3b-0000-4000-8000-000000000001", "name": "Studio", "port": 2000, '
              '"trusted": [{"device_id": "p1", "name": "Anna", "token_hash": "ab", "added_unix": 5}], "extra": 1}')
    target.legacy_config.parent.mkdir(parents=True)
    target.legacy_config.write_text(legacy)
    start("--serve", "--dry-run")
    text = wait_for(lambda: target.default_config.exists() and target.default_config.read_text(), what="migration")
    assert json.loads(text) == {"server_id": "4a1c2a3b-0000-4000-8000-000000000001", "name": "Studio", "port": 2000,
                                "trusted": [{"device_id": "p1", "name": "Anna", "token_hash": "ab", "added_unix": 5}]}
    assert target.legacy_config.read_text() == legacy
    wait_for(lambda: target.log_file.exists() and "migrated config from " in target.log_file.read_text(),
             what="the migration log line")
    assert "devices=1" in target.log_file.read_text()


def test_name_port_and_reset_are_persisted(target, start, tmp_path):
    path = tmp_path / "c.json"
    path.write_text(json.dumps({"server_id": "id-1", "name": "Before", "port": 1978,
                                "trusted": [{"device_id": "p", "name": "P", "token_hash": "h", "added_unix": 1}]}))
    server = start("--serve", "--dry-run", "--config", target.arg_path(path), "--name", "Desk PC", "--port", "2000",
                   "--reset-trusted")
    server.wait_output("Trusted devices cleared.\n")
    saved = {"server_id": "id-1", "name": "Desk PC", "port": 2000, "trusted": []}
    assert json.loads(path.read_text()) == saved
    server.wait_output("listening on 0.0.0.0:2000")
    server.stop()
    # The next start without options serves what was saved, and changes nothing.
    again = start("--serve", "--dry-run", "--config", target.arg_path(path), env={"NO_COLOR": "1"})
    again.wait_output("listening on 0.0.0.0:2000", timeout=60)
    again.wait_output("  Desk PC \u2014 ")
    assert "Trusted devices cleared." not in again.stdout
    assert json.loads(path.read_text()) == saved
    assert again.proc.poll() is None


@pytest.mark.parametrize("content, problem", [
    ("{not json", "key must be a string"),
    ('{"server_id": "id", "name": "n", "port": 70000}', "invalid value: integer `70000`, expected u16"),
    ('{"server_id": "id", "name": "n"}', "missing field `port`"),
    ('{"server_id": "id", "server_id": "x", "name": "n", "port": 1}', "duplicate field `server_id`"),
])
def test_broken_configuration_is_refused_and_untouched(target, tmp_path, content, problem):
    path = tmp_path / "config.json"
    path.write_text(content)
    result = target.run("--serve", "--dry-run", "--config", target.arg_path(path))
    assert result.returncode == 1
    shown = target.arg_path(path)
    assert re.fullmatch(r"Error: parsing %s\n\nCaused by:\n    %s at line \d+ column \d+\n"
                        % (re.escape(shown), re.escape(problem)), result.stderr), result.stderr
    assert path.read_text() == content


def test_log_file_is_created_by_every_start_and_appended(target, start, tmp_path):
    target.run("--help")
    assert target.log_file.exists(), "logging is set up before the command line is parsed"
    config = target.arg_path(tmp_path / "c.json")
    before = ""
    for starts in (1, 2):
        server = start("--serve", "--dry-run", "--config", config, "--allow-shell", env={"NO_COLOR": "1"})
        log = wait_for(lambda: (text := target.log_file.read_text(encoding="utf-8")).count("ENABLED") == starts and text,
                       what=f"the line of start {starts} in the log file")
        assert log.startswith(before), "the file is appended to, never truncated"
        before = log
        server.stop()


def test_log_lines_are_coloured_on_the_console_only(target, start, tmp_path):
    path = tmp_path / "legacy-free.json"
    coloured = start("--serve", "--dry-run", "--config", target.arg_path(path), "--allow-shell")
    coloured.wait_output("shell steps in macros are ENABLED")
    coloured.stop()
    plain = start("--serve", "--dry-run", "--config", target.arg_path(path), "--allow-shell", env={"NO_COLOR": "1"})
    plain.wait_output("shell steps in macros are ENABLED")
    plain.stop()
    line = [l for l in coloured.stdout.splitlines() if "ENABLED" in l][0]
    assert ANSI in line
    plain_line = [l for l in plain.stdout.splitlines() if "ENABLED" in l][0]
    assert ANSI not in plain_line
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z  WARN corvane_server: shell steps in macros are "
                        r"ENABLED \u2014 any paired device can run commands", plain_line), plain_line
    log = wait_for(lambda: target.log_file.read_text(encoding="utf-8").count("ENABLED") >= 2 and
                   target.log_file.read_text(encoding="utf-8"), what="both lines in the log file")
    assert ANSI not in log


def test_pair_opens_the_page_of_the_effective_port_and_applies_nothing(target, tmp_path):
    target.as_installed()
    path = tmp_path / "c.json"
    path.write_text('{"server_id": "id", "name": "n", "port": 1978, "trusted": '
                    '[{"device_id": "p", "name": "P", "token_hash": "h", "added_unix": 1}]}')
    before = path.read_text()
    result = target.run("--pair", "--reset-trusted", "--port", "2000", "--config", target.arg_path(path))
    assert result.returncode == 0, result.stderr
    assert target.browser_calls()[-1].endswith("http://127.0.0.1:2001/")
    assert path.read_text() == before


def test_failing_browser_is_reported(target, tmp_path):
    if target.kind == "windows":
        pytest.skip("Wine's browser launcher does not pass the browser's exit status back to `start`")
    result = target.run("--pair", "--config", target.arg_path(tmp_path / "c.json"), env={"FAKE_BROWSER_STATUS": "3"})
    assert result.returncode == 1
    assert result.stderr.startswith("Error: opening the browser failed with exit code: ")


def test_without_a_display_a_start_serves_without_opening_the_page(target, start, tmp_path):
    if target.kind == "windows":
        pytest.skip("Windows always has a desktop to show the page on")
    # Not the installed copy and not --serve: on a desktop the page would open once it serves.
    running = start("--dry-run", "--port", str(free_port()), "--config", target.arg_path(tmp_path / "c.json"),
                    env={"NO_COLOR": "1"})
    running.wait_output("no display to show the pairing page on; it is at http://127.0.0.1:")
    running.wait_output("listening on 0.0.0.0:")
    import time
    time.sleep(1)
    assert target.browser_calls() == [], "xdg-open is not run where no page can be shown"
    assert running.proc.poll() is None and running.stderr == ""


def test_second_start_hands_over_to_the_running_instance(target, server, tmp_path):
    srv = server()
    before = srv.config.read_text()
    target.as_installed()
    result = target.run("--port", str(srv.port), "--config", target.arg_path(srv.config), "--name", "Other",
                        "--reset-trusted", timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "Corvane is already running \u2014 opening the pairing page.\n"
    assert target.browser_calls()[-1].endswith(f"http://127.0.0.1:{srv.port + 1}/")
    assert srv.config.read_text() == before, "name, port and reset are not applied"


def test_serve_on_a_port_this_program_serves_leaves_it_to_serve(target, server, start, tmp_path):
    """A start at sign-in that races a copy already serving ends quietly, announcing nothing."""
    srv = server()
    other = start("--serve", "--dry-run", "--port", str(srv.port), "--config", target.arg_path(tmp_path / "o.json"),
                  env={"NO_COLOR": "1"})
    assert other.proc.wait(timeout=60) == 0, other.stderr
    other.stop()
    assert "Corvane is already running on this port; this copy ends" in other.stdout
    assert "advertising on mDNS" not in other.stdout, "nothing is announced for a copy that does not serve"
    assert other.stderr == ""


def message_box_text(target):
    """The text of the message box captioned "Corvane" of the Windows build, once it shows; then it is answered."""
    import subprocess
    import tempfile
    from windesk import tool

    def text():
        with tempfile.TemporaryFile() as out:
            status = target.prefix.run(str(tool("window_text")), ["Corvane"], stdout=out,
                                       stderr=subprocess.DEVNULL).returncode
            out.seek(0)
            return status == 0 and out.read().decode().replace("\r\n", "\n")
    shown = wait_for(text, timeout=60, interval=0.3, what="a message box captioned Corvane")
    answer_question(target.prefix.display, ["Return"])
    return shown


@pytest.mark.parametrize("serve", [True, False], ids=["at sign-in", "from the menu"])
def test_a_port_another_program_holds_is_said_in_words(target, start, tmp_path, serve):
    """Another program holds the port: no hand-over to it, nothing announced, and the person is told what to do."""
    import socket
    holder = socket.socket()
    holder.bind(("0.0.0.0", 0))
    holder.listen()
    port = holder.getsockname()[1]
    target.as_installed()
    args = (["--serve"] if serve else []) + ["--dry-run", "--port", str(port), "--config",
                                              target.arg_path(tmp_path / "c.json")]
    try:
        running = start(*args, env={"NO_COLOR": "1"})
        said = f"Port {port} is used by another program, so Corvane cannot serve phones."
        if target.kind == "windows":
            shown = message_box_text(target)
            assert said in shown and "--port" in shown and "Unknown error" not in shown, shown
        assert running.proc.wait(timeout=60) == 1
        running.stop()
    finally:
        holder.close()
    assert running.stderr.startswith(f"Error: {said}\n\nClose that program and start Corvane again"), running.stderr
    assert f"binding 0.0.0.0:{port}" in running.stderr
    assert "already in use" in running.stderr and "Unknown error" not in running.stderr, running.stderr
    assert "already running" not in running.stdout
    assert target.browser_calls() == [], "a page nobody serves is not opened"
    assert "advertising on mDNS" not in running.stdout, "nothing is announced for a server that is not there"
