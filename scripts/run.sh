#!/usr/bin/env bash
# Builds the native server and starts it, with any arguments given (e.g. --dry-run).
# It runs inside a network namespace of its own, so its mDNS traffic stays on this machine;
# reach it from the same namespace (`nsenter --net=/proc/PID/ns/net`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh native
exec unshare --net -- bash -c 'ip link set lo up; exec build/native/corvane-server "$@"' corvane-server "$@"
