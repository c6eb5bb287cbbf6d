#!/usr/bin/env bash
# The test run proper, inside the network namespace that scripts/test.sh made (loopback only).
set -uo pipefail
cd "$(dirname "$0")/.."
ip link set lo up

# One display for the whole run; the Wine test bed and the end-to-end tests use it.
read -r xvfb_pid DISPLAY < <(/usr/bin/python3 -c '
import sys; sys.path.insert(0, "tests"); import winebed
x = winebed.Xvfb(); print(x.proc.pid, x.display, flush=True)' )
export DISPLAY
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT

failed=0
passed=0
step() {
  echo "== $*"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
# libFuzzer reports every new input it finds: keep that in a file and show it only on failure.
fuzz() {
  local log="build/fuzz/$(basename "$1").log"
  "$@" > "$log" 2>&1 || { tail -n 60 "$log"; return 1; }
  tail -n 1 "$log"
}

step ctest --test-dir build/native --output-on-failure -j2
step ctest --test-dir build/windows --output-on-failure
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  corpus="build/fuzz/corpus/$(basename "$fuzzer")"
  mkdir -p "$corpus"
  step fuzz "$fuzzer" -max_total_time=20 -print_final_stats=0 "$corpus"
done
step /usr/bin/python3 -m pytest -q tests/e2e

echo "suites: $passed passed, $failed failed"
((failed == 0))
