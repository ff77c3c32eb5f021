#!/usr/bin/env python3
"""Compares the stand-in simulator's trace with the traffic file that was played into the program.

    fidelity.py TRACE.csv TRAFFIC.txt --rtfeed-log rtfeed.log [--log Log.txt] [--scenario S.json]
                [--start UNIX_S] [--speed F] [--delay 30] [--json FILE]

TRACE.csv is the stand-in simulator's trace (time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground,atc_id,
address,wall_s: one row per object and world second; address is the traffic address the program flies
the object for, wall_s the wall clock). TRAFFIC.txt is tools/rtfeed's input (traffic datagram lines:
field 1 the address in decimal, 2/3 latitude/longitude, 4 altitude ft (0 on the ground), 9 call sign,
10 type, 11 registration, 14 data time). rtfeed sends a line at start + (data time - first data time) /
speed; the start and the speed come from rtfeed's log ("HH:MM:SS.mmm traffic: replaying N reports ...
at speed F"), or from --start and --speed. The program plays each report --delay seconds (30) after
it arrived.

Per aircraft and in total it prints: the delay (median and the 5 to 95 % spread of the time between
a played position and the moment the real aircraft was there, after the aircraft's first minute and
while it moved at 8 m/s or more), the
horizontal error against the real position exactly --delay seconds earlier (p50/p95/max, airborne and
on the ground), the altitude error p95 in the air, the largest vertical speed and one-second jumps, the
seconds below the terrain (the scenario's terrain elevation), frozen object-seconds (the object stood
while its real aircraft moved on at 2 m/s or more, net: the median positions of its reports over five
10 s windows in a row, centred on the moment, progress in one direction, 80 m or more from the first to
the last, so that reports hopping back and forth round a standing aircraft are no movement; objects
stuck so for 30 s are counted apart), and the
aircraft received, created and never created (with the reason the program logged: Log.txt lines
"not created (REASON): NAME, hexid:N"). On the ground it counts, per aircraft and in total: reversals (a
one-second move of 1 m or more whose direction turned by more than 135 degrees from the last such move,
a stop between them included: a push-back followed by taxiing forward is one), hard speed changes (the
speed of one second differs from the second before by more than 10 kt) and the seconds frozen while
the reports move; and the touchdowns and lift-offs of the objects (on_ground changing). The real track is read as the traffic reader reads it (a report
at 35 kt or less is on the ground), without altitudes no neighbour could reach (the program drops
those too). --json FILE also writes every figure and the samples behind them.
Python 3 standard library only.
"""
import argparse
import bisect
import csv
import datetime
import json
import math
import re
import sys

EARTH_RADIUS_M = 10800.0 / math.pi * 1852.0  # the program's sphere
FT_PER_M = 3.280839895013123
MOVING_MPS = 8.0          # slower than this the delay is not defined (standing, turning, ground jitter)
MATCH_WINDOW_S = 90.0     # a played position is looked for along the real track this far back
MATCH_MAX_M = 300.0       # farther off than this it is no match
GAP_S = 20.0              # reports farther apart than this leave a gap in the real track
FIRST_MINUTE_S = 60.0
FROZEN_RUN_S = 30         # frozen this many seconds in a row: a frozen object (stuck, not a short stop)
SLOW_AIRBORNE_KT = 35.0   # the traffic reader's rule: a report this slow is on the ground
# The trace's seconds are the simulator's frames on the wall clock, a frame more or less than the
# program's ticks: a vertical speed counts as above its limit beyond 2 % over it.
VS_TOLERANCE = 1.02
SPIKE_FPM = 6000.0        # a real altitude needing more than this from both neighbours is a bad one
FROZEN_REAL_MPS = 2.0     # an object standing while its real aircraft moves at least this fast is frozen
SPEED_SPAN_S = 5.0        # the real speed is taken over this many seconds each side (ground jitter)
NET_WINDOW_S = 10.0       # the reports' net movement: medians of windows this long ...
NET_WINDOWS = 5           # ... this many in a row, centred on the moment ...
NET_STRAIGHTNESS = 0.85   # ... progressing in one direction (net way at least this share of the way)
REVERSAL_MOVE_M = 1.0     # a one-second move on the ground this long or longer has a direction
REVERSAL_DEG = 135.0      # ... and turning it by more than this is a reversal
HARD_SPEED_CHANGE_KT = 10.0  # a ground speed changing by more than this from one second to the next
KT_PER_MPS = 3600.0 / 1852.0
# Largest vertical speed by type family, ft/min: the program's per-category altitude step x 6000.
CATEGORY_VS = [(re.compile(r'^(B74|B76|B77|B78|A33|A34|A35|A38|MD11|IL96|B52)'), 'Heavy', 3000.0),
               (re.compile(r'^(C1|C2|PA|SR2|DA4|BE|P28|DR4)'), 'Light', 3000.0),
               (re.compile(r'^(EC|AS3|H1|R44|R22|B06|A139)'), 'Rotorcraft', 4500.0)]
