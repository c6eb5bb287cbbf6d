#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests (plain, with ASan+UBSan, with TSan), the
# Windows unit tests under Wine, short fuzz runs, and the end-to-end tests against the real executables
# (native and under Wine, and the server tests against the TSan build). Everything that starts a server
# runs inside a network namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/install-deps.sh
scripts/build.sh native windows fuzz asan tsan
echo "== builds took $((SECONDS - started))s"

export CORVANE_WINE_TEMPLATE="$PWD/build/wine-template"
/usr/bin/python3 tests/winebed.py prepare

status=0
unshare --net -- bash scripts/test-isolated.sh || status=$?
echo "== whole run took $((SECONDS - started))s"
exit "$status"
