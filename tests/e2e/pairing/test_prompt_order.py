"""A phone's requests while its approval question is open, on each build's desktop: the connection is
still served (pings are answered), and a PIN sent meanwhile is handled once the question has its
answer, after the answer's messages. Each desktop's question is seen and answered as the person at
that computer meets it: zenity on a private X session for the Linux build, the message box under Wine
for the Windows build."""
import asyncio
import json

from conftest import wait_for
from phone import Phone, scenario
from test_linux_prompt import answer, zenity_processes
from test_server_wine import answer_prompt, prompt_window


class ZenityQuestion:
    """The Linux build's question: zenity on the X session."""

    os = "linux"

    def __init__(self, request):
        self.display = request.getfixturevalue("x_session")

    def serve(self, server):
        # NO_AT_BRIDGE: zenity looks for an accessibility bus unless told there is none.
        return server(env={"DISPLAY": self.display, "NO_AT_BRIDGE": "1"}, dry_run=False)

    def wait_shown(self):
        wait_for(lambda: zenity_processes(self.display), timeout=30, what="the question on the screen")

    def say_no(self):
        answer(self.display, ["Return"])


class MessageBoxQuestion:
    """The Windows build's question: the message box in the Wine prefix."""

    os = "windows"

    def __init__(self, request):
        self.target = request.getfixturevalue("target")

    def serve(self, server):
        return server()

    def wait_shown(self):
        wait_for(lambda: prompt_window(self.target), timeout=60, what="the approval prompt")

    def say_no(self):
        answer_prompt(self.target, yes=False)


QUESTIONS = {"native": ZenityQuestion, "windows": MessageBoxQuestion}


def test_requests_sent_while_the_question_is_open_wait_for_its_answer_in_order(target, server, request):
    question = QUESTIONS[target.kind](request)
    srv = question.serve(server)
    pin = srv.pin()

    async def flow():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-4", "Pixel")
        await phone.expect("approval_pending")
        question.wait_shown()
        # The session waits for the person at the computer; the connection still answers pings.
        await asyncio.wait_for(await phone.ws.ping(), 5)
        # A PIN sent meanwhile is handled once the question has its answer, after the answer's messages.
        await phone.send({"t": "pair_request", "pin": pin, "device_id": "phone-4", "device_name": "Pixel"})
        await phone.silent(0.5)
        question.say_no()
        denied, _, _, welcome = await phone.expect("pair_fail", "pair_required", "pair_ok", "welcome", timeout=30)
        assert denied == {"t": "pair_fail", "reason": "denied", "attempts_left": 5}
        assert welcome["os"] == question.os
        await asyncio.wait_for(await phone.ws.ping(), 5)

    scenario(flow())
    assert [d["device_id"] for d in json.loads(srv.config.read_text())["trusted"]] == ["phone-4"]
