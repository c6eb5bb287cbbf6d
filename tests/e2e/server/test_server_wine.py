"""The Windows build under Wine as a phone and the person at the computer meet it: the approval
prompt answered with xdotool, PIN pairing, token login, and input reaching the X pointer."""
import json

from conftest import ROOT, approval_question, wait_for
import helpers
from helpers import captioned_windows
from phone import Phone, motion, scenario
from windesk import target  # noqa: F401 (fixture; the Windows build only)

WINDOW_TEXT = ROOT / "build" / "windows" / "tests" / "window_text.exe"


def xdotool(target, *args):
    return helpers.xdotool(target.prefix.display, *args)


def prompt_windows(target):
    return captioned_windows(target.prefix.display)


def prompt_window(target):
    windows = prompt_windows(target)
    return windows[0] if windows else None


def prompt_takes_answers(target):
    """Whether the approval prompt is on the screen with none of its buttons greyed out (for its first
    moment it takes no answer)."""
    shown = target.prefix.run(str(WINDOW_TEXT), ["--disabled", "Corvane"], capture_output=True, text=True)
    return shown.returncode == 0 and shown.stdout == ""


def answer_prompt(target, yes):
    """Answers the approval prompt once it takes answers: Return says No, the default; Yes is Alt+Y
    (no key typed into the box without Alt says Yes)."""
    window = wait_for(lambda: prompt_window(target), timeout=60, what="the approval prompt")
    wait_for(lambda: prompt_takes_answers(target), timeout=60, interval=0.2, what="the prompt taking answers")
    xdotool(target, "key", "--window", window, "alt+y" if yes else "Return")
    return window


def pointer(target):
    out = xdotool(target, "getmouselocation", "--shell").stdout
    values = dict(line.split("=") for line in out.split())
    return int(values["X"]), int(values["Y"])


def test_prompt_shows_the_cleaned_names_and_yes_admits(target, server):
    srv = server()

    async def phone_asks():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-1", 'Anna\'s "Pixel"\n')
        await phone.expect("approval_pending")
        wait_for(lambda: prompt_window(target), timeout=60, what="the approval prompt")
        texts = target.prefix.run(str(WINDOW_TEXT), ["Corvane"], capture_output=True, text=True).stdout
        name = json.loads(srv.config.read_text())["name"]
        assert approval_question("Anna's Pixel\ufffd", name, kind="windows") in texts.replace("\r\n", "\n").split("\n--\n"), texts
        answer_prompt(target, yes=True)
        ok, welcome = await phone.expect("pair_ok", "welcome", timeout=30)
        assert welcome["os"] == "windows"
        return ok["token"]

    token = scenario(phone_asks())
    wait_for(lambda: srv.log_lines("approved at the computer"), what="the approval log line")
    trusted = json.loads(srv.config.read_text())["trusted"]
    assert [d["device_id"] for d in trusted] == ["phone-1"]

    async def token_login():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-1", "Pixel", token=token)
        await phone.expect("welcome")

    scenario(token_login())


def test_no_at_the_prompt_then_pin_pairing(target, server):
    srv = server()

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-2", "Tablet")
        await phone.expect("approval_pending")
        answer_prompt(target, yes=False)
        denied, required = await phone.expect("pair_fail", "pair_required")
        assert denied == {"t": "pair_fail", "reason": "denied", "attempts_left": 5}
        token, welcome = await phone.pair(srv.pin(), "phone-2", "Tablet")
        assert welcome["os"] == "windows"

    scenario(flow())
    wait_for(lambda: srv.log_lines("denied at the computer device=Tablet"), what="the denial log line")
    srv.pin(after=1)  # the banner shows the next PIN


def injecting_server(target, start, tmp_path, env=None, testhooks=False, running_of=None):
    """A server that really injects (no dry run); gives its port (and puts its process in the list
    `running_of`)."""
    from conftest import free_port
    port = free_port()
    running = start("--serve", "--port", str(port), "--config", target.arg_path(tmp_path / "c.json"),
                    env={"NO_COLOR": "1", **(env or {})}, testhooks=testhooks)
    running.wait_output(f"listening on 0.0.0.0:{port}", timeout=60)
    if running_of is not None:
        running_of.append(running)
    return port


async def approved_phone(target, port, device_id):
    """A phone let in by a Yes at the prompt."""
    phone = await Phone.connect(port)
    await phone.hello(device_id, "Pixel")
    await phone.expect("approval_pending")
    answer_prompt(target, yes=True)
    await phone.expect("pair_ok", "welcome", passing=("focus",))
    return phone


