#!/usr/bin/env python3
"""tools/map on a small run: two stands, a static aircraft on one of them, a live aircraft taxiing past
and taking off, the user parked. The PNG it writes is decoded here and its pixels checked."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'map', 'map.py')
sys.path.insert(0, os.path.dirname(TOOL))
import map as trace_map  # noqa: E402

AIRPORT = '''<?xml version="1.0" encoding="UTF-8"?>
<root><meta/><parameters/><parkpositions>
  <parkpos id="A1" latitude="47.450000" longitude="8.550000" heading="0.0" radius="30.0" />
  <parkpos id="A2" latitude="47.452000" longitude="8.556000" heading="0.0" radius="30.0" />
  <parkpos id="B9" radius_change="true" radius="25.0" />
</parkpositions></root>
'''
LOG = '''10:00:01 The park airport is LSZH (ZRH)
A2      : EDW17*   parked
GATE B 7: SWR9*    parked
A1      : SWR12    parked
'''


def trace_lines():
    lines = ['time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground']
    lines.append('0.00,1,User,47.4540000,8.5480000,1416.0,180.0,1')
    for t in range(5):  # static on A2, still
        lines.append(f'{t}.00,7,Airbus A320 Edelweiss,47.4520000,8.5560000,1424.0,0.0,1')
    for t in range(11):  # live: along the latitude 47.448 on the ground, then up and away to the east
        ground = t <= 5
        lon = 8.548 + 0.002 * t if ground else 8.558 + 0.05 * (t - 5)
        lines.append(f'{t}.00,9,Airbus A320 Swiss,47.4480000,{lon:.7f},{1424 if ground else 3000}.0,90.0,'
                     f'{1 if ground else 0}')
    return '\n'.join(lines) + '\n'


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat, w, h = 8, b'', 0, 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        assert struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body)
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    rows = [raw[y * (3 * w + 1):(y + 1) * (3 * w + 1)] for y in range(h)]
    assert all(r[0] == 0 for r in rows)  # no filter
    return w, h, lambda x, y: tuple(rows[y][1 + 3 * x:4 + 3 * x])


class MapTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.files = {name: os.path.join(d, name) for name in ('trace.csv', 'LSZH.xml', 'Log.txt', 'map.png')}
        for name, text in (('trace.csv', trace_lines()), ('LSZH.xml', AIRPORT), ('Log.txt', LOG)):
            with open(self.files[name], 'w', encoding='utf-8') as f:
                f.write(text)

    def tearDown(self):
        self.dir.cleanup()

    def test_tracks_stands_and_static_aircraft_at_their_pixels(self):
        f = self.files
        out = subprocess.run([sys.executable, TOOL, f['trace.csv'], '--airport', f['LSZH.xml'], '--log',
                              f['Log.txt'], '--size', '300', '-o', f['map.png']],
                             capture_output=True, text=True, check=True)
        self.assertIn('1 AI tracks, 1 static aircraft, 2 stands', out.stdout)
        w, h, pixel = read_png(f['map.png'])
        self.assertEqual((w, h), (300, 300))

        # The same frame as the tool's: the stands and the ground points.
        tracks = trace_map.read_trace(f['trace.csv'])
        stands = trace_map.read_stands(f['LSZH.xml'])
        _, proj, _ = trace_map.build(tracks, stands, ['A2'], 300)

        def at(lat, lon):
            x, y = proj(lat, lon)
            return pixel(int(round(x)), int(round(y)))

        self.assertEqual(at(47.452, 8.556), trace_map.STATIC)  # A2 holds the static aircraft
        self.assertEqual(at(47.45005, 8.55005), trace_map.STAND_FILL)  # A1: a stand, nobody on it
        live = trace_map.TRACK_COLOURS[0]
        self.assertEqual(at(47.448, 8.551), live)  # between two ground points
        self.assertEqual(at(47.448, 8.548), live)  # where it appeared
        self.assertEqual(at(47.454, 8.548), trace_map.BLACK)  # the user
        self.assertEqual(pixel(150, 5), trace_map.WHITE)
        # Its flight leaves the frame at the right-hand edge, on its own line.
        self.assertEqual(pixel(299, int(round(proj(47.448, 8.6)[1]))), live)
        # A thick line on the ground, a thin one in the air.
        x, y = (int(round(v)) for v in proj(47.448, 8.551))
        self.assertEqual(pixel(x, y + 1), live)
        x, y = (int(round(v)) for v in proj(47.448, 8.562))
        self.assertEqual(pixel(x, y), live)
        self.assertEqual(pixel(x, y + 2), trace_map.WHITE)

    def test_without_a_static_line_in_the_log_the_still_aircraft_is_a_track(self):
        tracks = trace_map.read_trace(self.files['trace.csv'])
        stands = trace_map.read_stands(self.files['LSZH.xml'])
        # A stand name may hold spaces; one that is not in the file marks nothing.
        self.assertEqual(trace_map.read_static_stands(self.files['Log.txt']), ['A2', 'GATE B 7'])
        self.assertEqual(trace_map.static_objects(tracks, stands, ['A2']), {7})
        self.assertEqual(trace_map.static_objects(tracks, stands, ['A1']), set())  # 7 is not on A1
        self.assertEqual(trace_map.static_objects(tracks, stands, []), set())
        _, _, drawn = trace_map.build(tracks, stands, [], 200)
        self.assertEqual(drawn, {'tracks': 2, 'static': 0, 'stands': 2})

    def test_bad_input_is_an_error_line_not_a_map(self):
        with open(self.files['trace.csv'], 'a', encoding='utf-8') as f:
            f.write('3.00,9,Airbus,nan,8.5,1000.0,0.0,0\n')
        out = subprocess.run([sys.executable, TOOL, self.files['trace.csv'], '-o', self.files['map.png']],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 1)
        self.assertIn('not finite', out.stderr)
        self.assertFalse(os.path.exists(self.files['map.png']))


if __name__ == '__main__':
    unittest.main()
