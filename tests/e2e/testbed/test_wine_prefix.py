"""The Wine test bed itself: what a program under test writes stays in its prefix, and one that crashes ends."""
import os
import pathlib
import subprocess
import uuid

import winebed
from conftest import WINDOWS_BUILD

# The profile folders a program may write to (shortcuts, downloaded copies), as %USERPROFILE% names them.
PROFILE_FOLDERS = ["Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos",
                   r"AppData\Roaming\Microsoft\Windows\Templates"]


def test_the_profile_folders_are_folders_of_the_prefix():
    prefix = winebed.Prefix()  # headless: cmd needs no display
    probe = f"probe-{uuid.uuid4().hex}.txt"
    home = pathlib.Path(os.path.expanduser("~"))
    root = pathlib.Path(prefix.root).resolve()
    try:
        command = " & ".join(f"echo probe> %USERPROFILE%\\{folder}\\{probe}" for folder in PROFILE_FOLDERS)
        written = prefix.run("cmd", ["/C", command], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, timeout=120)
        assert written.returncode == 0
        for folder in PROFILE_FOLDERS:
            inside = pathlib.Path(prefix.user_dir, *folder.split("\\"))
            assert not inside.is_symlink() and inside.is_dir(), f"{inside} is not a folder of the prefix"
            assert (inside / probe).read_text().strip() == "probe", folder
        leaving = [str(p) for p in pathlib.Path(prefix.path, "drive_c", "users").rglob("*")
                   if p.is_symlink() and root not in p.resolve().parents]
        assert leaving == [], "links that lead out of the prefix"
    finally:
        prefix.close()
        # A write that went through a link landed in the real home folder (or one of its folders):
        # take it back out.
        outside = [home / probe, *(home / folder.split("\\")[-1] / probe for folder in PROFILE_FOLDERS)]
        landed = [str(path) for path in outside if path.exists()]
        for path in landed:
            os.unlink(path)
    assert landed == [], "written outside the prefix"


def test_a_program_that_crashes_ends_at_once_with_a_failure(display):
    # On a display, Wine's debugger would show its crash dialog and wait for a click that never comes.
    for _ in range(3):  # the debugger's report ended a crashed program with code 0 about once in four
        prefix = winebed.Prefix(display)
        try:
            crashed = prefix.run(WINDOWS_BUILD / "tests" / "crash_now.exe", stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=60)
        finally:
            prefix.close()
        assert "crashing now" in crashed.stdout
        assert "Unhandled page fault" in crashed.stderr, crashed.stderr[-2000:]
        assert crashed.returncode != 0
