"""Fixtures that run the real executables: the native build directly, the Windows build under Wine.

CORVANE_BUILD_DIR names the native build to test (default build/native; scripts/test.sh also runs
the server tests against build/tsan). CORVANE_E2E_TARGETS limits the builds a `target` runs on
("native", "windows"; default both).
"""
import os
import re
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
# Test modules of one folder take fixtures and helpers from those of another (the Linux desktop's
# from the Windows desktop's, say), also when a run names only some of them.
E2E = pathlib.Path(__file__).resolve().parent
sys.path.extend(str(folder) for folder in sorted(E2E.iterdir()) if folder.is_dir() and folder.name != "__pycache__")
import winebed  # noqa: E402

NATIVE_BUILD = pathlib.Path(os.environ.get("CORVANE_BUILD_DIR") or ROOT / "build" / "native").resolve()
WINDOWS_BUILD = ROOT / "build" / "windows"
NATIVE_EXE = NATIVE_BUILD / "corvane-server"
WINDOWS_EXE = WINDOWS_BUILD / "corvane-server.exe"
# The same program with the test seams (CORVANE_TEST_INJECTOR, CORVANE_TEST_*_FLOOD) obeyed.
NATIVE_TESTHOOKS_EXE = NATIVE_BUILD / "corvane-server-testhooks"
WINDOWS_TESTHOOKS_EXE = WINDOWS_BUILD / "corvane-server-testhooks.exe"
TARGET_KINDS = (os.environ.get("CORVANE_E2E_TARGETS") or "native,windows").split(",")


_WORKER_SCREEN = []


def pytest_configure(config):
    # A hang must fail its test, not stall the run.
    if not config.pluginmanager.hasplugin("timeout"):
        raise pytest.UsageError("the end-to-end tests need pytest-timeout (Debian: python3-pytest-timeout)")
    # A pytest-xdist worker runs its Windows programs on a display of its own: the tests find
    # message boxes and windows by name, and another worker's would answer to the same name.
    if os.environ.get("PYTEST_XDIST_WORKER"):
        screen = winebed.Xvfb()
        _WORKER_SCREEN.append(screen)
        os.environ["DISPLAY"] = screen.display


def pytest_unconfigure(config):
    for screen in _WORKER_SCREEN:
        screen.stop()


@pytest.hookimpl(tryfirst=True)
def pytest_collection_modifyitems(config, items):
    """Tests that share a module's (or class's) fixture run on one pytest-xdist worker, one after the
    other in the order of the module, as in a run without workers (`--dist loadgroup`); the others go
    to whichever worker is free."""
    for item in items:
        fixtures = getattr(item, "_fixtureinfo", None)
        shared = [defs[-1] for defs in (fixtures.name2fixturedefs.values() if fixtures else ())
                  if defs and defs[-1].scope in ("class", "module", "package")]
        if shared:
            item.add_marker(pytest.mark.xdist_group(item.module.__name__))


def pytest_sessionstart(session):
    # The server multicasts on every interface it finds: never run it beside a real network.
    import socket
    interfaces = {name for _, name in socket.if_nameindex()}
    if interfaces - {"lo"}:
        pytest.exit("run the end-to-end tests inside a network namespace of their own "
                    "(scripts/test.sh does; by hand: unshare -n, then ip link set lo up)", returncode=3)


@pytest.fixture(scope="session")
def display():
    with winebed.display() as shown:
        yield shown


@pytest.fixture
def x_session(tmp_path_factory):
    """A private X display with an EWMH window manager (openbox), for the native desktop tests.
    Gives the display name (":N"); give it to a native target with env={"DISPLAY": ...}."""
    screen = winebed.Xvfb()
    env = dict(os.environ, DISPLAY=screen.display)
    # Openbox runs its start-up command once it manages windows. Its root-window properties come
    # earlier, before it has loaded its fonts (slow on a fresh machine): a window mapped then waits.
    ready = tmp_path_factory.mktemp("openbox") / "ready"
    wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"touch {ready}"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while not ready.exists():
            assert wm.poll() is None, "openbox ended at start"
            assert time.monotonic() < deadline, "openbox did not start"
            time.sleep(0.05)
        yield screen.display
    finally:
        winebed.stop_process(wm)
        screen.stop()


