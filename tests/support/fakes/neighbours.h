// Fakes of the subsystems above the live traffic engine, behind the interfaces the engine declares
// (traffic/engine/neighbour_services.h): the airports subsystem's stand operations and static parking,
// and the livery matching. Every call is recorded; the answers are set by the test.
#pragma once

#include "traffic/engine/neighbour_services.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qrv::fake {

// What the fakes were asked, one text per call ("occupied 3 1", "stand option 3 SWR12 0", ...).
extern std::vector<std::string> calls;
void record(std::string text);
bool called(const std::string& text);
std::size_t countOf(const std::string& prefix);

struct NeighbourAnswers {
    // findStandForAc: this stand when set; else, with nearestFreeStand, the nearest free stand of
    // standTable within the distance; else none.
    std::optional<Stand> standForAc;
    bool nearestFreeStand = false;
    int standSearches = 0;
    // standNameAt (asked on the simulator client's thread: under standMutex).
    std::string userStandName;
    // staticCandidatesRemain while above 0; detcs takes one.
    int staticCandidates = 0;
    int parkingReserves = 0;
    int parkingClears = 0;
    int myParkAirportSaves = 0;
    // matchLiveryLive: the title of the aircraft's type, else anyTypeTitle (empty: no match).
    std::map<std::string, std::string> liveryOfType;
    std::string anyTypeTitle;
    // regcodeTitle: the title painted for the registration.
    std::map<std::string, std::string> regcodeTitles;
};
extern NeighbourAnswers answers;
extern std::mutex standMutex;

// Fills gf_standServices (installStandFakes), gf_liveryServices (installLiveryFakes) or both with the
// fakes; each empties calls and answers.
void installStandFakes();
void installLiveryFakes();
void installNeighbourFakes();

} // namespace qrv::fake
