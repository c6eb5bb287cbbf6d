#!/usr/bin/env bash
# The test run proper, inside the network namespace that scripts/test.sh made (loopback only).
# Every suite must exist and run: a missing build product, tool or test fails the run. Each suite and
# each test has a time limit, so a hang fails in minutes. Skipped tests are listed with their reasons.
set -uo pipefail
cd "$(dirname "$0")/.."
ip link set lo up

# One display for the whole run; the Wine test bed and the end-to-end tests use it.
read -r xvfb_pid DISPLAY < <(/usr/bin/python3 -c '
import sys; sys.path.insert(0, "tests"); import winebed
x = winebed.Xvfb(); print(x.proc.pid, x.display, flush=True)' )
export DISPLAY
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT

# Sanitizer findings end the program at the first report.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

summary=()
failed=0
# step LIMIT NAME COMMAND...: runs one suite with a time limit in seconds and records its outcome.
step() {
  local limit=$1 name=$2 started=$SECONDS status
  shift 2
  echo "== $name: $*"
  # `timeout` runs programs, not shell functions: a function runs in a child bash that is given them all.
  if declare -F "$1" >/dev/null; then
    timeout --kill-after=30 "$limit" bash -c "$(declare -f); \"\$@\"" bash "$@"
  else
    timeout --kill-after=30 "$limit" "$@"
  fi
  status=$?
  ((status == 124)) && echo "!! $name took longer than ${limit}s"
  local outcome=passed
  ((status == 0)) || { outcome="FAILED ($status)"; failed=$((failed + 1)); }
  summary+=("$(printf '%-28s %-12s %4ds' "$name" "$outcome" $((SECONDS - started)))")
}

# beside LIMIT NAME COMMAND...: a step that runs beside the ones that follow, until await_steps. Its
# output is kept in a file and shown, with its outcome, in the order the steps were started.
background=()
beside() {
  local log
  log="build/steps/${#background[@]}.log"
  mkdir -p build/steps
  rm -f "$log" "$log.outcome"
  (summary=(); failed=0; step "$@"; printf '%s\n' "${summary[0]}" > "$log.outcome"; exit "$failed") > "$log" 2>&1 &
  background+=("$!" "$log" "$2")
}
await_steps() {
  local i pid log name status
  for ((i = 0; i < ${#background[@]}; i += 3)); do
    pid=${background[i]} log=${background[i + 1]} name=${background[i + 2]} status=0
    wait "$pid" || status=$?
    cat "$log"
    if [ -f "$log.outcome" ]; then
      summary+=("$(cat "$log.outcome")")
    else
      summary+=("$(printf '%-28s %-12s' "$name" "FAILED (ended without an outcome)")")
      status=1
    fi
    ((status == 0)) || failed=$((failed + 1))
  done
  background=()
}

# libFuzzer reports every new input it finds: keep that in a file and show it only on failure.
# The checked-in seeds start the run; new finds go to a corpus under build/fuzz.
fuzz() {
  local name=$1 exe="build/fuzz/tests/fuzz/$1" seeds="tests/fuzz/seeds/$1" dict="tests/fuzz/$1.dict"
  [ -x "$exe" ] || { echo "$exe is not built"; return 1; }
  [ -d "$seeds" ] || { echo "$seeds: no seed corpus"; return 1; }
  local corpus="build/fuzz/corpus/$name" log="build/fuzz/$name.log" options=("-artifact_prefix=build/fuzz/$name-")
  [ -f "$dict" ] && options+=("-dict=$dict")
  mkdir -p "$corpus"
  "$exe" -max_total_time=20 -timeout=10 -print_final_stats=1 "${options[@]}" "$corpus" "$seeds" > "$log" 2>&1 \
    || { tail -n 80 "$log"; return 1; }
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|Dictionary:|INFO: seed corpus)' "$log"
}

# The end-to-end tests run on pytest-xdist workers, each started in a network namespace of its own
# (scripts/netns-python3.sh: its own ports, mDNS traffic and network cards) and with an X display of its
# own (tests/e2e/conftest.py), so that no two workers' servers, prompts or windows meet. Load tests
# measure what one server bears: they run alone, after the others.
# Half the processors: the machine may be building other things at the same time, and a few tests wait
# on timers that a starved processor would make them miss.
export CORVANE_E2E_WORKERS=${CORVANE_E2E_WORKERS:-$((($(nproc) + 1) / 2))}
in_parallel() {
  /usr/bin/python3 -m pytest --tx "$CORVANE_E2E_WORKERS*popen//python=$PWD/scripts/netns-python3.sh" --dist loadgroup "$@"
}

# The server tests and the Linux desktop tests against the ThreadSanitizer build: any report fails the test that caused it. The
# load test runs with fewer phones there: the aim is races, and TSan slows the server down many times.
tsan_e2e() {
  CORVANE_BUILD_DIR=build/tsan CORVANE_E2E_TARGETS=native CORVANE_LOAD_SESSIONS=200 \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" "$@"
}

# The sanitizer and fuzz builds that scripts/test.sh started in the background.
late_builds() {
  while [ ! -f build/late-builds.status ] && kill -0 "${CORVANE_LATE_BUILDS_PID:?}" 2>/dev/null; do sleep 5; done
  [ -f build/late-builds.status ] || { echo "the sanitizer and fuzz builds ended without a status"; return 1; }
  local status
  status=$(cat build/late-builds.status)
  ((status == 0)) || { tail -n 100 build/late-builds.log; echo "the sanitizer and fuzz builds failed"; }
  return "$status"
}

# Which subsystem folder may include which (src/*/README.md): a broken rule fails the run.
step 60 "include rules" /usr/bin/python3 scripts/check-includes.py
step 600 "native unit tests" ctest --preset native
step 1200 "windows unit tests (wine)" ctest --preset windows
# The slowest tests are listed: the whole run must stay well inside its time limit.
step 2400 "end-to-end tests" in_parallel -r fEsxX --durations=15 tests/e2e --ignore=tests/e2e/load
step 600 "end-to-end load tests" /usr/bin/python3 -m pytest -r fEsxX tests/e2e/load
step 3600 "sanitizer and fuzz builds" late_builds
# These use a few processors each (ctest two, a fuzzer one): they run side by side.
beside 900 "asan+ubsan unit tests" ctest --preset asan
beside 900 "tsan unit tests" ctest --preset tsan
fuzzers=(tests/fuzz/fuzz_*.cpp)
[ -e "${fuzzers[0]}" ] || { echo "no fuzz targets in tests/fuzz"; failed=$((failed + 1)); fuzzers=(); }
for source in "${fuzzers[@]}"; do
  beside 120 "$(basename "$source" .cpp)" fuzz "$(basename "$source" .cpp)"
done
await_steps
step 1200 "tsan end-to-end tests" tsan_e2e in_parallel -r fEsxX tests/e2e/server/test_server.py \
  tests/e2e/linux_desktop/test_linux_*.py tests/e2e/desktop/test_*.py tests/e2e/pairing/test_linux_prompt.py \
  tests/e2e/wayland_desktop/test_wayland_*.py \
  tests/e2e/pairing/test_prompt_order.py \
  tests/e2e/install/test_linux_install.py tests/e2e/install/test_install_question.py
step 600 "tsan end-to-end load tests" tsan_e2e /usr/bin/python3 -m pytest -r fEsxX tests/e2e/load/test_load.py

echo
printf '%s\n' "${summary[@]}"
echo "suites: $((${#summary[@]} - failed)) passed, $failed failed"
((failed == 0))
