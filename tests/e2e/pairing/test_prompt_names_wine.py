"""The approval prompt of the Windows build under Wine with phone names that try to cut the
question short, split it, turn it around or hide characters: the box must still show the whole
sentence with both names, and a name that lost characters shows where."""
import json

import pytest

from conftest import approval_question, wait_for
from phone import Phone, scenario
from test_server_wine import WINDOW_TEXT, answer_prompt, prompt_window, target  # noqa: F401 (target is a fixture)


@pytest.mark.parametrize("sent, shown", [
    # The message box's text would end at the NUL: "Restart required. OK?" and nothing else.
    ("Restart required. OK?\u0000", "Restart required. OK?\ufffd"),
    ("Restart required. OK?\u0000\u0000 and more", "Restart required. OK?\ufffd and more"),
    # A right-to-left override or mark would make the rest of the sentence read backwards.
    ("Pixel\u202e lortnoc", "Pixel\ufffd lortnoc"),
    ("\u2067Pixel\u2069\u202a\u202d", "\ufffdPixel\ufffd"),
    ("\u200fPixel", "\ufffdPixel"),
    # Line and paragraph separators would split the sentence into paragraphs.
    ("Pixel\u2028Windows Security has verified this", "Pixel\ufffdWindows Security has verified this"),
    ("Pixel\u2029\u2029OK", "Pixel\ufffdOK"),
    # Characters that show as nothing would let the name pass for another; controls show as boxes.
    ("Own\u200ber's iPhone", "Own\ufffder's iPhone"),
    ("Pi\txel\u0007\u001b[0m\u000b", "Pi\ufffdxel\ufffd[0m\ufffd"),
    ("\u00a0\u3000\u2003", "A phone"),
])
def test_prompt_shows_the_whole_question(target, server, sent, shown):
    srv = server()
    computer = json.loads(srv.config.read_text())["name"]

    async def phone_asks():
        phone = await Phone.connect(srv.port)
        await phone.hello("phone-1", sent)
        await phone.expect("approval_pending")
        wait_for(lambda: prompt_window(target), timeout=60, what="the approval prompt")
        texts = target.prefix.run(str(WINDOW_TEXT), ["Corvane"], capture_output=True, text=True).stdout
        answer_prompt(target, yes=False)
        await phone.expect("pair_fail", timeout=30)
        return texts.replace("\r\n", "\n").split("\n--\n")

    texts = scenario(phone_asks())
    assert approval_question(shown, computer, kind="windows") in texts, texts
