#!/usr/bin/env python3
"""Checks that the source tree keeps its architecture: which subsystem folders of src/ may include
which. Every folder lists the folders it may use; a new dependency between subsystems is a decision,
made here, not a side effect of one include. Exits with 1 and names each broken rule.

Usage: scripts/check-includes.py [SRC_DIR]   (default: src/ beside this script's folder)
"""
import pathlib
import re
import sys

PORTABLE = {
    # What every subsystem uses: errors, text, files, hashing, logging, the operating-system questions.
    "base": {"base"},
    "json": {"base", "json"},
    "protocol": {"base", "json", "protocol"},
    "runtime": {"base", "runtime"},
    "net": {"base", "net", "runtime"},
    # The injector and the responder know no session, no connection and no pairing page.
    "input": {"base", "input", "protocol"},
    "discovery": {"base", "discovery", "pairing"},
    # startup/cli.hpp gives the program's version.
    "pairing": {"base", "json", "net", "pairing", "startup"},
    # The desktop keeps the input gate current (input/gate.hpp): its focus poller sees the foreground.
    "desktop": {"base", "desktop", "input", "pairing", "protocol", "runtime"},
    "install": {"base", "install", "startup"},
    # Whether phones can reach this computer: the firewall's verdict; the install's rule is its cure.
    "firewall": {"base", "firewall", "install"},
    # The macro runner is handed what a run uses (a sink for its answers, the injector, the pools).
    "macros": {"base", "desktop", "input", "macros", "protocol", "runtime"},
    "server": {"base", "desktop", "input", "macros", "net", "pairing", "protocol", "runtime", "server", "tray"},
    # The notification-area icon's portable half: what its menu shows; the server's side hands it
    # what it reads and does (`FaceActions`) and tells it what changes (`FaceEvents`). It also offers
    # to mend the firewall's verdict.
    "tray": {"base", "firewall", "pairing", "tray"},
}
# Start-up wires the parts together: it may use every portable subsystem.
PORTABLE["startup"] = set(PORTABLE) | {"startup"}
# Each platform layer answers the portable seams and never uses the other platform. The server calls
# it (the desktop, the icon), so it includes nothing of server/ either.
PLATFORM = {"win": set(PORTABLE) - {"server"} | {"win"}, "linux": set(PORTABLE) - {"server"} | {"linux"}}
RULES = PORTABLE | PLATFORM
# The dependencies run one way: what the server uses (and the platform layers under it) includes
# nothing of server/.
CALLED_BY_SERVER = (PORTABLE["server"] - {"server"}) | set(PLATFORM)

# The Windows backend sits beside the injector, whose build chooses it only for Windows.
EXCEPTIONS = {("input/windows_backend.cpp", "win/input/input.hpp")}
# System headers that belong to one platform.
PLATFORM_HEADERS = re.compile(r"^(windows\.h|winsock2?\.h|ws2tcpip\.h|shlobj\.h|X11/.*|sys/.*|unistd\.h|spawn\.h)$",
                              re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def check_rules() -> list[str]:
    return [f"the rules let {folder}/, which server/ uses, include server/ (hand it what it needs instead)"
            for folder in sorted(CALLED_BY_SERVER) if "server" in RULES[folder]]


def check(src: pathlib.Path) -> list[str]:
    faults = check_rules()
    for path in sorted(p for p in src.rglob("*") if p.suffix in {".cpp", ".hpp", ".h"}):
        rel = path.relative_to(src).as_posix()
        folder = rel.split("/")[0]
        if folder not in RULES:
            faults.append(f"{rel}: src/{folder}/ is not a known subsystem folder (add its rule to {__file__})")
            continue
        for kind, target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if kind == "<":
                if folder in PORTABLE and PLATFORM_HEADERS.match(target):
                    faults.append(f"{rel}: a portable subsystem includes the platform header <{target}>")
                continue
            if "/" not in target:
                faults.append(f'{rel}: "{target}" does not name its folder')
                continue
            used = target.split("/")[0]
            if (rel, target) in EXCEPTIONS:
                continue
            if used not in RULES:
                faults.append(f'{rel}: "{target}" is outside every subsystem folder')
            elif used not in RULES[folder]:
                faults.append(f'{rel}: {folder}/ may not include "{target}" ({used}/)')
    return faults


def main() -> int:
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1] / "src"
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include rule(s) broken")
        return 1
    print("include rules hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
