#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests (plain, with ASan+UBSan, with TSan), the
# Windows unit tests under Wine, short fuzz runs, and the end-to-end tests against the real executables
# (native and under Wine, and the server tests against the TSan build). Everything that starts a server
# runs inside a network namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/install-deps.sh
# The Wine template needs no build: it is made beside the native and Windows builds.
export CORVANE_WINE_TEMPLATE="$PWD/build/wine-template"
mkdir -p build
/usr/bin/python3 tests/winebed.py prepare > build/wine-template.log 2>&1 &
template=$!
trap 'kill "$template" 2>/dev/null' EXIT
scripts/build.sh native windows
echo "== native and windows builds took $((SECONDS - started))s"
wait "$template" || { cat build/wine-template.log; echo "the Wine template could not be made"; exit 1; }

# The sanitizer and fuzz builds are needed only by the later suites: they run at low priority beside the
# first ones (the end-to-end tests leave much of the processor idle, waiting on Wine and on timeouts).
# scripts/test-isolated.sh waits for them before it runs what needs them.
rm -f build/late-builds.status
# In a process group of its own, so that leaving early stops the whole build.
setsid bash -c 'status=0
  nice -n 10 scripts/build.sh fuzz asan tsan > build/late-builds.log 2>&1 || status=$?
  echo "$status" > build/late-builds.status' &
late_builds=$!
trap '[ -f build/late-builds.status ] || kill -- "-$late_builds" 2>/dev/null' EXIT

status=0
CORVANE_LATE_BUILDS_PID=$late_builds unshare --net -- bash scripts/test-isolated.sh || status=$?
echo "== whole run took $((SECONDS - started))s"
exit "$status"
