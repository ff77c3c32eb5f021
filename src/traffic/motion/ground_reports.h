// Ground reports as they come in. Real ground positions jump: a report may lie 100 m and more from the
// last ones, and the reports after it stay there for a few seconds before they come back. A report that
// no neighbouring report could reach at a plausible ground speed (taxiing, or rolling when the reports
// or the state say so) is held back with the reports that follow it at that place, and dropped; when the
// reports come back they are taken again, and when they stay away for long they are the aircraft's.
// A standing aircraft stays where it stands while its reports jitter, hop round it or go back and forth
// between a few places: they are held at its place until they move away from it step by step, in one
// direction, far and long enough, to a place they had not gone to before, or stay at another place; a
// take-off run leaves at once. The play delay leaves the time to look before the aircraft moves. One
// report alone does not show an aircraft moving: a ground record starts standing unless it starts on a
// run. A repeated position is an old one: a move from it is judged from when it first came, also when
// the intake dropped the report that brought it.
// A reported ground speed that the positions contradict (a stale one) is replaced by the speed they
// imply, so that every rule after the intake (take-off, landing roll, too little movement, the legs'
// timing) goes by what the aircraft really does.
#pragma once

#include <optional>

#include "traffic/engine/aircraft.h"

namespace qrv {

// False when the report is to be dropped. A report that is taken is recorded and may get the implied
// speed as its gs. Airborne reports only close the ground record. Run thread (the intake).
bool gf_checkGroundReport(LiveAc& ac, StreamSample& s, double dataTime);

// A report the intake drops before the check (too soon after the last one) still tells since when its
// position was there.
void gf_noteGroundReport(LiveAc& ac, const StreamSample& s, double dataTime);

// The speed the last ground reports taken imply, knots, over a few seconds; nullopt when they span too
// short a time (or the aircraft is not on the ground).
std::optional<double> gf_groundImpliedKt(const LiveAc& ac);

// Ground speed, knots, that a taxiing or rolling aircraft of this category may plausibly reach.
double gf_taxiLimitKt();
double gf_rollLimitKt(AcCategory category);

} // namespace qrv