class Target:
    """One build of the program with a private user profile (folders, browser launcher)."""

    kind = ""

    def __init__(self, tmp):
        self.tmp = pathlib.Path(tmp)
        self.bin_dir = self.tmp / "bin"
        self.bin_dir.mkdir()
        self.browser_log = self.tmp / "browser.log"
        # A stand-in for the desktop's browser launcher: it records the address it was given.
        launcher = self.bin_dir / "xdg-open"
        launcher.write_text(f'#!/bin/sh\necho "$@" >> "{self.browser_log}"\nexit "${{FAKE_BROWSER_STATUS:-0}}"\n')
        launcher.chmod(0o755)

    def browser_calls(self):
        return self.browser_log.read_text().splitlines() if self.browser_log.exists() else []

    def as_installed(self):
        """From here on runs the program as its installed copy would run: the Windows build asks
        whether to install whenever another copy starts without --serve. The Linux build asks only
        where it has a display, which a native target has only when a test gives it one."""

    def run(self, *args, timeout=60, env=None):
        proc = self.popen(*args, env=env)
        try:
            out, err = proc.communicate(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)


class NativeTarget(Target):
    kind = "native"
    testhooks_exe = NATIVE_TESTHOOKS_EXE

    def __init__(self, tmp):
        super().__init__(tmp)
        self.config_home = self.tmp / "config"
        self.data_home = self.tmp / "data"
        self.env = dict(os.environ, HOME=str(self.tmp / "home"), XDG_CONFIG_HOME=str(self.config_home),
                        XDG_DATA_HOME=str(self.data_home), PATH=f"{self.bin_dir}:{os.environ['PATH']}")
        self.env.pop("CORVANE_LOG", None)
        self.env.pop("NO_COLOR", None)
        # The run's shared display belongs to Wine: a native server sees a desktop only where a
        # test gives it one of its own (the `x_session` fixture).
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        # Nor a session bus (where the icon would show), unless a test gives it one (`statusbus`).
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.pop("XDG_RUNTIME_DIR", None)

    @property
    def default_config(self):
        return self.config_home / "Corvane" / "config.json"

    @property
    def legacy_config(self):
        return self.config_home / "Ostrel" / "config.json"

    @property
    def log_file(self):
        return self.data_home / "Corvane" / "corvane-server.log"

    def arg_path(self, path):
        return str(path)

    def popen(self, *args, env=None, exe=None):
        exe = exe or NATIVE_EXE
        assert exe.exists(), f"{exe} is not built"
        return subprocess.Popen([str(exe), *args], env={**self.env, **(env or {})}, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def close(self):
        pass


class WindowsTarget(Target):
    kind = "windows"
    testhooks_exe = WINDOWS_TESTHOOKS_EXE

    def __init__(self, tmp, shown):
        super().__init__(tmp)
        self.prefix = winebed.Prefix(shown)
        self.env = {"PATH": f"{self.bin_dir}:{os.environ['PATH']}"}
        self.exe = WINDOWS_EXE

    def as_installed(self):
        installed = pathlib.Path(self.prefix.local) / "Corvane" / "Corvane.exe"
        installed.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(WINDOWS_EXE, installed)
        self.exe = installed

    @property
    def default_config(self):
        return pathlib.Path(self.prefix.roaming) / "Corvane" / "config.json"

    @property
    def legacy_config(self):
        return pathlib.Path(self.prefix.roaming) / "Ostrel" / "config.json"

    @property
    def log_file(self):
        return pathlib.Path(self.prefix.local) / "Corvane" / "corvane-server.log"

    def arg_path(self, path):
        return "Z:" + str(path).replace("/", "\\")

    def popen(self, *args, env=None, exe=None):
        exe = exe or self.exe
        assert exe.exists(), f"{exe} is not built"
        return self.prefix.popen(str(exe), args, env={**self.env, **(env or {})}, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def close(self):
        self.prefix.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A Windows test that fails shows what the programs of its prefix were doing at that moment:
    a Windows program that stalls under Wine says nothing of why on its own."""
    outcome = yield
    report = outcome.get_result()
    target = getattr(item, "funcargs", {}).get("target")
    if report.when == "call" and report.failed and isinstance(target, WindowsTarget):
        report.sections.append(("the prefix's processes at the failure", winebed.process_report(target.prefix.path)))


@pytest.fixture(params=TARGET_KINDS)
def target(request, tmp_path):
    if request.param == "native":
        t = NativeTarget(tmp_path)
    else:
        t = WindowsTarget(tmp_path, request.getfixturevalue("display"))
    yield t
    t.close()


def approval_question(phone, computer, address="127.0.0.1", shell=False, kind="native"):
    """The approval prompt's text for two cleaned names and the phone's address, as the build of `kind` words
    it: the Windows build points at its icon's menu, the Linux one at the option, alone on its line."""
    forget = ("It stays allowed until you forget it in the \u201cPaired phones\u201d menu of the Corvane icon."
              if kind == "windows" else
              "It stays allowed until the paired phones are forgotten, by starting Corvane once with\n--reset-trusted")
    return (f"{phone} wants to control {computer}.\n\nAllow it to move the pointer, type, and use the clipboard?\n\n"
            "Yes also lets it shut down, restart and log off this computer, run macros that open programs and web "
            f"pages{' and run shell commands' if shell else ''}, and see which applications are running. {forget}\n\n"
            f"\u201c{phone}\u201d is the name the phone gives itself; it connects from {address}.")


class PromptDenier:
    """Answers every approval prompt of the Windows build with No while it runs, so phones pair by PIN."""

    def __init__(self, display):
        import threading
        self.env = {"DISPLAY": display, "PATH": "/usr/bin:/bin"}
        self.answered = []  # (seconds since start, window) of every answer sent, shown when a test fails
        self.started = time.monotonic()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop.wait(0.3):
            found = subprocess.run(["xdotool", "search", "--name", "^Corvane$"], env=self.env,
                                   capture_output=True, text=True)
            # No is the default button; keys sent in the prompt's first moment are dropped, so the
            # next round tries again.
            for window in found.stdout.split():
                subprocess.run(["xdotool", "key", "--window", window, "Return"], env=self.env, capture_output=True)
                self.answered.append((round(time.monotonic() - self.started, 1), window))

    def close(self):
        self.stop.set()
        self.thread.join(timeout=5)
        print(f"approval prompts answered No (seconds, window): {self.answered}")


@pytest.fixture
def prompt_says_no(target):
    """On the Windows build, the person at the computer answers No to every approval prompt."""
    denier = PromptDenier(target.prefix.display) if target.kind == "windows" else None
    yield
    if denier:
        denier.close()


def answer_question(display, keys, timeout=60):
    """Waits for the install question (or another box captioned "Corvane") and answers it with the
    keys, as the person at the computer would: ["Return"] is Yes, ["Tab", "Return"] No, ["Escape"] Cancel."""
    env = {"DISPLAY": display, "PATH": "/usr/bin:/bin"}
    windows = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Corvane$"], env=env,
                                              capture_output=True, text=True).stdout.split(),
                       timeout=timeout, interval=0.3, what="a message box captioned Corvane")
    subprocess.run(["xdotool", "key", "--window", windows[0], *keys], env=env, check=True, capture_output=True)


