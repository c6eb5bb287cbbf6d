#!/usr/bin/env python3
"""Fails when a Windows executable holds Asio code built on Win32 threads.

Asio is header-only and picks its thread type when its configuration is first read. The build sets
one for every file (cmake/dependencies.cmake): winpthreads, the threads std::thread runs on with
this toolchain. A file built otherwise gives the program a second copy of Asio's thread code: the
linker keeps one of the two for each inline function, chosen by link order, and a thread started by
one kind is joined by the other's call.

usage: check-thread-model.py EXECUTABLE...
"""
import subprocess
import sys

CHOSEN = ("winpthreads", "asio::detail::posix_thread")
OTHER = ("Win32 threads", "asio::detail::win_thread")
NM = "x86_64-w64-mingw32-nm"


def symbols(path):
    try:
        listing = subprocess.run([NM, "-C", path], check=True, capture_output=True, text=True).stdout
    except FileNotFoundError:
        sys.exit(f"check-thread-model: {NM} is not installed")
    except subprocess.CalledProcessError as error:
        sys.exit(f"check-thread-model: {NM} could not read {path}: {error.stderr.strip()}")
    if not listing.strip():
        sys.exit(f"check-thread-model: {path} has no symbols to check (stripped?)")
    return listing.splitlines()


def main(paths):
    if not paths:
        sys.exit(__doc__.strip().splitlines()[-1])
    failed = False
    for path in paths:
        lines = symbols(path)
        found = {model: [line for line in lines if marker in line] for model, marker in (CHOSEN, OTHER)}
        if found[OTHER[0]]:
            failed = True
            both = " as well as " + CHOSEN[0] if found[CHOSEN[0]] else ""
            print(f"{path}: Asio is built on {OTHER[0]}{both}; the build's choice is {CHOSEN[0]}:", file=sys.stderr)
            for model, hits in found.items():
                if hits:
                    print(f"  {model}: {len(hits)} symbols, e.g. {hits[0].split(' ', 2)[-1]}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
