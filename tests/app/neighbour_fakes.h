// Stand-ins for the subsystems the run reaches through the live engine that are not built yet: the
// airports' stand services and the live livery matching. Each is a weak definition, so that the real
// one wins as soon as its object file is linked. Included by exactly one file of a test program.
#pragma once

#include "airports/stand_services.h"
#include "liveries/livery_matching.h"
#include "traffic/engine/aircraft.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#define QRV_WEAK_FAKE [[gnu::weak]]

namespace qrv {

// No park airport, no stands.
QRV_WEAK_FAKE Airport parkAirport;
QRV_WEAK_FAKE std::vector<Stand> standTable;
QRV_WEAK_FAKE std::string reservedStand;
QRV_WEAK_FAKE std::vector<ParkAirport> parkAirports;
QRV_WEAK_FAKE std::atomic<bool> g_airportFileLoaded{false};
QRV_WEAK_FAKE void gf_reserveParkingTables() {}
QRV_WEAK_FAKE void gf_clearParkingTables() {}
QRV_WEAK_FAKE bool gf_staticCandidatesRemain() { return false; }
QRV_WEAK_FAKE void lf_detcs() {}
QRV_WEAK_FAKE void gf_dropStaticCandidatesAt(std::uint32_t) {}
QRV_WEAK_FAKE void lf_setStandOccupied(std::int32_t, std::uint8_t) {}
QRV_WEAK_FAKE std::optional<Stand> lf_findStandForAc(LatLon, const LiveAc&, double, std::uint8_t) { return std::nullopt; }
QRV_WEAK_FAKE std::string gf_standNameAt(LatLon) { return {}; }
QRV_WEAK_FAKE void lf_addRealStandOption(std::uint32_t, const LiveAc&, std::uint32_t) {}
QRV_WEAK_FAKE void lf_resetStandCargo(const LiveAc&) {}
QRV_WEAK_FAKE void gf_copyStandOptionCallsigns(std::uint64_t, LiveAc&) {}
QRV_WEAK_FAKE std::string lf_standNameById(std::uint32_t standId) { return standId == 0 ? "sid==0?" : "sid==?"; }

// No livery matches.
QRV_WEAK_FAKE void gf_matchLiveryLive(LiveAc&) {}
QRV_WEAK_FAKE void gf_logLiveryMatchingSummary() {}

} // namespace qrv
