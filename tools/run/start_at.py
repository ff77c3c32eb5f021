#!/usr/bin/env python3
"""Chooses where ./run starts a recording: the moment from which the first minutes of the replay hold
taxiing, a take-off and a landing, when the recording has them (else as many of the three as it has
together, then as many take-offs and landings, then the earliest), and writes the traffic file from
there on.

    start_at.py TRAFFIC.txt --window SECONDS -o OUT.txt [--field-ft FEET] [--json FILE]

TRAFFIC.txt is a traffic file (traffic datagram lines, field 1 the address, 2/3 latitude/longitude, 4 the
altitude in ft, 0 on the ground, 5 the vertical speed in ft/min, 8 the ground speed in kt, 14 the data
time). --window is the time of the recording the run will show: the played seconds after the program is
ready, less the play delay. --field-ft is the elevation of the airport the run is parked at. A report is
on the ground as the program reads it: at 35 kt or less, or at altitude 0, or (with --field-ft) at or
below the field's elevation, or a little above it at a low speed (within 42 ft at up to 120 kt, 84 ft
at up to 80 kt, 108 ft at up to 43 kt), unless it climbs or descends there: 250 ft/min or more, its
altitude moved that way by 25 ft or more since the aircraft's oldest report of the last 10 s (at least
3 s back), and not a descent once the aircraft came down from the air. Seen from the reports:
  - a landing: a report on the ground whose minute before was mostly in the air and whose half minute
    after mostly on the ground; it shows when the first report in the air that the program takes for
    the aircraft in the window (not one within 108 ft of the field, unless it climbs or descends; the
    reports on the ground before it leave a new aircraft's stream) is 12 s or more before it (the
    aircraft is then created in the air and flies its approach: one that would start later is created
    on the ground);
  - a take-off: the other way round; it shows with 40 s of the window before it (taxiing to it);
  - taxiing: an aircraft moving on the ground at 5 kt or more for 20 s of the window.
Prints one line: the start (seconds into the recording) and what the window holds.
Python 3 standard library only.
"""
import argparse
import json
import math
import sys

GROUND_KT = 35.0
BEFORE_S, AFTER_S = 60.0, 30.0
LANDING_LEAD_S = 12.0   # first taken report in the air this long before the touchdown (created in the air)
NEW_AIRCRAFT_BAND_FT = 108.0  # a new aircraft's reports in the air this near the field are not taken
TAKE_OFF_LEAD_S = 40.0  # the window holds this much of the taxiing before the lift-off
AFTER_EVENT_S = 20.0    # and this much after either
TAXI_KT = 5.0
TAXI_S = 20.0
VERTICAL_FPM = 250.0    # near the field a report climbing or descending this fast stays in the air ...
TREND_WINDOW_S = 10.0   # ... when its altitude moved that way since the oldest report this far back
TREND_MIN_SPAN_S = 3.0
ALT_STEP_FT = 25.0
FORGET_S = 60.0


class Track:
    """What the program's traffic reader remembers of one aircraft."""
    def __init__(self):
        self.recent, self.last_t, self.last_air, self.came_down = [], None, False, False


def moves_vertically(track, t, alt, vs):
    if abs(vs) < VERTICAL_FPM:
        return False
    for (tt, aa) in track.recent:
        if tt < t - TREND_WINDOW_S:
            continue
        if tt > t - TREND_MIN_SPAN_S:
            return False
        return (alt - aa) * (1.0 if vs > 0 else -1.0) >= ALT_STEP_FT
    return False


def read_report(track, t, alt, gs, vs, field):
    """The program's reading of a report: (in the air, climbing or descending)."""
    if track.last_t is not None and abs(t - track.last_t) > FORGET_S:
        track.__init__()
    moves = near = False
    air = alt > 0.0
    if air and field is not None and alt < 14000.0:
        d = alt - field
        moves = moves_vertically(track, t, alt, vs)
        near = d <= 0.0 or (abs(d) <= 42.0 and gs <= 120.0) or (abs(d) <= 84.0 and gs <= 80.0) or \
            (abs(d) <= 108.0 and gs <= 43.0)
        if near and not (moves and not (track.came_down and vs < 0.0)):
            air = False
    if gs <= GROUND_KT:
        air = False
    if air and (not near or vs > 0.0):
        track.came_down = False
    elif not air and track.last_air:
        track.came_down = True
    track.last_air, track.last_t = air, t
    if alt > 0.0:
        track.recent.append((t, alt))
    track.recent = [x for x in track.recent if x[0] >= t - TREND_WINDOW_S]
    return air, air and moves


def reading(track, t, alt, gs, vs, field):
    """(in the air, taken for a new aircraft) as the program reads the report."""
    airborne, moves = read_report(track, t, alt, gs, vs, field)
    return airborne, moves or not (airborne and field is not None and abs(alt - field) <= NEW_AIRCRAFT_BAND_FT)


def read(path, field=None):
    lines, reports, tracks = [], {}, {}
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            fields = line.rstrip('\r\n').split(',')
            t = None
            if len(fields) >= 15:
                try:
                    t = float(fields[14])
                    address, lat, lon = int(fields[1]), float(fields[2]), float(fields[3])
                    alt, gs = float(fields[4] or 0), float(fields[8] or 0)
                    vs = float(fields[5] or 0)
                    # (time, lat, lon, airborne, taken for a new aircraft, then the report's own values)
                    airborne, taken = reading(tracks.setdefault(address, Track()), t, alt, gs, vs, field)
                    reports.setdefault(address, []).append((t, lat, lon, airborne, taken, alt, gs, vs))
                except ValueError:
                    t = None
            lines.append((t, line))
    for r in reports.values():
        r.sort()
    return lines, reports, field


