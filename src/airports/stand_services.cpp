/*
 * Binds the airport side's stand and parking functions to the members of one StandServices value,
 * which is returned by value; a member added to that type stays unbound until it gets its
 * assignment here.
 */
#include "airports/stand_services.h"

namespace qrv {

StandServices gf_airportStandServices()
{
    StandServices sv;
    sv.reserveParkingTables = gf_reserveParkingTables;
    sv.clearParkingTables = gf_clearParkingTables;
    sv.staticCandidatesRemain = gf_staticCandidatesRemain;
    sv.detcs = lf_detcs;
    sv.dropStaticCandidatesAt = gf_dropStaticCandidatesAt;
    sv.setStandOccupied = lf_setStandOccupied;
    sv.findStandForAc = lf_findStandForAc;
    sv.standNameAt = gf_standNameAt;
    sv.addRealStandOption = lf_addRealStandOption;
    sv.resetStandCargo = lf_resetStandCargo;
    sv.standNameById = lf_standNameById;
    sv.copyStandOptionCallsigns = gf_copyStandOptionCallsigns;
    sv.saveMyParkAirport = gf_saveMyParkAirport;
    return sv;
}

} // namespace qrv
