#!/usr/bin/env python3
"""Draws a run as a PNG map: the AI aircraft's tracks over the stands of the park airport's file, the
static parked aircraft marked. Python's standard library only (the PNG is written with zlib).

Inputs:
  the stand-in simulator's trace, one line per object per world second:
      time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground
      34.00,101,Airbus A320 Swiss,47.4595530,8.5564660,1424.0,277.8,1
  the park airport's file (--airport), whose stands are
      <parkpos id="R1" latitude="47.452085" longitude="8.555982" radius="20.0" ... />
  the run's Log.txt (--log), where the engine names every static aircraft it created on a stand:
      R1      : EDW17*   parked
    (static call signs end in "*"). The trace does not tell static and live objects apart, so an object
    that stood still within its stand's radius of such a stand from its first point on is the static one.

What the map shows (north up, longitude scaled by cos(latitude)):
  white ground; stands as light grey discs of their radius with a dark grey rim (at least 7 pixels
  across); static parked aircraft as red squares; each other AI object as a line of its own colour,
  thick on the ground, thin in the air, a filled dot where it appeared and a hollow square where it
  was last seen; the user's aircraft (the lowest object id unless --user-id) as a black diamond; a
  scale bar of 500 m in the lower left corner. The map frames the stands and the ground movements;
  flights beyond it leave the frame at its edge.

usage: map.py TRACE.csv -o MAP.png [--airport FILE.xml ...] [--log Log.txt] [--size PIXELS] [--user-id N]
Prints one line: what it drew.
"""
import argparse
import csv
import math
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
STAND_FILL = (215, 215, 215)
STAND_RIM = (110, 110, 110)
STATIC = (220, 20, 20)
# Track colours: none of them red (the static aircraft) or grey (the stands).
TRACK_COLOURS = [(31, 119, 180), (44, 160, 44), (255, 127, 14), (148, 103, 189), (23, 190, 207),
                 (140, 86, 75), (188, 189, 34), (227, 119, 194), (0, 90, 50), (70, 70, 200)]
METRES_PER_DEG_LAT = 111120.0
STATIC_STILL_M = 5.0  # a static aircraft never moves; a little room for the trace's rounding

# "R1      : EDW17*   parked": the stand name, the static call sign (ends in "*").
STATIC_LINE = re.compile(r'^(\S.*?)\s*: (\S*\*)\s+parked\s*$')


def read_trace(path):
    tracks = {}
    with open(path, newline='', encoding='utf-8') as f:
        reader = csv.DictReader(f)
        need = {'time_s', 'id', 'title', 'lat', 'lon', 'alt_ft', 'on_ground'}
        if reader.fieldnames is None or not need.issubset(reader.fieldnames):
            raise ValueError(f'{path}: not a trace (columns {sorted(need)} expected)')
        for n, row in enumerate(reader, start=2):
            try:
                point = (float(row['time_s']), float(row['lat']), float(row['lon']), float(row['alt_ft']),
                         row['on_ground'] == '1')
                oid = int(row['id'])
            except (TypeError, ValueError) as e:
                raise ValueError(f'{path} line {n}: {e}') from None
            if not all(math.isfinite(v) for v in point[:4]):
                raise ValueError(f'{path} line {n}: a number that is not finite')
            tracks.setdefault(oid, {'title': row['title'], 'points': []})['points'].append(point)
    return tracks


def read_stands(path):
    """{name: (lat, lon, radius_m)} of the file's stands that have a position."""
    stands = {}
    for pos in ET.parse(path).getroot().iter('parkpos'):
        try:
            lat, lon = float(pos.get('latitude')), float(pos.get('longitude'))
            radius = float(pos.get('radius', '20'))
        except (TypeError, ValueError):
            continue  # a learned file's entry that only records changes has no position
        if math.isfinite(lat) and math.isfinite(lon) and abs(lat) <= 90 and abs(lon) <= 180:
            stands[pos.get('id', '')] = (lat, lon, radius if math.isfinite(radius) and radius > 0 else 20.0)
    return stands


def read_static_stands(path):
    """Names of the stands the log says a static aircraft was created on (in log order, repeats kept)."""
    names = []
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = STATIC_LINE.match(line.rstrip('\n'))
            if m:
                names.append(m.group(1))
    return names


