#include "app/run_services.h"


namespace qrv {

namespace {
RunServices g_services;

// Every entry is a std::function of the same size; a new entry must also be listed below.
constexpr std::size_t kServiceCount = 82;
static_assert(sizeof(RunServices) == kServiceCount * sizeof(std::function<void()>));
} // namespace

RunServices& gf_runServices()
{
    return g_services;
}

std::vector<std::string> gf_missingRunServices(const RunServices& services)
{
    std::vector<std::string> missing;
    const auto check = [&missing](const char* name, const auto& fn) {
        if (!fn)
            missing.emplace_back(name);
    };
    check("reserveLiveTables", services.reserveLiveTables);
    check("clearLiveTables", services.clearLiveTables);
    check("handleAddingStack", services.handleAddingStack);
    check("processSimEvents", services.processSimEvents);
    check("liveTable", services.liveTable);
    check("removeAircraftFromSim", services.removeAircraftFromSim);
    check("popTwinCheck", services.popTwinCheck);
    check("removeStaticTwinOf", services.removeStaticTwinOf);
    check("removeOneStaticTwin", services.removeOneStaticTwin);
    check("fillCallsignList", services.fillCallsignList);
    check("avoidUserGroundCollisions", services.avoidUserGroundCollisions);
    check("avoidUserAirCollisions", services.avoidUserAirCollisions);
    check("avoidLiveParkedCollisions", services.avoidLiveParkedCollisions);
    check("clearLiveryByHexid", services.clearLiveryByHexid);
    check("clearGhostCallsigns", services.clearGhostCallsigns);
    check("staticCandidateCount", services.staticCandidateCount);
    check("logUnmatched", services.logUnmatched);
    check("clearUnmatched", services.clearUnmatched);
    check("removeFlightPlanFolder", services.removeFlightPlanFolder);
    check("initSimConnectQueues", services.initSimConnectQueues);
    check("startSimClient", services.startSimClient);
    check("requestSimClientStop", services.requestSimClientStop);
    check("joinSimClient", services.joinSimClient);
    check("simRunning", services.simRunning);
    check("simConnectFailed", services.simConnectFailed);
    check("takeOneSecondTick", services.takeOneSecondTick);
    check("oneSecondTickRaised", services.oneSecondTickRaised);
    check("requestUserOnGroundEverySecond", services.requestUserOnGroundEverySecond);
    check("simConnectRequestError", services.simConnectRequestError);
    check("userOnGroundKnown", services.userOnGroundKnown);
    check("userOnGround", services.userOnGround);
    check("takeUserAcSnapshot", services.takeUserAcSnapshot);
    check("userAcSnapshotPos", services.userAcSnapshotPos);
    check("simUtcSeconds", services.simUtcSeconds);
    check("requestUserAcTitleModel", services.requestUserAcTitleModel);
    check("clearPositionBuffers", services.clearPositionBuffers);
    check("resetSimConnectSide", services.resetSimConnectSide);
    check("openTrafficGate", services.openTrafficGate);
    check("closeTrafficGate", services.closeTrafficGate);
    check("startQnhReader", services.startQnhReader);
    check("startTrafficReader", services.startTrafficReader);
    check("setReaderStopFlags", services.setReaderStopFlags);
    check("readersEnded", services.readersEnded);
    check("resetReaders", services.resetReaders);
    check("setTrafficReaderReference", services.setTrafficReaderReference);
    check("startCallsignCollection", services.startCallsignCollection);
    check("checkReaders", services.checkReaders);
    check("latestTrafficDataTime", services.latestTrafficDataTime);
    check("startRTServer", services.startRTServer);
    check("waitForRealTraffic", services.waitForRealTraffic);
    check("sendUserAcPos", services.sendUserAcPos);
    check("sendSimTime", services.sendSimTime);
    check("rtConnected", services.rtConnected);
    check("sendDataPacket", services.sendDataPacket);
    check("closeRtSockets", services.closeRtSockets);
    check("setRtNotConnectedYet", services.setRtNotConnectedYet);
    check("rtOnThisPc", services.rtOnThisPc);
    check("reserveLiveryTables", services.reserveLiveryTables);
    check("logLiveryMatchingSummary", services.logLiveryMatchingSummary);
    check("clearLiveryTables", services.clearLiveryTables);
    check("updateParkAirport", services.updateParkAirport);
    check("parkAirportSet", services.parkAirportSet);
    check("leaveParkAirport", services.leaveParkAirport);
    check("reservedStand", services.reservedStand);
    check("clearReservedStand", services.clearReservedStand);
    check("checkReservedStand", services.checkReservedStand);
    check("setDestinationParkAirport", services.setDestinationParkAirport);
    check("removeAllStatic", services.removeAllStatic);
    check("standTableEmpty", services.standTableEmpty);
    check("adjustStaticParking", services.adjustStaticParking);
    check("apfLoaded", services.apfLoaded);
    check("copyStandOptionCallsigns", services.copyStandOptionCallsigns);
    check("refreshCounters", services.refreshCounters);
    check("autoRange", services.autoRange);
    check("applyNavLights", services.applyNavLights);
    check("trimLiveAircraft", services.trimLiveAircraft);
    check("announceParkingUpdate", services.announceParkingUpdate);
    check("disableParkingControls", services.disableParkingControls);
    check("parkingControlsLocked", services.parkingControlsLocked);
    check("clearStockSceneryPath", services.clearStockSceneryPath);
    check("refreshTimeSlot", services.refreshTimeSlot);
    check("timeSlot", services.timeSlot);
    return missing;
}

} // namespace qrv
