#!/usr/bin/env python3
"""Samples one process once a second until it ends: CPU seconds (user + system, from /proc/PID/stat)
and resident memory (VmRSS, from /proc/PID/status), as CSV lines "t_s,cpu_s,rss_kb".

usage: proc_sample.py PID OUT.csv
"""
import os
import sys
import time


def sample(pid, ticks):
    with open(f'/proc/{pid}/stat', encoding='ascii', errors='replace') as f:
        # The command name is in parentheses and may hold spaces: fields are counted after its end.
        fields = f.read().rsplit(')', 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / ticks  # utime, stime
    rss = 0
    with open(f'/proc/{pid}/status', encoding='ascii', errors='replace') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                rss = int(line.split()[1])
    return cpu, rss


def main(argv):
    if len(argv) != 3 or not argv[1].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    pid, out = int(argv[1]), argv[2]
    ticks = os.sysconf('SC_CLK_TCK')
    start = time.monotonic()
    with open(out, 'w', encoding='ascii') as f:
        f.write('t_s,cpu_s,rss_kb\n')
        while True:
            try:
                cpu, rss = sample(pid, ticks)
            except (OSError, IndexError, ValueError):
                return 0  # the process has ended
            f.write(f'{time.monotonic() - start:.2f},{cpu:.2f},{rss}\n')
            f.flush()
            time.sleep(1.0)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
