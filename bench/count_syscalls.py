#!/usr/bin/python3
"""System calls per message of each measured stretch of the server benchmarks.

Runs the benchmark command under `perf trace` (or reads what `perf trace -o FILE` wrote) and
counts, between the marks the benchmark leaves at the start and the end of each stretch (an
lseek on descriptor -1), the calls of every thread but the one that marks (the clients), by
kind and by thread name. perf needs the namespace's root, so run it under `unshare -n`:

    unshare -n sh -c 'ip link set lo up && bench/count_syscalls.py -- build/native/bench/benchmarks \\
        --benchmark_filter="BM_ServerClickToAck/phones:1/"'
"""
import argparse
import collections
import re
import subprocess
import sys
import tempfile

STRETCHES = {1: 'echo', 2: 'relay', 3: 'bare', 4: 'server'}
# "    16.043 ( 0.035 ms): event-loop/23099 lseek(fd: -1, offset: 300000800, whence: SET) = -1 EBADF"
EVENT = re.compile(r'^\s*[\d.]+ \(\s*[\d.]* ?m?s?\): (.+?)/(\d+) ([a-z_0-9]+)\((.*)')
MARK = re.compile(r'fd: -1, offset: (\d+), whence: (SET|END)')


def stretches(lines):
    """Yields one dict per marked stretch: name, messages, calls[(thread name, call)]."""
    current = None
    for line in lines:
        if '[continued]' in line:
            continue  # the second half of a call already counted
        event = EVENT.match(line)
        if not event:
            continue
        comm, tid, call, rest = event.group(1), int(event.group(2)), event.group(3), event.group(4)
        mark = MARK.match(rest) if call == 'lseek' else None
        if mark:
            offset, whence = int(mark.group(1)), mark.group(2)
            if whence == 'SET':
                current = dict(name=STRETCHES.get(offset // 100_000_000, '?'), messages=offset % 100_000_000,
                               marker=tid, calls=collections.Counter())
            elif current:
                yield current
                current = None
            continue
        if current and tid != current['marker']:
            current['calls'][(comm, call)] += 1


def report(stretch, out):
    messages = stretch['messages']
    by_kind = collections.Counter()
    by_thread = collections.defaultdict(collections.Counter)
    for (comm, call), count in stretch['calls'].items():
        by_kind[call] += count
        by_thread[comm][call] += count
    total = sum(by_kind.values())
    out.write('%s: %d messages, %.2f system calls per message\n' % (stretch['name'], messages, total / messages))
    out.write('  by kind:   %s\n' % ', '.join('%s %.2f' % (k, c / messages) for k, c in by_kind.most_common()
                                             if c / messages >= 0.005))
    for comm, counter in sorted(by_thread.items(), key=lambda item: -sum(item[1].values())):
        if sum(counter.values()) / messages < 0.005:
            continue
        calls = ', '.join('%s %.2f' % (k, c / messages) for k, c in counter.most_common() if c / messages >= 0.005)
        out.write('  %-15s %.2f: %s\n' % (comm, sum(counter.values()) / messages, calls))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--trace', help='what perf trace -o FILE wrote, instead of running a command')
    parser.add_argument('command', nargs='*', help='the benchmark command (after --)')
    args = parser.parse_args()
    path = args.trace
    if not path:
        if not args.command:
            parser.error('give a benchmark command after -- or --trace FILE')
        path = tempfile.mkstemp(prefix='corvane-perf-trace-')[1]
        subprocess.run(['perf', 'trace', '-m', '1024', '-o', path, '--'] + args.command, check=True)
    with open(path, errors='replace') as trace:
        text = trace.readlines()
    lost = [line for line in text if 'LOST' in line]
    if lost:
        sys.stdout.write('perf lost events, counts are low: %s' % lost[0])
    for stretch in stretches(text):
        report(stretch, sys.stdout)


if __name__ == '__main__':
    main()