DEFAULT_CATEGORY = ('Large', 3600.0)


def category_of(actype):
    for pattern, name, vs in CATEGORY_VS:
        if pattern.match(actype or ''):
            return name, vs
    return DEFAULT_CATEGORY


def dist_m(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lon2 - lon1)
    a = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * EARTH_RADIUS_M * math.asin(min(1.0, math.sqrt(a)))


def pct(values, p):
    if not values:
        return None
    v = sorted(values)
    k = (len(v) - 1) * p / 100.0
    lo, hi = math.floor(k), math.ceil(k)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def fmt(x, spec='.0f'):
    return '-' if x is None else format(x, spec)


def read_traffic(path):
    """Reports by address: lists of (data time, lat, lon, alt), sorted; call sign, type, registration."""
    reports, info, first_time = {}, {}, None
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            fields = line.rstrip('\r\n').split(',')
            if len(fields) < 15:
                continue
            try:
                address, t = int(fields[1]), float(fields[14])
                lat, lon, alt = float(fields[2]), float(fields[3]), float(fields[4] or 0)
                gs = float(fields[8] or 0)
            except ValueError:
                continue
            if first_time is None:
                first_time = t
            if gs <= SLOW_AIRBORNE_KT:
                alt = 0.0  # the traffic reader takes a report this slow for one on the ground
            reports.setdefault(address, []).append((t, lat, lon, alt))
            cs, actype, reg = fields[9], fields[10], fields[11]
            known = info.setdefault(address, {'cs': '', 'type': '', 'reg': ''})
            for key, value in (('cs', cs), ('type', actype), ('reg', reg)):
                if value and value != 'null' and not known[key]:
                    known[key] = value
    for address, r in reports.items():
        r.sort()
        reports[address] = without_altitude_spikes(r)
    return reports, info, first_time


def without_altitude_spikes(r):
    """The reports without those whose altitude no neighbour could reach (a bad altitude of the feed):
    the program drops them too, so they are no measure of it."""
    def need(a, b):
        return abs(b[3] - a[3]) / max(abs(b[0] - a[0]), 1.0) * 60.0
    out = []
    for i, x in enumerate(r):
        before = out[-1] if out else None
        after = r[i + 1] if i + 1 < len(r) else None
        if x[3] > 0 and before and after and before[3] > 0 and after[3] > 0 and \
                (x[3] - before[3]) * (x[3] - after[3]) > 0 and \
                need(before, x) > SPIKE_FPM and need(x, after) > SPIKE_FPM:
            continue
        if x[3] > 0 and before and after and before[3] == 0 and after[3] == 0:
            x = (x[0], x[1], x[2], 0.0)  # one airborne report between ground ones
        out.append(x)
    return out