def wait_for(predicate, timeout=30, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class Running:
    """A started process whose output is collected in the background, a line at a time.

    Collecting ends once the process has ended and everything it wrote has been read, without
    waiting for the pipes to close: under Wine, the prefix's own processes (wineserver, services)
    inherit the first program's error output and keep that pipe open long after it ends."""

    def __init__(self, proc):
        import threading
        self.proc = proc
        self._out, self._err = [], []
        self._threads = [threading.Thread(target=self._pump, args=(proc.stdout, self._out), daemon=True),
                         threading.Thread(target=self._pump, args=(proc.stderr, self._err), daemon=True)]
        for t in self._threads:
            t.start()

    def _pump(self, stream, sink):
        import select
        fd = stream.fileno()
        # poll, not select, which cannot watch a descriptor numbered 1,024 or more.
        readable = select.poll()
        readable.register(fd, select.POLLIN)
        while True:
            # Seen ended before a look that finds nothing to read: all it wrote has been read.
            ended = self.proc.poll() is not None
            if readable.poll(100):
                chunk = os.read(fd, 65536)
                if not chunk:
                    return
                sink.append(chunk)
            elif ended:
                return

    def _text(self, chunks, pump):
        """What was read as text, with the newlines the process wrote made "\n" (as a text-mode pipe
        does); while the pump runs, only whole lines."""
        reading = pump.is_alive()
        text = b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n").replace("\r", "\n")
        return text[:text.rfind("\n") + 1] if reading else text

    @property
    def stdout(self):
        return self._text(self._out, self._threads[0])

    @property
    def stderr(self):
        return self._text(self._err, self._threads[1])

    def wait_output(self, text, timeout=30):
        return wait_for(lambda: text in self.stdout, timeout, what=f"{text!r} in the output:\n{self.stdout}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=30)
        for t in self._threads:
            t.join(timeout=10)


# What a sanitizer prints when it finds a fault in a sanitized build (build/tsan).
SANITIZER_REPORT = re.compile(r"^(WARNING|ERROR): \w+Sanitizer|: runtime error: ", re.M)


@pytest.fixture
def start(target):
    """start(*args, testhooks=False, exe=None) runs the program (or its test-hooks build, or a copy of it
    at `exe`) in the background; it is ended after the test, and the test fails if a sanitizer reported
    anything on its error output."""
    started = []

    def _start(*args, env=None, testhooks=False, exe=None):
        running = Running(target.popen(*args, env=env, exe=exe or (target.testhooks_exe if testhooks else None)))
        started.append(running)
        return running

    yield _start
    for running in started:
        running.stop()
        # Shown by pytest only when the test fails: what the program said up to then.
        print(f"--- output of {' '.join(map(str, running.proc.args))} ---\n{running.stdout[-20000:]}"
              f"--- its error output ---\n{running.stderr[-20000:]}")
    reports = [r.stderr for r in started if SANITIZER_REPORT.search(r.stderr)]
    if reports:
        pytest.fail("sanitizer report from the server:\n" + "\n".join(reports), pytrace=False)


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    # The pairing page takes the next port: make sure it is free too.
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port + 1))
        except OSError:
            return free_port()
    return port


