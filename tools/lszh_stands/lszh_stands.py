#!/usr/bin/env python3
"""Writes the stand-in site's archived airport file of Zurich (LSZH) from the real Zurich recording.

Where the stands come from: the recording ../shared/data/adsb/zurich_airport.json.gz (OpenSky Network data,
see its README): ten aircraft on the ground at Zurich. A stand is where an aircraft stood still:

1. Per aircraft, in time order, only reports with "onground" true.
2. A still period is a run of consecutive reports in which every report lies within STILL_RADIUS_M (10 m)
   of the run's mean position, lasting at least MIN_STILL_S (80 s). The run is grown report by report and
   ends at the first report that would break the rule. (Stops of about a minute at holding points and
   crossings stay below 80 s in this recording.)
3. Still periods of any aircraft whose positions lie within MERGE_RADIUS_M (25 m) of each other are one
   stand; its position is the mean of the periods' positions weighted by their durations.
4. Heading: the bearing of the aircraft's motion into the stand over its last MOTION_M (40 m) before the
   first still period there (it parked nose first); when the aircraft was already standing at the start
   of its track, the bearing of its motion out of the stand plus 180 degrees (it was pushed back).
5. Radius: RADIUS_M (20 m) for every stand; the recording carries no aircraft type, and 20 m holds the
   wing span of the narrow-body aircraft seen here.
6. Stands are named R1, R2, ... from west to east.

Aircraft whose ground positions wander by 50 m and more while they seem to stand (two Swiss aircraft
near the maintenance area) give no still period under rule 2 and no stand.

The file carries no options: the recording gives airline call signs but no aircraft types. Airport
name, publisher "stock" and the elevation from data/airports.xml go into its parameters.

    lszh_stands.py [--recording FILE] [--airports data/airports.xml] [-o FILE]
"""
import argparse
import gzip
import json
import math
import pathlib
import sys
import xml.etree.ElementTree as ET

STILL_RADIUS_M = 10.0
MIN_STILL_S = 80.0
MERGE_RADIUS_M = 25.0
MOTION_M = 40.0
RADIUS_M = 20.0
EARTH_RADIUS_M = 6371008.8

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
DEFAULT_RECORDING = ROOT.parent / "shared" / "data" / "adsb" / "zurich_airport.json.gz"
DEFAULT_AIRPORTS = ROOT / "data" / "airports.xml"
DEFAULT_OUT = ROOT / "data" / "site" / "downloads" / "P3D" / "archive" / "stock" / "LSZH.xml"
NOTICE = "(c) Marelby_P3D developers, for use with Marelby_P3D only"


def metres(a, b):
    """Distance between two (lat, lon) in metres, small distances (equirectangular)."""
    lat0 = math.radians((a[0] + b[0]) / 2)
    dy = math.radians(b[0] - a[0]) * EARTH_RADIUS_M
    dx = math.radians(b[1] - a[1]) * EARTH_RADIUS_M * math.cos(lat0)
    return math.hypot(dx, dy)


def bearing(a, b):
    """Initial bearing from a to b in degrees 0..360."""
    la, lb = math.radians(a[0]), math.radians(b[0])
    dl = math.radians(b[1] - a[1])
    y = math.sin(dl) * math.cos(lb)
    x = math.cos(la) * math.sin(lb) - math.sin(la) * math.cos(lb) * math.cos(dl)
    return math.degrees(math.atan2(y, x)) % 360.0


def mean(points):
    return (sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points))


def still_periods(reports):
    """(start index, end index, mean position) of every still period of one aircraft's ground reports."""
    periods = []
    pos = [(r["latitude"], r["longitude"]) for r in reports]
    i = 0
    while i < len(reports):
        j = i
        while j + 1 < len(reports):
            centre = mean(pos[i:j + 2])
            if any(metres(p, centre) > STILL_RADIUS_M for p in pos[i:j + 2]):
                break
            j += 1
        if (reports[j]["timestamp"] - reports[i]["timestamp"]) / 1000.0 >= MIN_STILL_S:
            periods.append((i, j, mean(pos[i:j + 1])))
            i = j + 1
        else:
            i += 1
    return periods


