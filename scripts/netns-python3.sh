#!/usr/bin/env bash
# /usr/bin/python3 in a network namespace of its own with only loopback up. scripts/test-isolated.sh starts
# each pytest-xdist worker through it, so the servers of different workers never meet: each worker has
# its own ports, its own mDNS traffic and its own network cards.
exec unshare --net -- sh -c 'ip link set lo up && exec /usr/bin/python3 "$@"' python3 "$@"