def distance_m(lat1, lon1, lat2, lon2):
    dy = (lat2 - lat1) * METRES_PER_DEG_LAT
    dx = (lon2 - lon1) * METRES_PER_DEG_LAT * math.cos(math.radians((lat1 + lat2) / 2))
    return math.hypot(dx, dy)


def static_objects(tracks, stands, static_stands):
    """Object ids of the static aircraft: still from first to last point, within a named stand's radius."""
    wanted = [stands[name] for name in dict.fromkeys(static_stands) if name in stands]
    found = set()
    for oid, track in tracks.items():
        first = track['points'][0]
        if not all(p[4] for p in track['points']):
            continue
        if any(distance_m(first[1], first[2], p[1], p[2]) > STATIC_STILL_M for p in track['points']):
            continue
        if any(distance_m(first[1], first[2], s[0], s[1]) <= s[2] for s in wanted):
            found.add(oid)
    return found


class Projection:
    """Degrees to pixels: the frame's centre in the middle, north up, equal metres on both axes."""

    def __init__(self, lats, lons, size, min_extent_m=1500.0, margin=0.08):
        self.size = size
        self.lat0 = (min(lats) + max(lats)) / 2
        self.lon0 = (min(lons) + max(lons)) / 2
        self.coslat = max(math.cos(math.radians(self.lat0)), 0.01)
        height = (max(lats) - min(lats)) * METRES_PER_DEG_LAT
        width = (max(lons) - min(lons)) * METRES_PER_DEG_LAT * self.coslat
        extent = max(height, width, min_extent_m) * (1 + 2 * margin)
        self.px_per_m = size / extent

    def __call__(self, lat, lon):
        x = (lon - self.lon0) * METRES_PER_DEG_LAT * self.coslat * self.px_per_m + self.size / 2
        y = self.size / 2 - (lat - self.lat0) * METRES_PER_DEG_LAT * self.px_per_m
        return x, y


class Canvas:
    def __init__(self, size, colour=WHITE):
        self.w = self.h = size
        self.rgb = bytearray(bytes(colour) * (size * size))

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.rgb[i:i + 3] = bytes(colour)

    def pixel(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.rgb[i:i + 3])

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(y0, 0), min(y1, self.h - 1) + 1):
            for x in range(max(x0, 0), min(x1, self.w - 1) + 1):
                self.put(x, y, colour)

    def disc(self, cx, cy, r, colour):
        ri = int(math.ceil(r))
        for dy in range(-ri, ri + 1):
            for dx in range(-ri, ri + 1):
                if dx * dx + dy * dy <= r * r:
                    self.put(int(round(cx)) + dx, int(round(cy)) + dy, colour)

    def ring(self, cx, cy, r, colour):
        steps = max(16, int(2 * math.pi * r * 2))
        for k in range(steps):
            a = 2 * math.pi * k / steps
            self.put(int(round(cx + r * math.cos(a))), int(round(cy + r * math.sin(a))), colour)

    def line(self, p, q, colour, width=1):
        clipped = clip(p, q, -width, self.w + width)
        if clipped is None:
            return
        (x0, y0), (x1, y1) = clipped
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        half = (width - 1) // 2
        for k in range(steps + 1):
            t = k / steps
            x = int(round(x0 + (x1 - x0) * t))
            y = int(round(y0 + (y1 - y0) * t))
            if width == 1:
                self.put(x, y, colour)
            else:
                self.rect(x - half, y - half, x - half + width - 1, y - half + width - 1, colour)

    def write_png(self, path):
        raw = b''.join(b'\x00' + bytes(self.rgb[y * self.w * 3:(y + 1) * self.w * 3]) for y in range(self.h))

        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

        with open(path, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 2, 0, 0, 0)) +
                    chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def clip(p, q, lo, hi):
    """The part of segment p-q inside the square [lo, hi]^2 (Liang-Barsky), or None."""
    (x0, y0), (x1, y1) = p, q
    dx, dy = x1 - x0, y1 - y0
    t0, t1 = 0.0, 1.0
    for den, num in ((-dx, x0 - lo), (dx, hi - x0), (-dy, y0 - lo), (dy, hi - y0)):
        if den == 0:
            if num < 0:
                return None
            continue
        t = num / den
        if den < 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
        if t0 > t1:
            return None
    return (x0 + t0 * dx, y0 + t0 * dy), (x0 + t1 * dx, y0 + t1 * dy)