def motion_bearing(reports, start, step, centre):
    """Bearing of the motion over the last MOTION_M towards (step -1) or away from (step +1) the centre."""
    k = start
    while 0 <= k + step < len(reports):
        k += step
        p = (reports[k]["latitude"], reports[k]["longitude"])
        if metres(p, centre) >= MOTION_M:
            return bearing(p, centre) if step < 0 else bearing(centre, p)
    return None


def find_stands(recording):
    tracks = {}
    for r in recording:
        if r.get("onground") and r.get("latitude") is not None and r.get("longitude") is not None:
            tracks.setdefault(r["icao24"], []).append(r)
    found = []  # per still period: position, seconds, heading, who
    for icao24, reports in sorted(tracks.items()):
        reports.sort(key=lambda r: r["timestamp"])
        for i, j, centre in still_periods(reports):
            seconds = (reports[j]["timestamp"] - reports[i]["timestamp"]) / 1000.0
            heading = motion_bearing(reports, i, -1, centre)
            if heading is None:
                away = motion_bearing(reports, j, +1, centre)
                heading = None if away is None else (away + 180.0) % 360.0
            who = f"{(reports[i].get('callsign') or icao24).strip()} {seconds:.0f} s"
            found.append({"pos": centre, "seconds": seconds, "heading": heading, "who": [who]})
    stands = []
    for period in found:
        near = next((s for s in stands if metres(s["pos"], period["pos"]) <= MERGE_RADIUS_M), None)
        if near is None:
            stands.append(dict(period))
            continue
        total = near["seconds"] + period["seconds"]
        near["pos"] = ((near["pos"][0] * near["seconds"] + period["pos"][0] * period["seconds"]) / total,
                       (near["pos"][1] * near["seconds"] + period["pos"][1] * period["seconds"]) / total)
        near["seconds"] = total
        if near["heading"] is None:
            near["heading"] = period["heading"]
        near["who"] += period["who"]
    stands.sort(key=lambda s: s["pos"][1])
    return stands


def airport_of(airports_xml, code):
    for a in ET.parse(airports_xml).getroot().iter("airport"):
        if a.get("code") == code:
            return a
    raise SystemExit(f"{code} not in {airports_xml}")


def write_file(stands, airport, out):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- Archived airport file of the stand-in site, written by tools/lszh_stands/lszh_stands.py:",
             "     stands where aircraft of the real Zurich recording stood still (see the tool). -->",
             "<root>", "  <meta>",
             '    <info name="author" value="Marelby_P3D" />',
             '    <info name="version" value="11.10.8" />',
             '    <info name="date" value="Jan 1, 2026" />',
             f'    <info name="copyright" value="{NOTICE}" />',
             '    <info name="sim" value="3" />', "  </meta>", "  <parameters>",
             '    <parameter name="airport_name" value="Zurich" />',
             '    <parameter name="publisher" value="stock" />',
             f'    <parameter name="altitude" value="{float(airport.get("alt")):.0f}" />',
             "  </parameters>", "  <parkpositions>"]
    for n, s in enumerate(stands, start=1):
        lines.append(f"    <!-- {', '.join(s['who'])} -->")
        heading = 0.0 if s["heading"] is None else s["heading"]
        lines.append(f'    <parkpos id="R{n}" latitude="{s["pos"][0]:.6f}" longitude="{s["pos"][1]:.6f}" '
                     f'heading="{heading:.1f}" radius="{RADIUS_M:.1f}" cargo="false" ramp="false" />')
    lines += ["  </parkpositions>", "</root>"]
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(("\n".join(lines) + "\n").encode("utf-8"))


def main():
    ap = argparse.ArgumentParser(description="Zurich stands from the real recording")
    ap.add_argument("--recording", type=pathlib.Path, default=DEFAULT_RECORDING)
    ap.add_argument("--airports", type=pathlib.Path, default=DEFAULT_AIRPORTS)
    ap.add_argument("-o", "--out", type=pathlib.Path, default=DEFAULT_OUT)
    args = ap.parse_args()
    with gzip.open(args.recording, "rt", encoding="utf-8") as f:
        recording = json.load(f)
    stands = find_stands(recording)
    write_file(stands, airport_of(args.airports, "LSZH"), args.out)
    for n, s in enumerate(stands, start=1):
        print(f"R{n}: {s['pos'][0]:.6f} {s['pos'][1]:.6f} heading {s['heading']} ({', '.join(s['who'])})")
    print(f"{len(stands)} stands written to {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
