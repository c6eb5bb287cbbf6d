"""A phone's requests while its approval question is open, on each build's desktop: the connection is
served as one not yet paired (pings, a wrong PIN answered at once), and a correct PIN pairs at once and
takes the question away, never followed by "denied". Each desktop's question is seen as the person at
that computer meets it: zenity on a private X session for the Linux build, the message box under Wine
for the Windows build."""
import asyncio
import json

from conftest import wait_for
from helpers import captioned_windows
from phone import Phone, scenario
from test_linux_prompt import zenity_processes
from test_server_wine import prompt_window


class ZenityQuestion:
    """The Linux build's question: zenity on the X session."""

    os = "linux"

    def __init__(self, request):
        self.display = request.getfixturevalue("x_session")

    def serve(self, server):
        # NO_AT_BRIDGE: zenity looks for an accessibility bus unless told there is none.
        return server(env={"DISPLAY": self.display, "NO_AT_BRIDGE": "1"}, dry_run=False)

    def shown(self):
        return zenity_processes(self.display) and captioned_windows(self.display)


class MessageBoxQuestion:
    """The Windows build's question: the message box in the Wine prefix."""

    os = "windows"

    def __init__(self, request):
        self.target = request.getfixturevalue("target")

    def serve(self, server):
        return server()

    def shown(self):
        return prompt_window(self.target)


QUESTIONS = {"native": ZenityQuestion, "windows": MessageBoxQuestion}


def test_a_correct_pin_while_the_question_is_open_withdraws_it_and_pairs(target, server, request):
    question = QUESTIONS[target.kind](request)
    srv = question.serve(server)
    pin = srv.pin()

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-4", "Pixel")
        await phone.expect("approval_pending")
        wait_for(question.shown, timeout=60, what="the question on the screen")
        # The phone is served meanwhile as one not yet paired: pings, and a wrong PIN at once.
        await asyncio.wait_for(await phone.ws.ping(), 5)
        await phone.send({"t": "ping", "id": 1})
        assert await phone.expect("pong", timeout=10, passing=("focus",)) == {"t": "pong", "id": 1}
        wrong = "0000" if pin != "0000" else "1111"
        await phone.send({"t": "pair_request", "pin": wrong, "device_id": "phone-4", "device_name": "Pixel"})
        failed = await phone.expect("pair_fail", timeout=10, passing=("focus",))
        assert failed == {"t": "pair_fail", "reason": "wrong_pin", "attempts_left": 4}
        assert question.shown(), "a wrong PIN leaves the question open"
        # The right PIN pairs at once and takes the question away.
        await phone.send({"t": "pair_request", "pin": pin, "device_id": "phone-4", "device_name": "Pixel"})
        _, welcome = await phone.expect("pair_ok", "welcome", timeout=10, passing=("focus",))
        assert welcome["os"] == question.os
        wait_for(lambda: not question.shown(), timeout=30, what="the question closing")
        # Never "denied" nor "pair_required" for a phone that has paired; focus pushes may come.
        later = []
        try:
            while True:
                later.append((await phone.recv(timeout=1.0))["t"])
        except asyncio.TimeoutError:
            pass
        assert set(later) <= {"focus"}, later

    scenario(flow())
    assert [d["device_id"] for d in json.loads(srv.config.read_text())["trusted"]] == ["phone-4"]
    assert not srv.log_lines("denied at the computer")
