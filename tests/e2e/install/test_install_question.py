"""The install question of each build's downloaded copy, as the person at the computer meets it: asked
before anything else, and every answer but Yes installing nothing. Each platform looks in its own places
for what an install would leave (files and menu entries; the install folder, registry keys and system
tools under Wine)."""
import json

import pytest

import test_linux_install as linux
import test_win_install as windows


class LinuxQuestion:
    """The Linux build on a private X session: zenity asks; its call is noted."""

    KEYS = {"cancel": linux.CANCEL, "escape": linux.ESCAPE, "no": linux.NO}

    def __init__(self, desk):
        self.desk = desk

    def answer(self, choice):
        linux.answer(self.desk.display, self.KEYS[choice])

    def check_question(self):
        (call,) = self.desk.zenity_calls()
        assert call[:3] == ["--question", "--title=Corvane", f"--text={linux.QUESTION}"] and "--no-markup" in call, call
        assert {"--ok-label=Yes", "--cancel-label=No", "--extra-button=Cancel"} <= set(call), call

    def check_nothing_installed(self):
        assert self.desk.files() == set(), "nothing is installed"

    def check_pages_opened(self, addresses):
        assert self.desk.target.browser_calls() == addresses


class WindowsQuestion:
    """The Windows build under Wine: a message box asks (its texts read by tests/tools/window_text)."""

    KEYS = {"cancel": windows.CANCEL, "escape": windows.ESCAPE, "no": windows.NO}

    def __init__(self, desk):
        self.desk = desk
        self.texts = None

    def answer(self, choice):
        self.texts = self.desk.box_texts()
        self.desk.answer(self.KEYS[choice])

    def check_question(self):
        assert windows.QUESTION in self.texts and {"&Yes", "&No", "Cancel"} <= set(self.texts), self.texts

    def check_nothing_installed(self):
        assert self.desk.install_folder_files() == ["corvane-server.log"], "only the log file"
        assert self.desk.reg_values(windows.UNINSTALL_KEY) is None
        assert "Corvane" not in (self.desk.reg_values(windows.RUN_KEY) or {})
        assert self.desk.calls() == [], "no system tool was started"

    def check_pages_opened(self, addresses):
        # The browser launcher is reached through Wine's own, which may put words of its own before the address.
        calls = self.desk.target.browser_calls()
        assert len(calls) == len(addresses) and all(map(str.endswith, calls, addresses)), calls


@pytest.fixture
def asked(target, tmp_path, request):
    """The target's downloaded copy with its user's desktop, and how the question is met there."""
    if target.kind == "windows":
        desk = windows.Desk(target, tmp_path)
        question = WindowsQuestion(desk)
    else:
        desk = linux.Desk(target, request.getfixturevalue("start"), request.getfixturevalue("x_session"))
        question = LinuxQuestion(desk)
    yield desk, question
    desk.close()


@pytest.mark.parametrize("args, choice, serves", [
    ([], "cancel", False),
    ([], "escape", False),
    (["--pair", "--reset-trusted"], "escape", False),
    (["--pair"], "no", True),
])
def test_a_downloaded_copy_asks_before_anything_else_and_cancel_leaves_no_trace(asked, args, choice, serves):
    desk, question = asked
    first = desk.start(desk.downloaded, *args)
    question.answer(choice)
    assert first.proc.wait(timeout=60) == 0, first.stderr
    question.check_question()
    question.check_nothing_installed()
    # --pair goes on to open the page only when this copy runs once; nothing is cleared either way.
    question.check_pages_opened([f"http://127.0.0.1:{desk.port + 1}/"] if serves else [])
    assert len(json.loads(desk.config.read_text())["trusted"]) == 1
