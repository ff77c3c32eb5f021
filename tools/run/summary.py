#!/usr/bin/env python3
"""The short summary at the end of ./run, from what the run left in its program folder:
  run.out      the program's own output; its last progress line "... end: received N | ... | removed R"
  the traffic file rtfeed replayed (one traffic datagram line per report; field 1 the ICAO address),
               of which the program received the first N lines
  trace.csv    the stand-in simulator's objects every second (time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground)
  airports/my_park_airports.txt  the park airport's reserved stand, where the user stands
  Log.txt      the park airport ("The park airport is ..."), the airport file read, the live aircraft
               parked ("arrived at stand", born at a stand: "parks"), the static ones (call sign ending
               in "*": "parked"), the learned file saved ("'<path>' saved with ...")
  process.csv  the program's CPU seconds and resident memory every second (tools/run/proc_sample.py)

usage: summary.py PROGRAM_FOLDER TRAFFIC_FILE [--json FILE]
"""
import argparse
import csv
import json
import os
import re
import sys

END_LINE = re.compile(r'end: received (\d+) \| dropped (\d+) \| buffered (\d+) \| created (\d+) \| active (\d+) \| '
                      r'removed (\d+)')
STAND_LINE = re.compile(r'^(\S.*?)\s*: (\S+)\s+(arrived at stand|parks|parked)\s*$')
SAVED_LINE = re.compile(r"'([^']+)' saved with (\d+) update")


def lf_read(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return f.read()
    except OSError:
        return ''


def summarise(prog, traffic):
    s = {}
    out = lf_read(os.path.join(prog, 'run.out'))
    ends = END_LINE.findall(out)
    received = int(ends[-1][0]) if ends else 0
    s['reports_received'] = received
    s['created_by_program'] = int(ends[-1][3]) if ends else 0
    s['removed'] = int(ends[-1][5]) if ends else 0
    hexids = set()
    try:
        with open(traffic, encoding='utf-8', errors='replace') as f:
            for n, line in enumerate(f):
                if n >= received:
                    break
                fields = line.split(',')
                if len(fields) > 1:
                    hexids.add(fields[1])
    except OSError:
        pass
    s['aircraft_received'] = len(hexids)

    log = lf_read(os.path.join(prog, 'Log.txt'))
    live_parked, born_parked, static = set(), set(), set()
    for line in log.splitlines():
        m = STAND_LINE.match(line)
        if not m:
            continue
        cs, what = m.group(2), m.group(3)
        if what == 'parked' and cs.endswith('*'):
            static.add((m.group(1), cs))
        elif what == 'arrived at stand':
            live_parked.add(cs)
        elif what == 'parks' and not cs.endswith('*'):
            born_parked.add(cs)
    s['parked_live'] = len(live_parked)
    s['born_at_stand'] = len(born_parked)
    s['static'] = len(static)
    park = re.findall(r'The park airport is (.+)', log)
    s['park_airport'] = park[-1].strip() if park else ''
    read = re.findall(r"Airport file read from '([^']+)'", log)
    s['airport_file'] = read[-1] if read else ''
    saved = SAVED_LINE.findall(log)
    s['learned_file'] = saved[-1][0] if saved else ''
    # The user's stand, the park airport's reserved stand: "ICAO,STAND" in airports/my_park_airports.txt.
    icao = s['park_airport'].split(' ')[0]
    s['user_stand'] = ''
    for line in lf_read(os.path.join(prog, 'airports', 'my_park_airports.txt')).splitlines():
        fields = line.strip().split(',')
        if icao and len(fields) >= 2 and fields[0] == icao:
            s['user_stand'] = fields[1]
    s['clean_close'] = 'Exiting: ' in log and 'tcp < exit' in lf_read(os.path.join(prog, 'rtfeed.log'))

    tracks = {}
    try:
        with open(os.path.join(prog, 'trace.csv'), newline='', encoding='utf-8') as f:
            for row in csv.DictReader(f):
                tracks.setdefault(int(row['id']), []).append((float(row['time_s']), row['on_ground'] == '1'))
    except (OSError, ValueError, KeyError):
        pass
    user = min(tracks) if tracks else None
    ai = {k: v for k, v in tracks.items() if k != user}
    s['created_in_simulator'] = len(ai)
    s['landed'] = sum(1 for pts in ai.values()
                      if any(not a[1] and b[1] for a, b in zip(pts, pts[1:])))
    s['took_off'] = sum(1 for pts in ai.values()
                        if any(a[1] and not b[1] for a, b in zip(pts, pts[1:])))
    # The program's CPU share (of one core) and memory, sampled once a second.
    samples = []
    try:
        with open(os.path.join(prog, 'process.csv'), newline='', encoding='ascii') as f:
            samples = [(float(r['t_s']), float(r['cpu_s']), int(r['rss_kb'])) for r in csv.DictReader(f)]
    except (OSError, ValueError, KeyError):
        pass
    if len(samples) >= 2 and samples[-1][0] > samples[0][0]:
        s['cpu_percent'] = round(100.0 * (samples[-1][1] - samples[0][1]) / (samples[-1][0] - samples[0][0]), 1)
        s['rss_max_mb'] = round(max(x[2] for x in samples) / 1024.0, 1)
        s['rss_end_mb'] = round(samples[-1][2] / 1024.0, 1)
    return s


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('program_folder')
    ap.add_argument('traffic_file')
    ap.add_argument('--json', help='also write the numbers as JSON')
    args = ap.parse_args(argv)
    s = summarise(args.program_folder, args.traffic_file)
    print(f"Aircraft received: {s['aircraft_received']} ({s['reports_received']} reports)")
    print(f"Created:           {s['created_in_simulator']} in the simulator")
    print(f"Took off, landed:  {s['took_off']}, {s['landed']}")
    print(f"Parked:            {s['parked_live']} live aircraft taxied onto a stand, {s['born_at_stand']} appeared "
          f"at theirs")
    print(f"Static:            {s['static']}")
    print(f"Removed:           {s['removed']}")
    print(f"Park airport:      {s['park_airport'] or 'none chosen'}"
          + (f", its file {s['airport_file']}" if s['airport_file'] else ''))
    if s['user_stand']:
        print(f"User's stand:      {s['user_stand']}, reserved: no static aircraft is put on it")
    print(f"Learned file:      {s['learned_file'] or 'not written'}")
    print(f"Clean close:       {'yes' if s['clean_close'] else 'NO'}")
    if 'cpu_percent' in s:
        print(f"The program:       {s['cpu_percent']}% of one core, at most {s['rss_max_mb']} MB resident "
              f"({s['rss_end_mb']} MB at the end)")
    if args.json:
        with open(args.json, 'w', encoding='utf-8') as f:
            json.dump(s, f, indent=1)
            f.write('\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
