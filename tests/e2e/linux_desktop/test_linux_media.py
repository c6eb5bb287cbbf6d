"""The Linux build's power acts on a private X session, as stand-ins for logind's and systemd's tools record
them (media and volume keys: tests/e2e/desktop)."""

from conftest import wait_for
from helpers import trusted_config
from phone import scenario
from xdesk import Hand, target  # noqa: F401 (fixture)


def stand_in_tools(folder, log, exit_file):
    """loginctl and systemctl that record how they were started and exit with the code in `exit_file`
    (0 without it). They use shell built-ins only: the server runs with nothing else on its PATH."""
    folder.mkdir()
    for name in ("loginctl", "systemctl"):
        path = folder / name
        path.write_text(f'#!/bin/sh\nline="${{0##*/}}"\nfor arg in "$@"; do line="$line\t$arg"; done\n'
                        f'printf "%s\\n" "$line" >> "{log}"\ncode=0\n'
                        f'[ -f "{exit_file}" ] && read -r code < "{exit_file}"\nexit "$code"\n')
        path.chmod(0o755)


def test_power_acts_run_logind_and_systemd_tools(x_session, server, tmp_path):
    tools, calls, exit_file = tmp_path / "tools", tmp_path / "calls.log", tmp_path / "exit-code"
    stand_in_tools(tools, calls, exit_file)
    # Only the stand-ins can be found: the machine's own tools are never within reach.
    env = {"DISPLAY": x_session, "PATH": str(tools)}
    in_session = server(config=trusted_config(tmp_path / "c1.json"), dry_run=False, env={**env, "XDG_SESSION_ID": "c7"})
    no_session = server(config=trusted_config(tmp_path / "c2.json"), dry_run=False, env={**env, "XDG_SESSION_ID": ""})

    def recorded():
        lines = calls.read_text().splitlines() if calls.exists() else []
        calls.unlink(missing_ok=True)
        return [line.split("\t") for line in lines]

    async def phone_asks():
        hand = await Hand.signed_in(in_session.port)
        for act, started in [("lock", ["loginctl", "lock-session"]), ("sleep", ["systemctl", "suspend"]),
                             ("logoff", ["loginctl", "terminate-session", "c7"]),
                             ("restart", ["systemctl", "reboot"]), ("shutdown", ["systemctl", "poweroff"])]:
            await hand.do({"t": "power", "act": act})
            assert recorded() == [started], act

        refusals = [("restart", "3", "systemctl exited with exit code: 3"),
                    ("lock", "255", "loginctl exited with exit code: 255"),
                    ("hibernate", "0", 'unknown power action: "hibernate"')]
        for act, code, message in refusals:
            exit_file.write_text(code)
            answer = await hand.answer({"t": "power", "act": act})
            assert answer == {"t": "nack", "id": hand.next_id, "code": "action", "msg": message}, act
        assert len(recorded()) == 2
        exit_file.unlink()

        # A tool that cannot be started is refused with the system's reason.
        (tools / "loginctl").unlink()
        answer = await hand.answer({"t": "power", "act": "lock"})
        assert answer == {"t": "nack", "id": hand.next_id, "code": "action", "msg": "No such file or directory"}

        # Without an id a failure is not answered, and success neither.
        await hand.phone.send({"t": "power", "act": "logoff"})
        await hand.phone.send({"t": "power", "act": "shutdown"})
        await hand.phone.send({"t": "ping", "id": 99})
        assert await hand.phone.recv() == {"t": "pong", "id": 99}
        wait_for(calls.exists, what="the id-less shutdown")
        await hand.phone.silent(1.0)
        assert recorded() == [["systemctl", "poweroff"]]

        # Logging off needs the session's id; the other acts do not.
        stranger = await Hand.signed_in(no_session.port)
        answer = await stranger.answer({"t": "power", "act": "logoff"})
        assert answer == {"t": "nack", "id": stranger.next_id, "code": "action",
                          "msg": "logging off needs the login session, and XDG_SESSION_ID is not set"}
        await stranger.do({"t": "power", "act": "sleep"})
        assert recorded() == [["systemctl", "suspend"]]

    scenario(phone_asks())
