// Traffic intake: a report taken by the tick becomes a new buffered live aircraft or extends the stream
// of a known one.
#pragma once

#include "traffic/engine/aircraft.h"

namespace qrv {

// The only entry, called by the tick under g_trafficMutex (the record may be completed on the way).
void lf_intakeTraffic(TrafficRecord& report);
void lf_completeType(TrafficRecord& report);
void lf_newLiveAc(TrafficRecord& report);
// Identity and route checks of a known aircraft; true when the report goes into the stream.
bool lf_acceptOrRespawn(LiveAc& ac, const TrafficRecord& report);
void lf_refreshBufferedFlight(LiveAc& ac, const TrafficRecord& report);
bool lf_routeChange(LiveAc& ac, const TrafficRecord& report);
bool lf_registrationChange(LiveAc& ac, const TrafficRecord& report);
bool lf_newRegistrationLivery(LiveAc& ac, const TrafficRecord& report);
bool lf_newRegistrationAirline(LiveAc& ac, const TrafficRecord& report);
void lf_resetLivery(LiveAc& ac);

} // namespace qrv
