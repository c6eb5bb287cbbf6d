"""A console interrupt (and a polite kill) ends the native server cleanly: every phone gets a close
frame, the log is written out, the exit code is 0 and the port takes the next server at once."""
import asyncio
import signal

import pytest
import websockets

from conftest import NativeTarget
from phone import Phone


@pytest.fixture
def target(tmp_path):
    t = NativeTarget(tmp_path)
    yield t
    t.close()


async def paired(server):
    phone = await Phone.connect(server.port)
    await phone.hello()
    await phone.expect("approval_pending", "pair_required")
    await phone.pair(server.pin())
    return phone


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_an_interrupt_closes_every_connection_and_frees_the_port(server, start, target, sig):
    first = server()

    async def flow():
        phones = [await paired(first), await Phone.connect(first.port)]  # the second has said nothing yet
        first.running.proc.send_signal(sig)
        for phone in phones:
            with pytest.raises(websockets.ConnectionClosedOK):
                while True:
                    await asyncio.wait_for(phone.ws.recv(), 5)
            # "Going away", with words the phone can show.
            assert (phone.ws.close_rcvd.code, phone.ws.close_rcvd.reason) == \
                (1001, "the computer is shutting down Corvane")
    asyncio.run(flow())
    assert first.running.proc.wait(timeout=10) == 0
    log = first.target.log_file.read_text(encoding="utf-8")
    assert log.rstrip().endswith("stopped"), log[-2000:]
    # The same port at once.
    second = start("--serve", "--dry-run", "--port", str(first.port), "--config", str(first.config),
                   env={"NO_COLOR": "1"})
    second.wait_output(f"listening on 0.0.0.0:{first.port}", timeout=30)
