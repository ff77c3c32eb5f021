#!/usr/bin/env python3
"""Converts real ADS-B recordings into traffic files for rtfeed: one traffic datagram line per report.

Input formats (recognised by content; a name ending in .gz is read through gzip):
  - a JSON array of report objects with timestamp (ms since 1970), icao24 (hex), callsign, latitude,
    longitude, altitude (ft), groundspeed (kt), track (deg), vertical_rate (ft/min), onground;
  - a readsb trace: {"icao", "r", "t", "timestamp", "trace": [[dt, lat, lon, alt|"ground", gs, track,
    flags, vs, details|null, source, geom_alt, geom_rate, ias, roll], ...]}.

Output: comma-separated lines of 29 fields, sorted by data time (field 14, seconds since 1970):
   0 kind "TFC"     1 ICAO address in decimal    2 lat   3 lon   4 altitude ft (0 on the ground)
   5 vertical speed ft/min   7 track deg   8 ground speed kt   9 callsign   10 type   11 registration
  12 origin   13 destination   14 data time s   17 source   20 TAS kt (-1: none)   23 roll deg
  25 true heading deg (-1: none)   28 emitter category;   fields 6, 15, 16, 18, 19, 21, 22, 24, 26, 27 empty.

Values a recording lacks are filled by these rules, never at random:
  - on the ground (onground true, or altitude "ground"): altitude 0;
  - altitude missing in the air: the aircraft's previous known altitude, else its next known, else 0;
  - ground speed or track missing: worked out from the great-circle distance and initial bearing to
    the aircraft's previous report (the track kept from before when it moved less than 1 m, or 0);
    ground speed 0 for its first report;
  - vertical speed missing: 0; roll missing: 0 (no bank); TAS missing: -1; true heading missing: -1;
  - callsign missing: the aircraft's last callsign before, else its first one in the recording, else
    the registration, else the hex address in capitals;
  - aircraft type missing: the --type value (default A320); registration, origin, destination and
    category missing: empty;
  - source: the recording's source per point (trace), else "adsb";
  - two reports of one aircraft with the same time: only the first is kept.
With --align, the track of every aircraft is moved in time so that it starts at the earliest report
of the whole recording (plus --stagger seconds times the aircraft's order of first appearance), so
that tracks recorded on different days play at the same time.
"""
import argparse
import gzip
import json
import math
import sys

FIELD_COUNT = 29
EARTH_RADIUS_NM = 3440.065
MS_PER_S = 1000.0


def distance_nm(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lon2 - lon1)
    a = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * EARTH_RADIUS_NM * math.asin(min(1.0, math.sqrt(a)))


