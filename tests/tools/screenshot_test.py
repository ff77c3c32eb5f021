#!/usr/bin/env python3
"""tools/screenshot: an xwd dump as X servers write it (32 bits a pixel, either byte order) made into a
PNG whose pixels are checked, --expect's exit code, and dumps it refuses."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'screenshot', 'screenshot.py')
sys.path.insert(0, os.path.dirname(TOOL))
import screenshot  # noqa: E402

W, H = 5, 3


def colour(x, y):
    return (40 * x, 80 * y, 200 if (x + y) % 2 else 10)


def xwd(order='>', pixel_order=0, name=b'Marelby_P3D\0', ncolors=2, visual=4, bpp=32):
    """A ZPixmap dump: header, window name, colour map entries, then rows of 32-bit pixels padded to 24 bytes."""
    header_size = 100 + len(name)
    bytes_per_line = 24
    fields = [header_size, 7, 2, 24, W, H, 0, pixel_order, 32, pixel_order, 32, bpp, bytes_per_line, visual,
              0xFF0000, 0x00FF00, 0x0000FF, 8, 256, ncolors, W, H, 0, 0, 0]
    data = struct.pack(order + '25I', *fields) + name + b'\xAA' * (12 * ncolors)
    for y in range(H):
        row = b''
        for x in range(W):
            r, g, b = colour(x, y)
            row += ((r << 16) | (g << 8) | b).to_bytes(4, 'little' if pixel_order == 0 else 'big')
        data += row + b'\x55' * (bytes_per_line - len(row))
    return data


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    w, h = struct.unpack('>II', data[16:24])
    idat = data[data.index(b'IDAT') + 4:data.index(b'IEND') - 8]
    raw = zlib.decompress(idat)
    return w, h, [[tuple(raw[y * (3 * w + 1) + 1 + 3 * x:y * (3 * w + 1) + 4 + 3 * x]) for x in range(w)]
                  for y in range(h)]


class ScreenshotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def run_tool(self, dump, *extra):
        with open(self.path('in.xwd'), 'wb') as f:
            f.write(dump)
        return subprocess.run([sys.executable, TOOL, '--xwd', self.path('in.xwd'), '-o', self.path('out.png'),
                               *extra], capture_output=True, text=True)

    def test_dumps_of_either_byte_order_give_the_same_pixels(self):
        for order, pixel_order in (('>', 0), ('<', 0), ('>', 1)):
            with self.subTest(header=order, pixels=pixel_order):
                out = self.run_tool(xwd(order, pixel_order))
                self.assertEqual(out.returncode, 0, out.stderr)
                w, h, pixels = read_png(self.path('out.png'))
                self.assertEqual((w, h), (W, H))
                self.assertEqual(pixels, [[colour(x, y) for x in range(W)] for y in range(H)])

    def test_expected_pixels_pass_and_fail(self):
        self.assertEqual(self.run_tool(xwd(), '--expect', '4,2=160,160,10', '--expect', '0,0=0,0,10').returncode, 0)
        out = self.run_tool(xwd(), '--expect', '1,1=255,255,255')
        self.assertEqual(out.returncode, 2)
        self.assertIn('pixel (1, 1) is (40, 80, 10), expected (255, 255, 255)', out.stderr)
        self.assertTrue(os.path.exists(self.path('out.png')), 'the picture is kept for a look')
        self.assertEqual(self.run_tool(xwd(), '--expect', '5,0=0,0,0').returncode, 2)

    def test_dumps_it_cannot_read_are_refused(self):
        for what, dump in (('cut short', xwd()[:-10]), ('pseudo colour', xwd(visual=3)), ('16 bits', xwd(bpp=16)),
                           ('too short', b'\0' * 40)):
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    screenshot.xwd_to_rgb(dump)
        self.assertEqual(self.run_tool(b'junk').returncode, 1)


if __name__ == '__main__':
    unittest.main()
