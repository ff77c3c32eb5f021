// The user's stand as the reserved stand of the park airport (run thread: the park airports list and
// its file belong to it; the client thread only asks for the save).
#include "traffic/simconnect/user_aircraft.h"

#include "traffic/engine/neighbour_services.h"
#include "traffic/simconnect/sim_dispatch.h"

namespace qrv {

void lf_saveUserStand()
{
    if (!g_userDataValid.load() || !(g_userAcSnapshot.groundSpeed <= kMaxStandStillKt))
        return;
    const auto user = gf_userAcDataCopy();
    const auto name = gf_standServices().standNameAt(LatLon{user.lat, user.lon});
    if (name.empty() || parkAirports.empty() || parkAirports.front().icao != parkAirport.icao ||
        parkAirports.front().reservedStand == name)
        return;
    parkAirports.front().reservedStand = name;
    gf_standServices().saveMyParkAirport();
}

void gf_saveUserStandIfRequested()
{
    if (gf_takeUserStandSaveRequest())
        lf_saveUserStand();
}

} // namespace qrv