def bearing_deg(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dl = math.radians(lon2 - lon1)
    y = math.sin(dl) * math.cos(p2)
    x = math.cos(p1) * math.sin(p2) - math.sin(p1) * math.cos(p2) * math.cos(dl)
    return math.degrees(math.atan2(y, x)) % 360.0


def load(path):
    opener = gzip.open if path.endswith('.gz') else open
    with opener(path, 'rt', encoding='utf-8') as f:
        return json.load(f)


def reports_of_array(doc):
    """Reports of the array-of-objects form, as dicts in a common form."""
    for r in doc:
        yield {
            'hex': r['icao24'].strip().lower(),
            'time': r['timestamp'] / MS_PER_S,
            'lat': r['latitude'], 'lon': r['longitude'],
            'ground': bool(r.get('onground')),
            'alt': r.get('altitude'), 'gs': r.get('groundspeed'), 'track': r.get('track'),
            'vs': r.get('vertical_rate'), 'cs': (r.get('callsign') or '').strip() or None,
            'type': None, 'reg': None, 'source': 'adsb', 'tas': None, 'roll': None,
            'trueheading': None, 'category': None,
        }


def reports_of_trace(doc):
    """Reports of a readsb trace."""
    base = float(doc['timestamp'])
    hexid = doc['icao'].strip().lower()
    for p in doc['trace']:
        details = p[8] if len(p) > 8 and isinstance(p[8], dict) else {}
        alt = p[3]
        yield {
            'hex': hexid, 'time': base + float(p[0]), 'lat': p[1], 'lon': p[2],
            'ground': alt == 'ground', 'alt': None if alt == 'ground' else alt,
            'gs': p[4], 'track': p[5], 'vs': p[7] if len(p) > 7 else None,
            'cs': (details.get('flight') or '').strip() or None,
            'type': doc.get('t'), 'reg': doc.get('r'),
            'source': (p[9] if len(p) > 9 and p[9] else details.get('type')) or 'adsb',
            'tas': details.get('tas'), 'roll': p[13] if len(p) > 13 else None,
            'trueheading': details.get('true_heading'), 'category': details.get('category'),
        }


def fill(track, default_type):
    """Applies the rules of the module text to one aircraft's reports (sorted by time, in place)."""
    known_alts = [i for i, r in enumerate(track) if r['alt'] is not None and not r['ground']]
    first_cs = next((r['cs'] for r in track if r['cs']), None)
    category = next((r['category'] for r in track if r['category']), None)
    last_cs, last_track, prev = None, 0.0, None
    for i, r in enumerate(track):
        if r['ground']:
            r['alt'] = 0.0
        elif r['alt'] is None:
            before = [j for j in known_alts if j < i]
            after = [j for j in known_alts if j > i]
            r['alt'] = track[before[-1]]['alt'] if before else (track[after[0]]['alt'] if after else 0.0)
        if r['gs'] is None or r['track'] is None:
            if prev is not None and r['time'] > prev['time']:
                d = distance_nm(prev['lat'], prev['lon'], r['lat'], r['lon'])
                if r['gs'] is None:
                    r['gs'] = d / ((r['time'] - prev['time']) / 3600.0)
                if r['track'] is None:
                    r['track'] = bearing_deg(prev['lat'], prev['lon'], r['lat'], r['lon']) if d * 1852.0 >= 1.0 \
                        else last_track
            if r['gs'] is None:
                r['gs'] = 0.0
            if r['track'] is None:
                r['track'] = last_track
        last_track = r['track']
        if r['vs'] is None:
            r['vs'] = 0.0
        if r['cs']:
            last_cs = r['cs']
        r['cs'] = last_cs or first_cs or r['reg'] or r['hex'].upper()
        r['type'] = r['type'] or default_type
        r['category'] = r['category'] or category
        prev = r


def num(v, fmt='{:.6f}'):
    text = fmt.format(v)
    if '.' in text:
        text = text.rstrip('0').rstrip('.')
    return '0' if text in ('-0', '') else text


def line_of(r):
    f = [''] * FIELD_COUNT
    f[0] = 'TFC'
    f[1] = str(int(r['hex'], 16))
    f[2] = num(r['lat'])
    f[3] = num(r['lon'])
    f[4] = num(r['alt'], '{:.1f}')
    f[5] = num(r['vs'], '{:.1f}')
    f[7] = num(r['track'], '{:.2f}')
    f[8] = num(r['gs'], '{:.1f}')
    f[9] = r['cs'].replace(',', '')
    f[10] = r['type'].replace(',', '')
    f[11] = (r['reg'] or '').replace(',', '')
    f[14] = '{:.3f}'.format(r['time'])
    f[17] = r['source']
    f[20] = num(r['tas'], '{:.1f}') if r['tas'] is not None else '-1'
    f[23] = num(r['roll'], '{:.2f}') if r['roll'] is not None else '0'
    f[25] = num(r['trueheading'], '{:.2f}') if r['trueheading'] is not None else '-1'
    f[28] = r['category'] or ''
    return ','.join(f)


def convert(doc, default_type='A320', align=False, stagger=0.0):
    """The traffic lines of a recording, sorted by data time."""
    reports = list(reports_of_trace(doc) if isinstance(doc, dict) else reports_of_array(doc))
    tracks = {}
    for r in reports:  # dicts keep the order of first appearance
        tracks.setdefault(r['hex'], []).append(r)
    start = min((r['time'] for r in reports), default=0.0)
    out = []
    for order, (hexid, track) in enumerate(tracks.items()):
        track.sort(key=lambda r: r['time'])
        unique = [r for i, r in enumerate(track) if i == 0 or r['time'] != track[i - 1]['time']]
        fill(unique, default_type)
        if align:
            shift = start + order * stagger - unique[0]['time']
            for r in unique:
                r['time'] += shift
        out.extend(unique)
    out.sort(key=lambda r: r['time'])
    return [line_of(r) for r in out]


def main(argv=None):
    ap = argparse.ArgumentParser(description='ADS-B recording -> traffic file for rtfeed')
    ap.add_argument('recording', help='.json or .json.gz recording')
    ap.add_argument('-o', '--output', help='traffic file to write (default: standard output)')
    ap.add_argument('--type', default='A320', help='aircraft type for reports without one (default A320)')
    ap.add_argument('--align', action='store_true', help='start every aircraft at the earliest report')
    ap.add_argument('--stagger', type=float, default=0.0, help='with --align: seconds between aircraft starts')
    args = ap.parse_args(argv)
    try:
        lines = convert(load(args.recording), args.type, args.align, args.stagger)
    except (OSError, ValueError, KeyError, TypeError, IndexError) as e:
        print('adsb2traffic: {}: {}'.format(args.recording, e), file=sys.stderr)
        return 1
    text = ''.join(line + '\n' for line in lines)
    if args.output:
        with open(args.output, 'w', encoding='ascii', newline='\n') as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
