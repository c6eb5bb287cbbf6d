#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests, the Windows unit tests under Wine,
# short fuzz runs, and the end-to-end tests against the real executables (native and under Wine).
# Everything that starts a server runs inside a network namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh native windows fuzz

export CORVANE_WINE_TEMPLATE="$PWD/build/wine-template"
/usr/bin/python3 tests/winebed.py prepare

exec unshare --net -- bash scripts/test-isolated.sh
