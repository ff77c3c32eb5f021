#!/usr/bin/env python3
"""A screenshot of one window of an X display as a PNG, taken with xwd (Debian's x11-apps) and
converted here (Python's standard library only, zlib for the PNG).

usage: screenshot.py --name TITLE -o SHOT.png [--wait SECONDS] [--expect X,Y=R,G,B ...] [--tolerance N]
       screenshot.py --xwd FILE.xwd -o SHOT.png [--expect ...]      (convert a dump made elsewhere)

The display is $DISPLAY. --wait retries until the window exists (default 20 s). Each --expect names a
pixel of the window and its colour; a pixel further than --tolerance (default 24) from it on any channel
fails the run with exit code 2, after the PNG is written. Exit code 1: no window, or a dump that is not
a 24- or 32-bit TrueColor ZPixmap.
"""
import argparse
import os
import struct
import subprocess
import sys
import time
import zlib

XWD_HEADER_FIELDS = 25
ZPIXMAP = 2
TRUE_COLOR = 4
DIRECT_COLOR = 5


def lf_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def xwd_to_rgb(data):
    """(width, height, RGB bytes) of an xwd dump: header, window name, colour map, pixels."""
    if len(data) < 4 * XWD_HEADER_FIELDS:
        raise ValueError('not an xwd dump: too short')
    # The header's byte order is the writer's; its first field, the header size, tells which it is.
    order = '>' if struct.unpack('>I', data[:4])[0] < 65536 else '<'
    h = struct.unpack(order + f'{XWD_HEADER_FIELDS}I', data[:4 * XWD_HEADER_FIELDS])
    (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _entries, ncolors) = h[:20]
    if version != 7 or pixmap_format != ZPIXMAP:
        raise ValueError(f'not a ZPixmap xwd dump (version {version}, format {pixmap_format})')
    if visual_class not in (TRUE_COLOR, DIRECT_COLOR) or bits_per_pixel not in (24, 32) or depth < 24:
        raise ValueError(f'unsupported dump: visual class {visual_class}, {bits_per_pixel} bits per pixel')
    if not 0 < width <= 16384 or not 0 < height <= 16384 or bytes_per_line < width * bits_per_pixel // 8:
        raise ValueError(f'unsupported dump: {width} x {height}, {bytes_per_line} bytes per line')
    start = header_size + 12 * ncolors
    if len(data) < start + bytes_per_line * height:
        raise ValueError('xwd dump cut short')
    step = bits_per_pixel // 8
    pixel_order = 'little' if byte_order == 0 else 'big'
    channels = [lf_shift(m) for m in (red_mask, green_mask, blue_mask)]
    out = bytearray(width * height * 3)
    o = 0
    for y in range(height):
        row = start + y * bytes_per_line
        for x in range(width):
            v = int.from_bytes(data[row + x * step:row + x * step + step], pixel_order)
            for shift, mask in channels:
                out[o] = ((v >> shift) & mask) * 255 // mask if mask else 0
                o += 1
    return width, height, bytes(out)


def write_png(path, width, height, rgb):
    raw = b''.join(b'\x00' + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))
    os.replace(tmp, path)


def dump_window(name, wait_s):
    deadline = time.monotonic() + wait_s
    while True:
        run = subprocess.run(['xwd', '-silent', '-nobdrs', '-name', name], capture_output=True)
        if run.returncode == 0 and run.stdout:
            return run.stdout
        if time.monotonic() > deadline:
            raise RuntimeError(f'no window named "{name}" on display {os.environ.get("DISPLAY", "")}: '
                               f'{run.stderr.decode(errors="replace").strip()}')
        time.sleep(0.5)


def parse_expect(text):
    at, _, colour = text.partition('=')
    x, y = (int(v) for v in at.split(','))
    r, g, b = (int(v) for v in colour.split(','))
    return x, y, (r, g, b)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    src = ap.add_mutually_exclusive_group(required=True)
    src.add_argument('--name', help="the window's title")
    src.add_argument('--xwd', help='an xwd dump to convert')
    ap.add_argument('-o', '--output', required=True)
    ap.add_argument('--wait', type=float, default=20.0)
    ap.add_argument('--expect', action='append', default=[], type=parse_expect, metavar='X,Y=R,G,B')
    ap.add_argument('--tolerance', type=int, default=24)
    args = ap.parse_args(argv)
    try:
        if args.xwd:
            with open(args.xwd, 'rb') as f:
                data = f.read()
        else:
            data = dump_window(args.name, args.wait)
        width, height, rgb = xwd_to_rgb(data)
    except (OSError, ValueError, RuntimeError) as e:
        print(f'screenshot: {e}', file=sys.stderr)
        return 1
    write_png(args.output, width, height, rgb)
    print(f'screenshot: {args.output} ({width} x {height})')
    failed = 0
    for x, y, want in args.expect:
        if not (0 <= x < width and 0 <= y < height):
            print(f'screenshot: pixel ({x}, {y}) is outside the window', file=sys.stderr)
            failed += 1
            continue
        i = (y * width + x) * 3
        got = tuple(rgb[i:i + 3])
        if any(abs(a - b) > args.tolerance for a, b in zip(got, want)):
            print(f'screenshot: pixel ({x}, {y}) is {got}, expected {want}', file=sys.stderr)
            failed += 1
    return 2 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
