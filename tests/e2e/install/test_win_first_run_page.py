"""After the first-run question the pairing page opens, so a user who double-clicked the download
sees where to go next: once the installed copy serves (Yes), or once this copy serves (No)."""
import pytest

from conftest import wait_for
from test_win_install import NO, YES, Desk, phone_signs_in


@pytest.fixture
def target(request, tmp_path, display):
    from conftest import WindowsTarget
    t = WindowsTarget(tmp_path, display)
    yield t
    t.close()


@pytest.mark.parametrize("keys", [YES, NO], ids=["yes", "no"])
def test_the_pairing_page_opens_after_the_question(target, tmp_path, keys):
    desk = Desk(target, tmp_path)
    try:
        first = desk.start(desk.downloaded)
        desk.answer(keys)
        if keys == YES:
            assert first.proc.wait(timeout=120) == 0, first.stderr
        assert phone_signs_in(desk.port)["server_name"] == "Desk"
        page = f"http://127.0.0.1:{desk.port + 1}/"
        wait_for(lambda: target.browser_calls(), timeout=30, what="the browser")
        assert [c.endswith(page) for c in target.browser_calls()] == [True]
    finally:
        desk.close()