def build(tracks, stands, static_stands, size=1000, user_id=None):
    """The canvas, the projection and what was drawn ({'tracks', 'static', 'stands'})."""
    if user_id is None and tracks:
        user_id = min(tracks)
    statics = static_objects(tracks, stands, static_stands)
    # Framed on the stands and on everything on the ground: the airport, not the whole flight.
    lats = [s[0] for s in stands.values()]
    lons = [s[1] for s in stands.values()]
    for track in tracks.values():
        for p in track['points']:
            if p[4]:
                lats.append(p[1])
                lons.append(p[2])
    if not lats:
        lats = [p[1] for t in tracks.values() for p in t['points']] or [0.0]
        lons = [p[2] for t in tracks.values() for p in t['points']] or [0.0]
    proj = Projection(lats, lons, size)
    canvas = Canvas(size)

    for lat, lon, radius in stands.values():
        x, y = proj(lat, lon)
        r = max(radius * proj.px_per_m, 3.5)
        canvas.disc(x, y, r, STAND_FILL)
        canvas.ring(x, y, r, STAND_RIM)

    drawn = 0
    for i, (oid, track) in enumerate(sorted(tracks.items())):
        if oid == user_id or oid in statics:
            continue
        colour = TRACK_COLOURS[drawn % len(TRACK_COLOURS)]
        pts = track['points']
        for a, b in zip(pts, pts[1:]):
            canvas.line(proj(a[1], a[2]), proj(b[1], b[2]), colour, 3 if a[4] and b[4] else 1)
        x, y = proj(pts[0][1], pts[0][2])
        canvas.disc(x, y, 3, colour)
        x, y = proj(pts[-1][1], pts[-1][2])
        xi, yi = int(round(x)), int(round(y))
        for k in range(-4, 5):
            for e in (-4, 4):
                canvas.put(xi + k, yi + e, colour)
                canvas.put(xi + e, yi + k, colour)
        drawn += 1

    for oid in statics:
        p = tracks[oid]['points'][0]
        x, y = proj(p[1], p[2])
        xi, yi = int(round(x)), int(round(y))
        canvas.rect(xi - 4, yi - 4, xi + 4, yi + 4, STATIC)

    if user_id in tracks:
        p = tracks[user_id]['points'][-1]
        x, y = proj(p[1], p[2])
        xi, yi = int(round(x)), int(round(y))
        for dy in range(-7, 8):
            half = 7 - abs(dy)
            for dx in range(-half, half + 1):
                canvas.put(xi + dx, yi + dy, BLACK)

    bar = int(round(500 * proj.px_per_m))
    y = size - 20
    canvas.rect(20, y, 20 + bar, y + 2, BLACK)
    canvas.rect(20, y - 6, 21, y + 2, BLACK)
    canvas.rect(19 + bar, y - 6, 20 + bar, y + 2, BLACK)
    return canvas, proj, {'tracks': drawn, 'static': len(statics), 'stands': len(stands)}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('trace')
    ap.add_argument('-o', '--output', required=True)
    ap.add_argument('--airport', action='append', default=[],
                    help="an airport file of the park airport (its stands; a later file's stand of the same "
                         "name wins)")
    ap.add_argument('--log', help="the run's Log.txt (its static parked aircraft)")
    ap.add_argument('--size', type=int, default=1000, help='width and height in pixels (default 1000)')
    ap.add_argument('--user-id', type=int)
    args = ap.parse_args(argv)
    if not 64 <= args.size <= 8000:
        ap.error('--size must be 64..8000')
    try:
        tracks = read_trace(args.trace)
        stands = {}
        for path in args.airport:
            stands.update(read_stands(path))
        static_stands = read_static_stands(args.log) if args.log else []
    except (OSError, ValueError, ET.ParseError) as e:
        print(f'map: {e}', file=sys.stderr)
        return 1
    canvas, _, drawn = build(tracks, stands, static_stands, args.size, args.user_id)
    canvas.write_png(args.output)
    print(f"map: {args.output}: {drawn['tracks']} AI tracks, {drawn['static']} static aircraft, "
          f"{drawn['stands']} stands")
    return 0


if __name__ == '__main__':
    sys.exit(main())
