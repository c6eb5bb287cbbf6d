"""A private X display and Wine prefix for end-to-end tests of the Windows build.

Everything started here is remembered by process id and ended by that id; Wine's server for
the prefix is stopped with `wineserver -k`. Run the tests inside a network namespace of their
own (`unshare -n`, then `ip link set lo up`): X clients reach Xvfb through its socket, so they
must share the namespace.
"""
import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
WINDOWS_BUILD = Path(os.environ.get("CORVANE_WINDOWS_BUILD", REPO / "build" / "windows"))


def wine_program():
    """The Wine loader: $CORVANE_WINE, `wine` on the path, or Debian's wine64."""
    for candidate in (os.environ.get("CORVANE_WINE"), shutil.which("wine"), shutil.which("wine64"),
                      "/usr/lib/wine/wine64"):
        if candidate and os.path.exists(candidate):
            return candidate
    raise RuntimeError("no Wine loader found (set CORVANE_WINE)")


def wineserver_program():
    for candidate in (shutil.which("wineserver"), "/usr/lib/wine/wineserver"):
        if candidate and os.path.exists(candidate):
            return candidate
    raise RuntimeError("no wineserver found")


def network_isolated():
    """True inside a network namespace that has nothing but loopback."""
    # /proc/net/dev follows the caller's namespace (sysfs may still show the host's).
    with open("/proc/self/net/dev") as table:
        names = [line.split(":", 1)[0].strip() for line in table.readlines()[2:]]
    return names == ["lo"]


def stop(process, timeout=5):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class WineDesktop:
    """Xvfb at the given size plus a Wine prefix (copied from $CORVANE_WINE_TEMPLATE if set)."""

    def __init__(self, size="1920x1080x24"):
        self.size = size
        self.scratch = Path(tempfile.mkdtemp(prefix="corvane-e2e-"))
        self.prefix = self.scratch / "prefix"
        self.xvfb = None
        self.display = None

    def __enter__(self):
        try:
            self._start_display()
            self._make_prefix()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def env(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        return env

    def _start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number

    def _make_prefix(self):
        template = os.environ.get("CORVANE_WINE_TEMPLATE")
        if template:
            shutil.copytree(template, self.prefix, symlinks=True)
            return
        subprocess.run([wine_program(), "wineboot", "-i"], env=self.env, check=True, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, args, **kwargs):
        return subprocess.run(args, env=self.env, **kwargs)

    def popen(self, args, **kwargs):
        return subprocess.Popen(args, env=self.env, **kwargs)

    def close(self):
        if self.prefix.exists():
            subprocess.run([wineserver_program(), "-k"], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stop(self.xvfb)
        shutil.rmtree(self.scratch, ignore_errors=True)