def dist_m(a, b):
    dy = (b[1] - a[1]) * 111195.0
    dx = (b[2] - a[2]) * 111195.0 * math.cos(math.radians(a[1]))
    return math.hypot(dx, dy)


def share_airborne(r, lo, hi):
    inside = [x[3] for x in r if lo <= x[0] <= hi]
    return (sum(inside) / len(inside)) if inside else None


def events(reports):
    """(kind, address, time) of every landing and take-off, and the moving ground seconds per aircraft."""
    out, taxi = [], {}
    for address, r in reports.items():
        last = None
        for i, x in enumerate(r):
            if i and x[3] != r[i - 1][3] and (last is None or x[0] - last > AFTER_S):
                before = share_airborne(r[:i], x[0] - BEFORE_S, x[0] - 0.001)
                after = share_airborne(r[i:], x[0], x[0] + AFTER_S)
                if before is None or after is None:
                    continue
                if not x[3] and before >= 0.7 and after <= 0.3:
                    out.append(('landing', address, x[0]))
                    last = x[0]
                elif x[3] and before <= 0.3 and after >= 0.7:
                    out.append(('take-off', address, x[0]))
                    last = x[0]
        moving, j = [], 0
        for i, x in enumerate(r):
            if x[3]:
                continue
            while j < i and (r[j][3] or x[0] - r[j][0] > 10.0):
                j += 1
            if j < i and x[0] - r[j][0] >= 5.0 and not r[j][3]:
                kt = dist_m(r[j], x) / (x[0] - r[j][0]) * 3600.0 / 1852.0
                if TAXI_KT <= kt <= GROUND_KT + 10.0:
                    moving.append(x[0])
        taxi[address] = moving
    return out, taxi


def shown(start, window, evs, taxi, reports, field=None):
    end = start + window
    def created_in_air(e):
        # The reader meets the aircraft at the replay's start: its memory of the altitudes starts there.
        # Reports on the ground before the first one in the air are dropped from a buffered stream.
        track = Track()
        for x in reports[e[1]]:
            if x[0] < start:
                continue
            if x[0] > e[2] - LANDING_LEAD_S:
                return False
            airborne, taken = reading(track, x[0], x[5], x[6], x[7], field)
            if taken and airborne:
                return True
        return False

    landings = [e for e in evs if e[0] == 'landing' and e[2] + AFTER_EVENT_S <= end and created_in_air(e)]
    take_offs = [e for e in evs if e[0] == 'take-off' and start <= e[2] - TAKE_OFF_LEAD_S and
                 e[2] + AFTER_EVENT_S <= end]
    taxiing = [a for a, ts in taxi.items() if sum(1 for t in ts if start <= t <= end) >= TAXI_S]
    return landings, take_offs, taxiing


def choose(reports, window, field=None):
    evs, taxi = events(reports)
    first = min(r[0][0] for r in reports.values())
    candidates = {first}
    for _, _, t in evs:
        for lead in (LANDING_LEAD_S, 30.0, 60.0, TAKE_OFF_LEAD_S):
            if t - lead - 5.0 >= first:
                candidates.add(t - lead - 5.0)
    best = None
    for s in sorted(candidates):
        landings, take_offs, taxiing = shown(s, window, evs, taxi, reports, field)
        kinds = bool(landings) + bool(take_offs) + bool(taxiing)
        # As many kinds as can be had; among those, one with a landing (the rarer sight: every
        # departure taxis first), then the most events, then the earliest.
        key = (kinds, bool(landings), len(landings) + len(take_offs), -s)
        if best is None or key > best[0]:
            best = (key, s, landings, take_offs, taxiing)
    return first, best[1], best[2], best[3], best[4]


def main(argv=None):
    ap = argparse.ArgumentParser(description='Chooses where ./run starts a recording')
    ap.add_argument('traffic')
    ap.add_argument('--window', type=float, required=True, help='seconds of the recording the run shows')
    ap.add_argument('-o', '--output', required=True, help='the traffic file from the start on')
    ap.add_argument('--field-ft', type=float, help='elevation of the airport the run is parked at')
    ap.add_argument('--json', help='also write the choice as JSON')
    args = ap.parse_args(argv)
    try:
        lines, reports, field = read(args.traffic, args.field_ft)
        if not reports:
            raise ValueError(f'{args.traffic}: no traffic lines')
        first, start, landings, take_offs, taxiing = choose(reports, max(args.window, 1.0), field)
        with open(args.output, 'w', encoding='utf-8', newline='\n') as f:
            for t, line in lines:
                if t is not None and t >= start:
                    f.write(line if line.endswith('\n') else line + '\n')
    except (OSError, ValueError) as e:
        print(f'start_at: {e}', file=sys.stderr)
        return 2
    print(f'{start - first:.0f} s into the recording; its first {args.window:.0f} s hold {len(landings)} '
          f'landing(s), {len(take_offs)} take-off(s) and {len(taxiing)} aircraft taxiing')
    if args.json:
        with open(args.json, 'w', encoding='utf-8') as f:
            json.dump({'offset_s': start - first, 'landings': landings, 'take_offs': take_offs,
                       'taxiing': taxiing}, f, indent=1)
    return 0


if __name__ == '__main__':
    sys.exit(main())
