#!/usr/bin/env python3
"""Checks what a short ./run left in its program folder (CI's smoke test of the whole program):
  - Log.txt: the park airport LSZH chosen and its file loaded; static aircraft created on its stands;
    a clean close;
  - the user's stand R2 (where the demo scenario parks the user) saved as LSZH's reserved stand;
  - rtfeed.log: "exit" received by the traffic application's stand-in;
  - trace.csv: at least one live aircraft created and moved (50 m or more);
  - the learned airport file of LSZH written;
  - window.png (with --window): the painted panel at a few known pixels.
Prints one line per check; exit code 1 when any fails.

usage: smoke_check.py PROGRAM_FOLDER [--window]
"""
import argparse
import csv
import glob
import math
import os
import re
import struct
import sys
import zlib

from summary import lf_read  # tools/run/summary.py, beside this script

# Pixels of the painted panel (window client coordinates) that hold whatever the run shows.
PANEL_PIXELS = [
    (860, 15, (0, 0, 0), 'top bar'),
    (860, 28, (255, 255, 255), 'line under the top bar'),
    (860, 160, (153, 204, 255), 'control area'),
    (860, 420, (0, 0, 0), 'statistics band'),
]
TOLERANCE = 24
MOVED_M = 50.0
STATIC_LINE = re.compile(r'^\S[^\n]*?\s*: \S*\*[ \t]+parked[ \t]*$', re.MULTILINE)


def read_png(path):
    """(width, height, pixel(x, y)) of an 8-bit RGB PNG with unfiltered rows (as tools/screenshot writes)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, w, h = 8, b'', 0, 0
    while pos + 8 <= len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            if (depth, colour) != (8, 2):
                raise ValueError('not an 8-bit RGB PNG')
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = 3 * w + 1
    if len(raw) < stride * h or any(raw[y * stride] != 0 for y in range(h)):
        raise ValueError('rows cut short or filtered')
    return w, h, lambda x, y: tuple(raw[y * stride + 1 + 3 * x:y * stride + 4 + 3 * x])


def moved_aircraft(trace):
    first, far = {}, set()
    try:
        with open(trace, newline='', encoding='utf-8') as f:
            for row in csv.DictReader(f):
                oid, lat, lon = int(row['id']), float(row['lat']), float(row['lon'])
                if oid not in first:
                    first[oid] = (lat, lon)
                    continue
                lat0, lon0 = first[oid]
                dy = (lat - lat0) * 111120.0
                dx = (lon - lon0) * 111120.0 * math.cos(math.radians(lat0))
                if math.hypot(dx, dy) >= MOVED_M:
                    far.add(oid)
    except (OSError, ValueError, KeyError):
        return 0, 0
    user = min(first) if first else None
    return len([o for o in first if o != user]), len(far - {user})


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('program_folder')
    ap.add_argument('--window', action='store_true', help='the run had its window: check its screenshot')
    args = ap.parse_args(argv)
    prog = args.program_folder
    log = lf_read(os.path.join(prog, 'Log.txt'))
    feed = lf_read(os.path.join(prog, 'rtfeed.log'))
    results = []

    def check(ok, what):
        results.append(ok)
        print(f"{'ok  ' if ok else 'FAIL'} {what}")

    check('The park airport is LSZH' in log, 'Log.txt: the park airport is LSZH')
    check(re.search(r"Airport file read from '[^']*LSZH[^']*' for Zurich", log) is not None,
          "Log.txt: LSZH's airport file loaded")
    statics = len(STATIC_LINE.findall(log))
    check(statics > 0, f'Log.txt: static aircraft created on the stands ({statics})')
    # Saved in this run, or already by an earlier run in the same program folder.
    saved = re.findall(r'my_park_airports.txt:LSZH,(\S+) updated stand', log)
    kept = re.findall(r'^LSZH,(\S+)', lf_read(os.path.join(prog, 'airports', 'my_park_airports.txt')), re.M)
    stand = (saved or kept or [''])[-1]
    check(stand == 'R2', f"my_park_airports.txt: the user's stand R2 is LSZH's reserved stand (got '{stand}')")
    created, moved = moved_aircraft(os.path.join(prog, 'trace.csv'))
    check(created > 0 and moved > 0, f'trace.csv: live aircraft created ({created}) and moved ({moved})')
    check('Exiting: USER CLOSED SIM' in log, 'Log.txt: closed by the user ("Exiting: USER CLOSED SIM")')
    check('tcp < exit' in feed, 'rtfeed.log: "exit" received by the traffic application')
    learned = glob.glob(os.path.join(prog, 'airports', 'learned', '**', 'LSZH.xml'), recursive=True)
    check(bool(learned) and 'LSZH.xml\' saved with' in log,
          f"the learned airport file written ({', '.join(learned) or 'none'})")
    if args.window:
        shot = os.path.join(prog, 'window.png')
        try:
            w, h, pixel = read_png(shot)
        except (OSError, ValueError, zlib.error) as e:
            check(False, f'window.png: {e}')
        else:
            for x, y, want, what in PANEL_PIXELS:
                got = pixel(x, y) if x < w and y < h else None
                ok = got is not None and all(abs(a - b) <= TOLERANCE for a, b in zip(got, want))
                check(ok, f'window.png ({w} x {h}): {what} at ({x}, {y}) is {got}, expected {want}')
    return 0 if all(results) else 1


if __name__ == '__main__':
    sys.exit(main())