def test_input_commands_move_the_x_pointer(target, start, tmp_path):
    port = injecting_server(target, start, tmp_path)

    async def flow():
        phone = await approved_phone(target, port, "phone-3")
        await phone.send({"t": "move_abs", "x": 0.5, "y": 0.5, "id": 1})
        # The focus moved while the prompt was open: its pushes may come first.
        assert await phone.expect("ack", passing=("focus",)) == {"t": "ack", "id": 1}
        assert pointer(target) == (960, 540)
        await phone.send(motion((1, 100, -40), (1, 10, 0)))
        wait_for(lambda: pointer(target) == (1070, 500), what="the relative moves")
        await phone.send({"t": "move_abs", "x": 7.5, "y": -3, "id": 2})
        assert await phone.expect("ack", passing=("focus",)) == {"t": "ack", "id": 2}
        assert pointer(target) == (1919, 0)

    scenario(flow())


def test_click_while_the_injector_is_gone(target, start, tmp_path):
    port = injecting_server(target, start, tmp_path, env={"CORVANE_TEST_INJECTOR": "closed"}, testhooks=True)

    async def flow():
        phone = await approved_phone(target, port, "phone-4")
        await phone.send({"t": "click", "btn": "l", "id": 1})
        assert await phone.expect("nack", passing=("focus",)) == \
            {"t": "nack", "id": 1, "code": "injector", "msg": "injector unavailable"}

    scenario(flow())


def test_input_the_window_in_front_cannot_take_is_refused_in_words_and_motion_is_dropped(target, start, tmp_path):
    """An administrator's window in front (the test build's gate says so: Wine runs every program at one
    level): each command with an id gets nack "inject" in words, motion moves nothing, and the icon's
    notice names the program once, its name cleaned."""
    servers = []
    port = injecting_server(target, start, tmp_path, env={"CORVANE_TEST_FOREGROUND": "elevated"}, testhooks=True,
                            running_of=servers)
    refused = {"code": "inject", "msg": "the window in front runs as administrator, so input cannot reach it"}

    async def flow():
        phone = await approved_phone(target, port, "phone-6")
        before = pointer(target)
        await phone.send({"t": "click", "btn": "l", "id": 1})
        assert await phone.recv() == {"t": "nack", "id": 1, **refused}
        await phone.send(motion((1, 100, 100), (1, -30, 20)))
        await phone.send({"t": "key_text", "text": "typed", "id": 2})
        assert await phone.recv() == {"t": "nack", "id": 2, **refused}
        await phone.send({"t": "move_abs", "x": 0.1, "y": 0.1, "id": 3})
        assert await phone.recv() == {"t": "nack", "id": 3, **refused}
        assert pointer(target) == before, "refused input moved the pointer"

    scenario(flow())
    notices = [line for line in servers[0].stdout.splitlines() if "notice: Corvane cannot control" in line]
    assert [line.split("notice: ")[1] for line in notices] == ["Corvane cannot control Task\ufffdMgr: it runs as administrator"]


def test_pings_are_answered_and_prompts_are_bounded_while_prompts_are_open(target, server):
    srv = server()

    async def flow():
        import asyncio
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-p", "Pixel")
        await phone.expect("approval_pending")
        wait_for(lambda: len(prompt_windows(target)) == 1, timeout=60, what="the approval prompt")
        # The session waits for the person at the computer; the connection still answers pings.
        pong = await phone.ws.ping()
        await asyncio.wait_for(pong, 5)
        # The same phone asking again while its question is open pairs by PIN at once.
        twin = await Phone.connect(srv.port)
        await twin.hello("phone-p", "Pixel")
        await twin.expect("approval_pending", "pair_required")
        # One question per address: another phone id from the same address pairs by PIN at once.
        beside = await Phone.connect(srv.port)
        await beside.hello("phone-b", "Beside")
        await beside.expect("approval_pending", "pair_required")
        # At most four questions are on the screen; the fifth phone pairs by PIN.
        for i in range(3):
            other = await Phone.connect(srv.port, local_addr=(f"127.0.0.{2 + i}", 0))
            await other.hello(f"phone-{i}", f"Other {i}")
            await other.expect("approval_pending")
            wait_for(lambda: len(prompt_windows(target)) == 2 + i, timeout=60, what=f"prompt {2 + i}")
        fifth = await Phone.connect(srv.port, local_addr=("127.0.0.5", 0))
        await fifth.hello("phone-5", "Fifth")
        await fifth.expect("approval_pending", "pair_required")
        assert len(prompt_windows(target)) == 4
        # The first phone's connection is still served while its question waits.
        pong = await phone.ws.ping()
        await asyncio.wait_for(pong, 5)

    scenario(flow())
