#!/usr/bin/env python3
"""Adds demonstration stand uses to the stand-in site's airport file of Zurich, for ./run.

The archived file holds the stands where aircraft of the real Zurich recording stood, but no uses: the
only aircraft seen on them are the ones the same recording then plays live, and a static aircraft is
never planned for an aircraft that is flying live. So that ./run shows static parking, every stand gets
uses of airlines and types the demo livery folder has (call signs that do not occur in the recording),
for every day of the week and every half-hour. The file is marked as demonstration data.

    demo_stand_uses.py IN OUT
"""
import sys
import xml.etree.ElementTree as ET

# Airline, type and call sign per use; each stand gets every one of them.
USES = [
    ('SWR', 'A320', 'SWR90D'),
    ('SWR', 'A321', 'SWR91D'),
    ('DLH', 'A320', 'DLH92D'),
    ('EDW', 'A320', 'EDW93D'),
    ('SWR', 'B77W', 'SWR94D'),
]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    tree = ET.parse(argv[1])
    root = tree.getroot()
    stands = root.findall('./parkpositions/parkpos')
    if not stands:
        print(f'{argv[1]}: no parking positions', file=sys.stderr)
        return 1
    for stand in stands:
        if stand.find('opt') is not None:
            continue
        for airline, actype, callsign in USES:
            for day in range(1, 8):
                ET.SubElement(stand, 'opt', {
                    'reg': '', 'airl': airline, 'type': actype, 'day': str(day), 'hh': '0:47',
                    'cs': callsign})
    root.insert(0, ET.Comment(' Demonstration stand uses added by tools/run/demo_stand_uses.py for ./run '))
    ET.indent(tree, space='  ')
    tree.write(argv[2], encoding='UTF-8', xml_declaration=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