def bearing_deg(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dl = math.radians(lon2 - lon1)
    y = math.sin(dl) * math.cos(p2)
    x = math.cos(p1) * math.sin(p2) - math.sin(p1) * math.cos(p2) * math.cos(dl)
    return math.degrees(math.atan2(y, x)) % 360.0


def turn_deg(a, b):
    d = abs(a - b) % 360.0
    return 360.0 - d if d > 180.0 else d


def read_trace(path):
    need = {'time_s', 'id', 'lat', 'lon', 'alt_ft', 'on_ground', 'atc_id', 'address', 'wall_s'}
    objects = {}
    with open(path, newline='', encoding='utf-8') as f:
        rows = csv.DictReader(f)
        if not need <= set(rows.fieldnames or []):
            raise ValueError(f'{path}: a trace with the columns {sorted(need)} is needed')
        user_id = None
        for row in rows:
            oid = int(row['id'])
            if user_id is None:
                user_id = oid  # the user's aircraft comes first in every second
            if oid == user_id:
                continue
            o = objects.setdefault(oid, {'atc': row['atc_id'], 'address': 0, 'points': []})
            o['address'] = o['address'] or int(row['address'] or 0)
            o['points'].append((float(row['wall_s']), float(row['lat']), float(row['lon']),
                                float(row['alt_ft']), row['on_ground'] == '1'))
    return objects


def replay_start(log_path, trace_objects):
    """Wall seconds of rtfeed's replay start and its speed, from its log."""
    pattern = re.compile(r'^(\d\d):(\d\d):(\d\d\.\d+) traffic: replaying \d+ reports .* at speed ([0-9.]+)')
    with open(log_path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = pattern.match(line)
            if m:
                h, mi, s, speed = int(m.group(1)), int(m.group(2)), float(m.group(3)), float(m.group(4))
                walls = [p[0] for o in trace_objects.values() for p in o['points'][:1]]
                ref = min(walls) if walls else datetime.datetime.now(datetime.timezone.utc).timestamp()
                day = math.floor(ref / 86400.0) * 86400.0
                start = day + h * 3600 + mi * 60 + s
                if start > ref + 43200:  # the log's time of day was on the day before
                    start -= 86400.0
                return start, speed
    raise ValueError(f'{log_path}: no "traffic: replaying" line')


def read_reasons(log_path):
    reasons = {}
    if not log_path:
        return reasons
    pattern = re.compile(r'not created \((.*)\): (.*), hexid:(\d+)')
    with open(log_path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = pattern.search(line)
            if m:
                reasons.setdefault(int(m.group(3)), m.group(1))
    return reasons


def terrain_of(scenario_path):
    if not scenario_path:
        return 0.0
    with open(scenario_path, encoding='utf-8') as f:
        return float(json.load(f).get('terrainElevationFt', 0.0))


class RealTrack:
    """The real aircraft on the wall clock: its reports at the times they were sent."""

    def __init__(self, reports, start, t0, speed):
        self.t = [start + (r[0] - t0) / speed for r in reports]
        self.r = reports

    def at(self, wall):
        """(lat, lon, alt, airborne) at a wall time, linear between reports; None outside or in a gap."""
        i = bisect.bisect_left(self.t, wall)
        if i == 0 or i >= len(self.t):
            return None if not (i < len(self.t) and self.t[i] == wall) else self._point(i, 0.0, i)
        a, b = i - 1, i
        if self.t[b] - self.t[a] > GAP_S:
            return None
        f = (wall - self.t[a]) / (self.t[b] - self.t[a]) if self.t[b] > self.t[a] else 0.0
        return self._point(a, f, b)

    def _point(self, a, f, b):
        ra, rb = self.r[a], self.r[b]
        airborne = ra[3] > 0 and rb[3] > 0
        alt = ra[3] + f * (rb[3] - ra[3]) if airborne else 0.0
        return (ra[1] + f * (rb[1] - ra[1]), ra[2] + f * (rb[2] - ra[2]), alt, airborne)

    def median_at(self, wall, half):
        """The per-axis median position of the reports within half seconds of a wall time; None without."""
        lo, hi = bisect.bisect_left(self.t, wall - half), bisect.bisect_right(self.t, wall + half)
        if hi - lo < 1:
            return None
        lats = sorted(r[1] for r in self.r[lo:hi])
        lons = sorted(r[2] for r in self.r[lo:hi])
        return lats[len(lats) // 2], lons[len(lons) // 2]

    def moves(self, wall):
        """True when the reports move on around a wall time: the median positions of NET_WINDOWS windows of
        NET_WINDOW_S in a row, centred on it, progress in one direction at FROZEN_REAL_MPS or more, net.
        Reports that hop back and forth round a standing aircraft do not; their one-second or ten-second
        speed would."""
        half = NET_WINDOWS // 2
        m = [self.median_at(wall + k * NET_WINDOW_S, NET_WINDOW_S / 2.0) for k in range(-half, half + 1)]
        if None in m:
            return False
        way = sum(dist_m(*m[k], *m[k + 1]) for k in range(len(m) - 1))
        net = dist_m(*m[0], *m[-1])
        return net >= FROZEN_REAL_MPS * (len(m) - 1) * NET_WINDOW_S and net >= NET_STRAIGHTNESS * way

    def speed_mps(self, wall, span=1.0):
        p, q = self.at(wall - span), self.at(wall + span)
        if p is None or q is None:
            return None
        return dist_m(p[0], p[1], q[0], q[1]) / (2.0 * span)

    def time_at_place(self, lat, lon, wall):
        """The wall time at which the real aircraft passed nearest to (lat, lon), looked for before wall."""
        lo = bisect.bisect_left(self.t, wall - MATCH_WINDOW_S)
        hi = bisect.bisect_right(self.t, wall + 5.0)
        coslat = math.cos(math.radians(lat))
        k = math.radians(1.0) * EARTH_RADIUS_M
        best = None
        for i in range(max(lo, 1), min(hi, len(self.t))):
            if self.t[i] - self.t[i - 1] > GAP_S:
                continue
            ax, ay = (self.r[i - 1][2] - lon) * k * coslat, (self.r[i - 1][1] - lat) * k
            bx, by = (self.r[i][2] - lon) * k * coslat, (self.r[i][1] - lat) * k
            dx, dy = bx - ax, by - ay
            ll = dx * dx + dy * dy
            u = 0.0 if ll == 0 else max(0.0, min(1.0, -(ax * dx + ay * dy) / ll))
            d = math.hypot(ax + u * dx, ay + u * dy)
            if best is None or d < best[0]:
                best = (d, self.t[i - 1] + u * (self.t[i] - self.t[i - 1]))
        if best is None or best[0] > MATCH_MAX_M:
            return None
        return best[1]


def analyse(args):
    objects = read_trace(args.trace)
    reports, info, t0 = read_traffic(args.traffic)
    if t0 is None:
        raise ValueError(f'{args.traffic}: no traffic lines')
    if args.start is not None:
        start, speed = args.start, args.speed or 1.0
    elif args.rtfeed_log:
        start, speed = replay_start(args.rtfeed_log, objects)
        speed = args.speed or speed
    else:
        raise ValueError('the replay start is needed: --rtfeed-log FILE or --start UNIX_SECONDS')
    reasons = read_reasons(args.log)
    terrain = terrain_of(args.scenario)
    delay = args.delay

    walls = [p[0] for o in objects.values() for p in o['points']]
    trace_end = max(walls) if walls else start
    # Received: every aircraft one of whose reports was sent while the trace ran.
    received = {a for a, r in reports.items() if start + (r[0][0] - t0) / speed <= trace_end}

    by_address = {}
    for oid, o in sorted(objects.items()):
        if o['address'] > 10000:
            by_address.setdefault(o['address'], []).append((oid, o))

    rows, totals = [], {'delay': [], 'air_err': [], 'gnd_err': [], 'alt_err': [], 'below_s': 0, 'frozen_s': 0,
                        'frozen_objects': 0, 'vs_over': 0, 'max_vs': 0.0, 'max_jump_m': 0.0, 'max_jump_ft': 0.0,
                        'reversals': 0, 'hard_speed_changes': 0, 'touchdowns': 0, 'lift_offs': 0,
                        'max_ground_kt': 0.0}
    for address in sorted(by_address):
        if address not in reports:
            continue
        real = RealTrack(reports[address], start, t0, speed)
        cat, vs_limit = category_of(info[address]['type'])
        a = {'address': address, 'cs': info[address]['cs'] or info[address]['reg'], 'category': cat,
             'objects': len(by_address[address]), 'delay': [], 'air_err': [], 'gnd_err': [], 'alt_err': [],
             'below_s': 0, 'frozen_s': 0, 'frozen_objects': 0, 'max_vs': 0.0, 'max_jump_m': 0.0,
             'max_jump_ft': 0.0, 'vs_limit': vs_limit, 'reversals': 0, 'hard_speed_changes': 0,
             'touchdowns': 0, 'lift_offs': 0, 'max_ground_kt': 0.0}
        for oid, o in by_address[address]:
            pts = o['points']
            born = pts[0][0]
            run = 0
            stuck = False
            last_dir = None   # direction of the last one-second move on the ground
            last_kt = None    # ground speed of the second before
            for k, (w, lat, lon, alt, on_ground) in enumerate(pts):
                if alt < terrain - 1.0:
                    a['below_s'] += 1
                then = real.at(w - delay)
                if then is not None:
                    err = dist_m(lat, lon, then[0], then[1])
                    if then[3]:
                        a['air_err'].append(err)
                        a['alt_err'].append(abs(alt - then[2]))
                    else:
                        a['gnd_err'].append(err)
                v = real.speed_mps(w - delay)
                steady = real.speed_mps(w - delay, SPEED_SPAN_S)
                if w - born >= FIRST_MINUTE_S and steady is not None and steady >= MOVING_MPS:
                    tau = real.time_at_place(lat, lon, w)
                    if tau is not None:
                        a['delay'].append(w - tau)
                if k == 0:
                    continue
                pw, plat, plon, palt, pgnd = pts[k - 1]
                if on_ground and not pgnd:
                    a['touchdowns'] += 1
                elif pgnd and not on_ground:
                    a['lift_offs'] += 1
                dt = w - pw
                if dt <= 0 or dt > 1.5:
                    last_kt = None
                    continue
                moved = dist_m(plat, plon, lat, lon)
                if on_ground and pgnd:
                    if dt >= 0.5:
                        kt = moved / dt * KT_PER_MPS
                        a['max_ground_kt'] = max(a['max_ground_kt'], kt)
                        if last_kt is not None and abs(kt - last_kt) > HARD_SPEED_CHANGE_KT:
                            a['hard_speed_changes'] += 1
                        last_kt = kt
                    if moved >= REVERSAL_MOVE_M:
                        direction = bearing_deg(plat, plon, lat, lon)
                        if last_dir is not None and turn_deg(direction, last_dir) > REVERSAL_DEG:
                            a['reversals'] += 1
                        last_dir = direction
                else:
                    last_dir = last_kt = None
                a['max_jump_m'] = max(a['max_jump_m'], moved)
                if not (on_ground and pgnd):
                    a['max_jump_ft'] = max(a['max_jump_ft'], abs(alt - palt))
                    a['max_vs'] = max(a['max_vs'], abs(alt - palt) / dt * 60.0)
                if moved < 0.05 and real.moves(w - delay):
                    a['frozen_s'] += 1
                    run += 1
                    if run == FROZEN_RUN_S and not stuck:
                        stuck = True
                        a['frozen_objects'] += 1
                else:
                    run = 0
        rows.append(a)
        for key in ('delay', 'air_err', 'gnd_err', 'alt_err'):
            totals[key] += a[key]
        for key in ('below_s', 'frozen_s', 'frozen_objects', 'reversals', 'hard_speed_changes', 'touchdowns',
                    'lift_offs'):
            totals[key] += a[key]
        for key in ('max_vs', 'max_jump_m', 'max_jump_ft', 'max_ground_kt'):
            totals[key] = max(totals[key], a[key])
        if a['max_vs'] > vs_limit * VS_TOLERANCE:
            totals['vs_over'] += 1

    created = {a['address'] for a in rows}
    never = sorted(received - created)
    return {'start': start, 'speed': speed, 'delay_s': delay, 'terrain_ft': terrain, 'aircraft': rows,
            'totals': totals, 'received': len(received), 'created': len(created),
            'never_created': [{'address': n, 'cs': info[n]['cs'] or info[n]['reg'],
                               'reason': reasons.get(n, 'no reason logged')} for n in never],
            'static_objects': sum(1 for o in objects.values() if 0 < o['address'] <= 10000),
            'unaddressed_objects': sum(1 for o in objects.values() if o['address'] == 0)}


def stats_line(values, unit):
    return f"p50 {fmt(pct(values, 50))} p95 {fmt(pct(values, 95))} max {fmt(max(values) if values else None)} {unit}"


def print_report(res, out):
    w = out.write
    w(f"Fidelity: replay start {datetime.datetime.fromtimestamp(res['start'], datetime.timezone.utc):%H:%M:%S}"
      f" UTC, speed {res['speed']:g}, play delay {res['delay_s']:g} s, terrain {res['terrain_ft']:.0f} ft\n")
    w(f"{'address':>9} {'call sign':9} {'cat':6} {'obj':>3} {'delay p50':>9} {'p5..p95':>11} "
      f"{'air p50/p95/max m':>18} {'gnd p50/p95/max m':>18} {'alt p95':>7} {'vs max':>6} "
      f"{'jump m/ft':>10} {'below s':>7} {'frozen s':>8} {'rev':>4} {'hard':>4} {'gnd kt':>6} {'td/lo':>5}\n")
    for a in res['aircraft']:
        d = a['delay']
        spread = f"{fmt(pct(d, 5), '.1f')}..{fmt(pct(d, 95), '.1f')}" if d else '-'
        air = '/'.join(fmt(x) for x in (pct(a['air_err'], 50), pct(a['air_err'], 95),
                                        max(a['air_err']) if a['air_err'] else None))
        gnd = '/'.join(fmt(x) for x in (pct(a['gnd_err'], 50), pct(a['gnd_err'], 95),
                                        max(a['gnd_err']) if a['gnd_err'] else None))
        over = '!' if a['max_vs'] > a['vs_limit'] * VS_TOLERANCE else ' '
        w(f"{a['address']:>9} {a['cs'][:9]:9} {a['category'][:6]:6} {a['objects']:>3} "
          f"{fmt(pct(d, 50), '.1f'):>9} {spread:>11} {air:>18} {gnd:>18} {fmt(pct(a['alt_err'], 95)):>7} "
          f"{a['max_vs']:>5.0f}{over} {a['max_jump_m']:>4.0f}/{a['max_jump_ft']:<5.0f} {a['below_s']:>7} "
          f"{a['frozen_s']:>8} {a['reversals']:>4} {a['hard_speed_changes']:>4} {a['max_ground_kt']:>6.0f} "
          f"{a['touchdowns']:>2}/{a['lift_offs']:<2}\n")
    t = res['totals']
    w("Total:\n")
    d = t['delay']
    w(f"  delay after the first minute: median {fmt(pct(d, 50), '.2f')} s, p5..p95 "
      f"{fmt(pct(d, 5), '.2f')}..{fmt(pct(d, 95), '.2f')} s, {len(d)} samples\n")
    w(f"  horizontal error at exactly {res['delay_s']:g} s: airborne {stats_line(t['air_err'], 'm')}; "
      f"on the ground {stats_line(t['gnd_err'], 'm')}\n")
    w(f"  altitude error p95 (airborne): {fmt(pct(t['alt_err'], 95))} ft\n")
    w(f"  largest vertical speed {t['max_vs']:.0f} ft/min ({t['vs_over']} aircraft above their category's "
      f"limit); largest one-second jump {t['max_jump_m']:.0f} m across, {t['max_jump_ft']:.0f} ft up or down\n")
    w(f"  below the terrain: {t['below_s']} object-seconds; frozen: {t['frozen_s']} object-seconds, "
      f"{t['frozen_objects']} objects frozen {FROZEN_RUN_S} s or more while their aircraft moved\n")
    w(f"  on the ground: {t['reversals']} reversals, {t['hard_speed_changes']} one-second speed changes above "
      f"{HARD_SPEED_CHANGE_KT:g} kt, {t['frozen_s']} seconds frozen while the reports move, fastest "
      f"{t['max_ground_kt']:.0f} kt; touchdowns {t['touchdowns']}, lift-offs {t['lift_offs']}\n")
    w(f"  aircraft received {res['received']}, created {res['created']}, never created "
      f"{len(res['never_created'])}\n")
    for n in res['never_created']:
        w(f"    never created: {n['address']} {n['cs']}: {n['reason']}\n")
    if res['static_objects'] or res['unaddressed_objects']:
        w(f"  static aircraft: {res['static_objects']}; objects without an address: {res['unaddressed_objects']}\n")


def main(argv=None):
    ap = argparse.ArgumentParser(description="Compares the stand-in simulator's trace with the traffic played")
    ap.add_argument('trace', help="the stand-in simulator's trace (CSV)")
    ap.add_argument('traffic', help="the traffic file rtfeed replayed")
    ap.add_argument('--rtfeed-log', help="rtfeed's log (its replay start and speed)")
    ap.add_argument('--start', type=float, help='wall seconds since 1970 at which rtfeed sent the first line')
    ap.add_argument('--speed', type=float, help="rtfeed's replay speed (default: from its log, else 1)")
    ap.add_argument('--delay', type=float, default=30.0, help='the play delay, seconds (30)')
    ap.add_argument('--log', help="the program's Log.txt (reasons of the aircraft never created)")
    ap.add_argument('--scenario', help="the stand-in's scenario (its terrain elevation)")
    ap.add_argument('--json', help='also write the figures as JSON to this file')
    args = ap.parse_args(argv)
    try:
        res = analyse(args)
    except (OSError, ValueError) as e:
        print(f'fidelity: {e}', file=sys.stderr)
        return 2
    print_report(res, sys.stdout)
    if args.json:
        with open(args.json, 'w', encoding='utf-8', newline='\n') as f:
            json.dump(res, f, indent=1)
    return 0


if __name__ == '__main__':
    sys.exit(main())
