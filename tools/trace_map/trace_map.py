#!/usr/bin/env python3
"""Draws the stand-in simulator's trace as a PNG map of where the aircraft went.

The trace is the CSV the stand-in simulator writes, one line per object per world second:
    time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground
    34.00,101,Airbus A320 Swiss,47.4595530,8.5564660,1424.0,277.8,1
Object 1 (or the lowest id, which the scenario gives the user) is the user's aircraft, drawn as a star.
Every other object is one line: solid on the ground, dashed in the air, a dot where it was created and
a cross where it was last seen (removed, or the trace ended). Longitude is scaled by cos(latitude) so that the map is not stretched.

usage: trace_map.py TRACE.csv -o MAP.png [--title TEXT] [--user-id N]
"""
import argparse
import csv
import math
import sys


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
            track = tracks.setdefault(oid, {'title': row['title'], 'points': []})
            track['points'].append(point)
    return tracks


def segments(points):
    """Runs of points with the same on-ground flag, each run sharing its first point with the one before."""
    runs = []
    for p in points:
        if runs and runs[-1][0] == p[4]:
            runs[-1][1].append(p)
        else:
            start = [runs[-1][1][-1]] if runs else []
            runs.append((p[4], start + [p]))
    return runs


def draw(tracks, out, title, user_id):
    import matplotlib
    matplotlib.use('Agg')
    import matplotlib.pyplot as plt

    if user_id is None and tracks:
        user_id = min(tracks)
    fig, ax = plt.subplots(figsize=(11, 9), dpi=110)
    lats = [p[1] for t in tracks.values() for p in t['points']]
    mid = sum(lats) / len(lats) if lats else 0.0
    ax.set_aspect(1.0 / max(math.cos(math.radians(mid)), 0.01))
    colours = plt.get_cmap('tab20')
    shown = 0
    for i, (oid, track) in enumerate(sorted(tracks.items())):
        pts = track['points']
        if oid == user_id:
            ax.plot([pts[-1][2]], [pts[-1][1]], marker='*', markersize=16, color='black', linestyle='none',
                    label=f'user: {track["title"]}', zorder=5)
            continue
        colour = colours(i % 20)
        for on_ground, run in segments(pts):
            ax.plot([p[2] for p in run], [p[1] for p in run], color=colour, linewidth=1.4,
                    linestyle='-' if on_ground else '--')
        ax.plot([pts[0][2]], [pts[0][1]], marker='o', markersize=4, color=colour, linestyle='none')
        ax.plot([pts[-1][2]], [pts[-1][1]], marker='x', markersize=6, color=colour, linestyle='none',
                label=f'{oid} {track["title"]}  {pts[0][0]:.0f}-{pts[-1][0]:.0f} s, top {max(p[3] for p in pts):.0f} ft')
        shown += 1
    ax.set_xlabel('longitude (degrees)')
    ax.set_ylabel('latitude (degrees)')
    ax.set_title(title or f'{shown} AI aircraft (solid: on the ground, dashed: in the air; o created, x last seen)')
    ax.grid(True, linewidth=0.3)
    if tracks:
        ax.legend(fontsize=7, loc='best')
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)
    return shown


def main():
    ap = argparse.ArgumentParser(description='PNG map of the stand-in simulator trace')
    ap.add_argument('trace', help='trace CSV written by the stand-in simulator')
    ap.add_argument('-o', '--output', required=True, help='PNG file to write')
    ap.add_argument('--title', help='title of the map')
    ap.add_argument('--user-id', type=int, help='object id of the user aircraft (default: the lowest id)')
    args = ap.parse_args()
    try:
        tracks = read_trace(args.trace)
    except (OSError, ValueError) as e:
        print(f'trace_map: {e}', file=sys.stderr)
        return 1
    try:
        shown = draw(tracks, args.output, args.title, args.user_id)
    except ImportError:
        print('trace_map: matplotlib is missing (Debian: apt-get install python3-matplotlib)', file=sys.stderr)
        return 1
    print(f'trace_map: {shown} aircraft drawn into {args.output}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
