"""The approval prompt of the Windows build under Wine against keys meant for another window. The keys
go through XTEST to the window with the focus, as a person typing into an editor sends them when the
prompt has just taken the focus: No is the default answer, nothing typed in the prompt's first moment
answers it, a deliberate Yes still pairs, and a phone that leaves takes its question with it."""
import json
import time

import pytest

from conftest import wait_for
from helpers import captioned_windows
from phone import Phone, scenario
from test_server_wine import WINDOW_TEXT, prompt_takes_answers, target, xdotool  # noqa: F401 (target is a fixture)


def shown_prompt(target):
    windows = captioned_windows(target.prefix.display, visible_only=True)
    return windows[0] if windows else None


def type_into_focus(target, window, *keys):
    """XTEST key presses to the focused window; the prompt holds the focus, as it takes it on Windows."""
    xdotool(target, "windowfocus", "--sync", window)
    time.sleep(0.2)  # Wine has taken the focus in (keys sent sooner may go nowhere)
    done = xdotool(target, "key", "--delay", "40", *keys)
    assert done.returncode == 0, done.stderr


# How long after the prompt appears keys keep coming in the tests of its first moment: well within
# the second in which it takes none, counted from when it was found on the screen (later than shown).
FIRST_MOMENT = 0.5


def type_in_first_moment(target, window, key):
    """A person still typing into the editor as the prompt appears: the key again and again, for the
    prompt's first moment (the first ones may come before Wine has given the prompt the focus)."""
    began = time.monotonic()
    xdotool(target, "windowfocus", "--sync", window)
    while time.monotonic() - began < FIRST_MOMENT:
        xdotool(target, "key", key)


def focused_button(target):
    """The label of the prompt's control that has the keyboard focus ("&Yes" or "&No")."""
    shown = target.prefix.run(str(WINDOW_TEXT), ["--focused", "Corvane"], capture_output=True, text=True)
    return shown.stdout if shown.returncode == 0 else None


def trusted_ids(srv):
    return [d["device_id"] for d in json.loads(srv.config.read_text())["trusted"]]


async def asking_phone(srv, target, device_id):
    """A phone whose approval prompt has just appeared; gives the phone and the prompt's window."""
    phone = await Phone.connect(srv.port)
    await phone.hello(device_id, "Living room TV")
    await phone.expect("approval_pending")
    window = wait_for(lambda: shown_prompt(target), timeout=60, interval=0.05, what="the approval prompt")
    return phone, window


@pytest.mark.parametrize("key", ["Return", "space"])
def test_keys_meant_for_another_window_never_pair(target, server, key):
    srv = server()

    async def flow():
        phone, window = await asking_phone(srv, target, "phone-1")
        # Typed in the moment the prompt appears: dropped, and the prompt stays, its buttons greyed.
        type_in_first_moment(target, window, key)
        wait_for(lambda: prompt_takes_answers(target), timeout=60, interval=0.2, what="the prompt taking answers")
        assert shown_prompt(target) == window, "a key typed in the prompt's first moment answered it"
        await phone.silent(0.5)
        # Typed later: the key answers the default, No.
        type_into_focus(target, window, key)
        denied, _ = await phone.expect("pair_fail", "pair_required", timeout=30)
        assert denied == {"t": "pair_fail", "reason": "denied", "attempts_left": 5}

    scenario(flow())
    wait_for(lambda: srv.log_lines("denied at the computer"), what="the denial log line")
    assert trusted_ids(srv) == []
    assert not srv.log_lines("approved at the computer")


@pytest.mark.parametrize("typed", [
    ["Tab", "Return"],                              # a form's next field, then its submit
    ["h", "i", "Tab", "space"],                     # an editor's indent, then a space
    ["Tab", "y", "e", "s", "Return", "space", "Return"],
])
def test_typing_that_runs_on_into_the_prompt_never_says_yes(target, server, typed):
    """Keys typed long after the prompt's first second, as a form or an editor takes them: Tab moves
    the focus from No to Yes, and what follows must not answer Yes."""
    srv = server()

    async def flow():
        phone, window = await asking_phone(srv, target, "phone-4")
        wait_for(lambda: prompt_takes_answers(target), timeout=60, interval=0.2, what="the prompt taking answers")
        # The keys reach the prompt: No has the focus before them and Yes after them.
        assert wait_for(lambda: focused_button(target), timeout=10, what="the focused button") == "&No"
        type_into_focus(target, window, *typed)
        time.sleep(0.3)
        assert focused_button(target) == "&Yes", "the keys closed the prompt or did not reach it"
        # An answer takes a moment to reach the phone (the box closes, the phone is saved).
        await phone.silent(3.0)
        assert shown_prompt(target) == window, "keys moved to Yes answered the prompt"
        # A deliberate Yes.
        type_into_focus(target, window, "alt+y")
        await phone.expect("pair_ok", "welcome", timeout=30)

    scenario(flow())
    wait_for(lambda: srv.log_lines("approved at the computer"), what="the approval log line")
    assert trusted_ids(srv) == ["phone-4"]


def test_a_deliberate_yes_still_pairs(target, server):
    srv = server()

    async def flow():
        phone, window = await asking_phone(srv, target, "phone-2")
        type_in_first_moment(target, window, "alt+y")  # too early: dropped
        wait_for(lambda: prompt_takes_answers(target), timeout=60, interval=0.2, what="the prompt taking answers")
        assert shown_prompt(target) == window, "Alt+Y in the prompt's first moment answered it"
        # A typed "y" says nothing: no letter answers without Alt.
        type_into_focus(target, window, "y", "n")
        await phone.silent(0.5)
        # Alt+Y, with the focus on No, the default.
        type_into_focus(target, window, "alt+y")
        await phone.expect("pair_ok", "welcome", timeout=30)

    scenario(flow())
    wait_for(lambda: srv.log_lines("approved at the computer"), what="the approval log line")
    assert trusted_ids(srv) == ["phone-2"]


@pytest.mark.parametrize("how", ["closes", "drops"])
def test_a_phone_that_leaves_takes_its_question_with_it(target, server, how):
    srv = server()

    async def flow():
        phone, _ = await asking_phone(srv, target, "phone-3")
        if how == "closes":
            await phone.close()
        else:
            phone.ws.transport.abort()

    scenario(flow())
    wait_for(lambda: not shown_prompt(target), timeout=30, what="the prompt closing")
    wait_for(lambda: srv.log_lines("the phone left before the answer at the computer; nothing saved"),
             what="the log line")
    assert trusted_ids(srv) == []
    assert not srv.log_lines("approved at the computer")
