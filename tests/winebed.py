#!/usr/bin/python3
"""The Wine test bed: runs the Windows build's executables for real, under Wine with an Xvfb display.

One Wine prefix is prepared per test run (`winebed.py prepare`); every test gets a fresh copy of it.
Xvfb is started on a free display when DISPLAY does not name one already. Every process started here
is ended by process id, and `wineserver -k` ends what is left of a prefix.

Command line:
  winebed.py prepare             make the prefix template anew
  winebed.py run EXE [ARGS...]   run one executable in a fresh prefix copy (used as CTest's emulator)
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TEMPLATE = os.environ.get("CORVANE_WINE_TEMPLATE") or f"/tmp/corvane-wine-template-{os.getuid()}"


def base_env(prefix, display=None):
    """The environment for programs in `prefix`; without a display they run headless."""
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def stop_process(proc, timeout=10):
    """Asks a process started here to end (SIGTERM), and kills it if it has not within `timeout`."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def prepare_template(path=TEMPLATE):
    """Makes a fresh prefix at `path` (about 10 s)."""
    shutil.rmtree(path, ignore_errors=True)
    env = base_env(path)
    subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, timeout=120)
    own_user_folders(path)


def own_user_folders(path):
    """Wine links the profile's Desktop, Documents, Downloads, Templates... to the real home folder:
    a program under test that writes there (a shortcut, a downloaded copy) would write outside its
    prefix. Each such link becomes an empty folder of the prefix itself."""
    users = os.path.join(path, "drive_c", "users")
    for folder, dirs, _ in os.walk(users):
        for name in dirs:
            entry = os.path.join(folder, name)
            if os.path.islink(entry):
                # Another run may be doing the same to a template prepared before this was done.
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(entry)
                with contextlib.suppress(FileExistsError):
                    os.mkdir(entry)


# Program files of the prefix are never written by the tests: hard links make a copy take a
# fraction of a second instead of copying 700 MB. Everything else is copied.
_SHARED_SUFFIXES = (".dll", ".exe", ".drv", ".sys", ".ocx", ".acm", ".cpl", ".tlb", ".ttf", ".nls", ".ax", ".ds")


def _link_or_copy(src, dst):
    if src.lower().endswith(_SHARED_SUFFIXES):
        try:
            os.link(src, dst)
            return dst
        except OSError:
            pass
    return shutil.copy2(src, dst)


def ensure_template(path=TEMPLATE):
    if not os.path.exists(os.path.join(path, "system.reg")):
        prepare_template(path)
    else:
        own_user_folders(path)
    return path


class Xvfb:
    """An Xvfb server on a display it picks itself (-displayfd)."""

    def __init__(self, size="1920x1080x24"):
        # Servers started at the same moment (one per test worker) may pick the same free display; the
        # one that loses the race ends at once, and the next try picks another.
        for attempt in range(5):
            number, errors = self._start(size)
            if number:
                break
            time.sleep(0.2 * (attempt + 1))
        else:
            raise RuntimeError("Xvfb did not start: " + errors)
        self.display = ":" + number.decode().strip()

    def _start(self, size):
        """Starts a server; gives its display number, or nothing and what it said."""
        read_end, write_end = os.pipe()
        errors = tempfile.TemporaryFile()
        # -noreset: without it the server resets whenever its last client leaves, and a client
        # that connects just then (a window manager starting) is refused.
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=errors)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.proc.wait()
                    errors.seek(0)
                    return b"", errors.read().decode(errors="replace")[-2000:]
                number += chunk
        errors.close()
        return number, ""

    def stop(self):
        stop_process(self.proc)


def _without_wine_tray_window(prefix):
    """Where no notification area runs on the X display, Wine shows the icons of the notification area
    in a visible window of its own ("Wine System Tray"), which takes the focus and is listed among the
    running applications; Windows has nothing of the kind. Icons still dock into an XEmbed tray host."""
    with open(os.path.join(prefix, "user.reg"), "a", encoding="utf-8") as reg:
        reg.write('\n[Software\\\\Wine\\\\X11 Driver] 1798761600\n"ShowSystray"="n"\n')


def _crashes_end_at_once(prefix):
    """A program that crashes under Wine starts Wine's debugger, which shows a crash dialog and waits for
    someone to close it, holding the test until its time limit. Without the dialog the debugger prints a
    backtrace, but the crashed program then ends now and then with exit code 0. Without a debugger Wine
    says what faulted where on standard error and ends the program with the exception's code at once."""
    with open(os.path.join(prefix, "system.reg"), "a", encoding="utf-8") as reg:
        reg.write('\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\AeDebug] 1798761600\n'
                  '"Auto"="1"\n"Debugger"=""\n')