class Server:
    """A running server with its own configuration, port and console."""

    def __init__(self, running, target, port, config):
        self.running, self.target, self.port, self.config = running, target, port, config

    def pin(self, after=0):
        """The PIN of the latest banner (waits for the banner number `after` + 1)."""
        def banners():
            pins = re.findall(r"Pairing PIN:  (\d{4})", self.running.stdout)
            return pins if len(pins) > after else None
        return wait_for(banners, what="a pairing banner")[-1]

    def banner_count(self):
        return len(re.findall(r"Pairing PIN:  (\d{4})", self.running.stdout))

    def log_lines(self, text):
        return [line for line in self.running.stdout.splitlines() if text in line]


@pytest.fixture
def server(target, start, tmp_path):
    """server(*extra_args, env=..., testhooks=..., dry_run=True) starts a server on a free port and waits
    until it listens."""
    def _server(*extra, env=None, config=None, testhooks=False, dry_run=True):
        given = config
        mode = ["--dry-run"] if dry_run else []
        # A free port can be taken by another test's outgoing connection before the server binds it: then
        # the server says so and ends, and another port is tried.
        for attempt in range(5):
            port = free_port()
            config = given or tmp_path / f"config-{port}.json"
            running = start("--serve", *mode, "--port", str(port), "--config", target.arg_path(config), *extra,
                            env={"NO_COLOR": "1", **(env or {})}, testhooks=testhooks)
            listening = f"listening on 0.0.0.0:{port}"
            wait_for(lambda: listening in running.stdout or running.proc.poll() is not None, timeout=60,
                     what=f"{listening!r} in the output:\n{running.stdout}")
            if listening in running.stdout:
                return Server(running, target, port, config)
            running.proc.wait(timeout=30)
            for pump in running._threads:
                pump.join(timeout=10)
            if f"Port {port} is used by another program" not in running.stdout + running.stderr or attempt == 4:
                break
        running.wait_output(listening, timeout=5)
    return _server
