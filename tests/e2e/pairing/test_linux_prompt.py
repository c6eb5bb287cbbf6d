"""The approval prompt of the Linux build on a private X session, as the person at the computer meets
it: zenity's question answered Yes or No with the keyboard, a phone name that looks like markup, and
the phone falling back to PIN pairing when no question can be shown or it ends unanswered."""
import json
import os
import signal

import pytest

from conftest import approval_question, wait_for
from helpers import captioned_windows, gtk_has_taken_focus, xdotool
from phone import Phone, scenario
from xdesk import target  # noqa: F401 (fixture)


def answer(display, keys):
    """Waits for a question captioned "Corvane" and answers it with the keys as a person would: GTK takes
    only real key presses, so the window is brought to the front first. No is the default: ["Return"]
    and ["space"] say No, ["Tab", "space"] Yes, ["Escape"] closes it."""
    window = wait_for(lambda: captioned_windows(display), timeout=30, interval=0.2,
                      what="a question captioned Corvane")[0]
    wait_for(lambda: xdotool(display, "windowactivate", "--sync", window).returncode == 0, timeout=10,
             what="the question in front")
    # GTK reads the first key only once the window has taken the focus in.
    wait_for(lambda: gtk_has_taken_focus(display, window), timeout=10, what="the question taking the focus")
    xdotool(display, "key", "--delay", "150", *keys)


def recording_zenity(target):
    """Puts a zenity in front of the real one that notes each call's arguments (one file per call,
    NUL-separated) and then runs the real one; gives a function that reads the calls back in the order
    they were made. (A file named by its process id alone sorted "10003" before "9998".)"""
    calls = target.tmp / "zenity-calls"
    calls.mkdir()
    wrapper = target.bin_dir / "zenity"
    wrapper.write_text(f'#!/bin/sh\nprintf "%s\\0" "$@" > "{calls}/$(date +%s%N)-$$"\nexec /usr/bin/zenity "$@"\n')
    wrapper.chmod(0o755)
    return lambda: [f.read_bytes().decode().split("\0")[:-1] for f in sorted(calls.iterdir())]


def serving(target, server, display, env=None):
    # NO_AT_BRIDGE: zenity looks for an accessibility bus unless told there is none.
    return server(env={"DISPLAY": display, "NO_AT_BRIDGE": "1", **(env or {})}, dry_run=False)


@pytest.mark.parametrize("keys, approved", [(["Tab", "space"], True), (["Return"], False), (["space"], False),
                                            (["Escape"], False)], ids=["yes", "return", "space", "escape"])
def test_the_question_names_both_and_only_yes_admits(target, x_session, server, keys, approved):
    calls = recording_zenity(target)
    # Settings of the user's own for zenity's exit statuses change nothing.
    srv = serving(target, server, x_session, env={"ZENITY_OK": "1", "ZENITY_CANCEL": "0", "DIALOG_ESC": "0"})
    name = json.loads(srv.config.read_text())["name"]

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-1", '<b>Anna</b> & "Pixel"\n')
        await phone.expect("approval_pending")
        answer(x_session, keys)
        if approved:
            ok, welcome = await phone.expect("pair_ok", "welcome", timeout=20)
            assert welcome["os"] == "linux"
            return ok["token"]
        denied, _ = await phone.expect("pair_fail", "pair_required", timeout=20)
        assert denied == {"t": "pair_fail", "reason": "denied", "attempts_left": 5}

    token = scenario(flow())
    # zenity shows the text as it stands: the markup-like name is not read as markup; the line
    # break the name ended in shows as a mark.
    (call,) = calls()
    shown = "<b>Anna</b> & Pixel\ufffd"
    assert f"--text={approval_question(shown, name)}" in call and "--no-markup" in call, call
    assert "--default-cancel" in call, call
    assert "--title=Corvane" in call and call[0] == "--question", call
    trusted = [d["device_id"] for d in json.loads(srv.config.read_text())["trusted"]]
    if approved:
        wait_for(lambda: srv.log_lines("approved at the computer"), what="the approval log line")
        assert trusted == ["phone-1"]

        async def token_login():
            phone = await Phone.connect(srv.port)
            await phone.hello("phone-1", "Pixel", token=token)
            await phone.expect("welcome")

        scenario(token_login())
    else:
        wait_for(lambda: srv.log_lines("denied at the computer"), what="the denial log line")
        assert trusted == []


def zenity_processes(display):
    """The zenity processes showing on the display."""
    return [int(pid) for window in captioned_windows(display)
            if (pid := xdotool(display, "getwindowpid", window).stdout.strip()).isdigit()]


@pytest.mark.parametrize("how", ["zenity missing", "zenity killed"])
def test_no_answer_at_the_computer_falls_back_to_the_pin(target, x_session, server, how):
    env = {"PATH": str(target.bin_dir)} if how == "zenity missing" else {}
    srv = serving(target, server, x_session, env=env)

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-2", "Tablet")
        await phone.expect("approval_pending")
        if how == "zenity killed":
            pids = wait_for(lambda: zenity_processes(x_session), timeout=30, what="the question on the screen")
            os.kill(pids[0], signal.SIGKILL)
        assert (await phone.recv(timeout=20))["t"] == "pair_required"
        token, welcome = await phone.pair(srv.pin(), "phone-2", "Tablet")
        assert welcome["os"] == "linux"

    scenario(flow())
    wait_for(lambda: srv.log_lines("no answer at the computer; PIN it is"), what="the log line")


@pytest.mark.parametrize("how", ["closes", "drops"])
def test_a_phone_that_leaves_takes_its_question_with_it(target, x_session, server, how):
    """The question closes when its phone goes (a close, or a connection that just drops), and nothing
    about that phone is saved: a Yes could no longer reach it."""
    srv = serving(target, server, x_session)

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-3", "Living room TV")
        await phone.expect("approval_pending")
        wait_for(lambda: zenity_processes(x_session), timeout=30, what="the question on the screen")
        if how == "closes":
            await phone.close()
        else:
            phone.ws.transport.abort()

    scenario(flow())
    wait_for(lambda: not captioned_windows(x_session), timeout=20, what="the question closing")
    wait_for(lambda: srv.log_lines("the phone left before the answer at the computer; nothing saved"),
             what="the log line")
    assert json.loads(srv.config.read_text())["trusted"] == []
    assert not srv.log_lines("approved at the computer")


def test_a_yes_after_the_phone_has_left_adds_nobody(target, x_session, server):
    """A question that outlives its phone (here a zenity that will not be ended) and is then answered
    Yes saves nothing: the phone never received a token."""
    shown, told, answer = target.tmp / "shown", target.tmp / "told to close", target.tmp / "answer"
    stand_in = target.bin_dir / "zenity"
    stand_in.write_text(f"#!/bin/sh\ntrap 'touch \"{told}\"' TERM\ntouch \"{shown}\"\n"
                        f"while [ ! -e \"{answer}\" ]; do sleep 0.05; done\nexit 10\n")  # 10: Yes (ZENITY_OK)
    stand_in.chmod(0o755)
    srv = serving(target, server, x_session)

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-4", "Living room TV")
        await phone.expect("approval_pending")
        wait_for(shown.exists, timeout=30, what="the question on the screen")
        phone.ws.transport.abort()

    scenario(flow())
    wait_for(told.exists, timeout=30, what="the server telling the question to close")
    answer.touch()
    wait_for(lambda: srv.log_lines("the phone left before the answer at the computer; nothing saved"),
             what="the log line")
    assert json.loads(srv.config.read_text())["trusted"] == []
    assert not srv.log_lines("approved at the computer")