class Prefix:
    """A private copy of the template prefix; `env` runs programs in it (headless when no display is given)."""

    def __init__(self, display=None, template=None):
        template = ensure_template(template or TEMPLATE)
        self.root = tempfile.mkdtemp(prefix="corvane-wine-")
        self.path = os.path.join(self.root, "prefix")
        shutil.copytree(template, self.path, symlinks=True, copy_function=_link_or_copy)
        _without_wine_tray_window(self.path)
        _crashes_end_at_once(self.path)
        self.display = display
        self.env = base_env(self.path, display)

    def processes(self):
        """(pid, command line as a list) of each process running in this prefix now."""
        found = []
        for pid in _prefix_processes(self.path):
            cmdline = _read(f"/proc/{pid}/cmdline").decode(errors="replace")
            if cmdline:
                found.append((pid, cmdline.rstrip("\0").split("\0")))
        return found

    @property
    def user_dir(self):
        """The Windows user profile folder of this prefix (AppData lives below it)."""
        users = os.path.join(self.path, "drive_c", "users")
        names = [n for n in os.listdir(users) if n not in ("Public",)]
        return os.path.join(users, os.environ.get("USER") or names[0] if names else "root")

    @property
    def roaming(self):
        return os.path.join(self.user_dir, "AppData", "Roaming")

    @property
    def local(self):
        return os.path.join(self.user_dir, "AppData", "Local")

    @staticmethod
    def command(exe, args=()):
        """The command line that runs `exe` under Wine, for callers that wrap it (with `env`)."""
        return ["wine", str(exe), *args]

    def popen(self, exe, args=(), **kwargs):
        env = dict(self.env)
        env.update(kwargs.pop("env", {}) or {})
        return subprocess.Popen(self.command(exe, args), env=env, **kwargs)

    def run(self, exe, args=(), timeout=120, **kwargs):
        env = dict(self.env)
        env.update(kwargs.pop("env", {}) or {})
        return subprocess.run(self.command(exe, args), env=env, timeout=timeout, **kwargs)

    def close(self):
        """Ends every process of the prefix at once and removes it. `wineserver -k` would take most of a
        second (the server saves the registry before it leaves); nothing reads this prefix again."""
        server_dir = _server_dir(self.path)
        end_processes(self.path)
        # Removing 700 MB of links and files takes a moment too: the next test need not wait for it.
        threading.Thread(target=_remove, args=(self.root, server_dir)).start()


def _read(path):
    """The bytes of a /proc file; nothing once its process has ended."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def _listdir(path):
    try:
        return os.listdir(path)
    except OSError:
        return []


def _prefix_processes(prefix_path):
    """The ids of the processes that run in a prefix (Wine gives each of them its WINEPREFIX)."""
    wanted = f"WINEPREFIX={prefix_path}".encode()
    return [int(pid) for pid in _listdir("/proc")
            if pid.isdigit() and wanted in _read(f"/proc/{pid}/environ").split(b"\0")]


def end_processes(prefix_path, timeout=30):
    """Kills every process of a prefix, its wineserver too, and waits until none is left: their windows
    leave the display with them. A process that starts while they are killed is found by the next round."""
    deadline = time.monotonic() + timeout
    while pids := _prefix_processes(prefix_path):
        if time.monotonic() > deadline:
            raise RuntimeError(f"processes of {prefix_path} outlived SIGKILL: {pids}")
        for pid in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        time.sleep(0.01)


def _server_dir(prefix_path):
    """Where the prefix's wineserver keeps its socket and lock (its working folder): a killed server
    leaves them behind."""
    for pid in _prefix_processes(prefix_path):
        if _read(f"/proc/{pid}/comm").startswith(b"wineserver"):
            with contextlib.suppress(OSError):
                return os.readlink(f"/proc/{pid}/cwd")
    return None


def _remove(*paths):
    for path in paths:
        if path:
            shutil.rmtree(path, ignore_errors=True)


def process_report(prefix_path):
    """What every process of a prefix is doing now: one line per process (its command line) and
    one per thread (state and the kernel function it waits in). A process may end while it is read."""
    wanted = f"WINEPREFIX={prefix_path}".encode()
    lines = []
    for pid in sorted((p for p in _listdir("/proc") if p.isdigit()), key=int):
        if wanted not in _read(f"/proc/{pid}/environ").split(b"\0"):
            continue
        lines.append(f"{pid}: " + _read(f"/proc/{pid}/cmdline").replace(b"\0", b" ").decode(errors="replace").strip())
        for tid in sorted(_listdir(f"/proc/{pid}/task"), key=int):
            task = f"/proc/{pid}/task/{tid}"
            state = _read(f"{task}/stat").rpartition(b")")[2].split()[:1] or [b"?"]
            name = _read(f"{task}/comm").decode(errors="replace").strip()
            wchan = _read(f"{task}/wchan").decode(errors="replace").strip() or "-"
            lines.append(f"    {tid} {name}: {state[0].decode()} in {wchan}")
    return "\n".join(lines) or f"no process runs in {prefix_path}"


@contextlib.contextmanager
def display():
    """The display named by DISPLAY, or a private Xvfb for the duration."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    server = Xvfb()
    try:
        yield server.display
    finally:
        server.stop()


def main(argv):
    if len(argv) >= 2 and argv[1] == "prepare":
        prepare_template()
        return 0
    if len(argv) >= 3 and argv[1] == "run":
        with display() as shown:
            prefix = Prefix(shown)
            try:
                proc = prefix.popen(argv[2], argv[3:])
                try:
                    return proc.wait()
                except KeyboardInterrupt:
                    proc.send_signal(signal.SIGTERM)
                    return proc.wait()
            finally:
                prefix.close()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
