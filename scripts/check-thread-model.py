#!/usr/bin/env python3
"""Fails when a Windows executable holds Asio code of both threading models.

Asio is header-only: a program whose translation units were compiled with different thread types
(winpthreads in some, Win32 threads in others) links one copy of each inline function, chosen by link
order, and a thread started by one model is then joined by the other. The build forces one model
(cmake/dependencies.cmake); this check keeps it that way for every executable it is run on.

usage: check-thread-model.py EXECUTABLE...
"""
import subprocess
import sys

MODELS = {
    "winpthreads": "asio::detail::posix_thread",
    "Win32 threads": "asio::detail::win_thread",
}
NM = "x86_64-w64-mingw32-nm"


def models_in(path):
    try:
        listing = subprocess.run([NM, "-C", path], check=True, capture_output=True, text=True).stdout
    except FileNotFoundError:
        sys.exit(f"check-thread-model: {NM} is not installed")
    except subprocess.CalledProcessError as error:
        sys.exit(f"check-thread-model: {NM} could not read {path}: {error.stderr.strip()}")
    if not listing.strip():
        sys.exit(f"check-thread-model: {path} has no symbols to check (stripped?)")
    return {model: [line for line in listing.splitlines() if marker in line] for model, marker in MODELS.items()}


def main(paths):
    if not paths:
        sys.exit(__doc__.strip().splitlines()[-1])
    failed = False
    for path in paths:
        found = {model: lines for model, lines in models_in(path).items() if lines}
        if len(found) > 1:
            failed = True
            print(f"{path}: Asio is built with two threading models in one program:", file=sys.stderr)
            for model, lines in found.items():
                print(f"  {model}: {len(lines)} symbols, e.g. {lines[0].split(' ', 2)[-1]}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
