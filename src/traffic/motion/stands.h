// A taxiing live aircraft takes a stand of the park airport when its reports stop near one, is driven
// onto it and parks; when reports show it leaving it pulls out forward or is pushed back with a tail
// swing to one side. The stand table, the stand search and the stand uses are the airports subsystem's.
// Run thread only.
#pragma once

#include "foundation/units.h"
#include "traffic/engine/aircraft.h"

namespace qrv {

struct StandPose {
    double lat = 0.0; // degrees
    double lon = 0.0;
    double heading = 0.0; // radians
};

// A stand parks an aircraft when its pose is this close, and a push-back goes this many stand radii.
inline constexpr double kParkedWithinNm = 2.0 * kNmPerMetre;
inline constexpr double kPushBackRadii = 2.5;
// Stand search radii around the end of the stream.
inline constexpr double kStandSearchNearNm = 55.0 * kNmPerMetre;
inline constexpr double kStandSearchNm = 20.0 * kNmPerMetre;

// The stream ends near a stand: a free one is taken (aircraft holding it or too close at neighbour
// stands give way) and the aircraft is driven onto it. nearStand: it landed in this run and is being
// extrapolated, so the search reaches farther.
void try2Park(LiveAc& ac, bool nearStand);
// Two samples: onto the stand at pullOutSpeed (at least 100 ticks), then standing there.
void drive2Stand(LiveAc& ac, const StandPose& stand);
// The stream ran dry while parking: removed when another aircraft got the stand first, back to taxi
// when still more than 2 m away, else parked.
void atStandCheck(LiveAc& ac);
// Leaving the stand forward, one span ahead.
void pullOut(LiveAc& ac);
// Leaving the stand tail first, 2.5 stand radii back; the tail swing (or none) is decided later.
void pushBack(LiveAc& ac);

} // namespace qrv
