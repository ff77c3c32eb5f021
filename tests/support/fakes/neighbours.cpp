/*
 * Puts lambdas into the engine's stand and livery service tables, so that engine code calling a
 * service lands here. Some of the lambdas note the call as text in the shared list, some count it,
 * and others answer from the shared answers or from standTable. Installing empties the list and
 * the answers, so a test installs first and sets its answers afterwards.
 */
#include "support/fakes/neighbours.h"

#include "foundation/geodesy.h"
#include "traffic/engine/aircraft.h"

#include <algorithm>

#include <fmt/format.h>

namespace qrv::fake {

std::vector<std::string> calls;
NeighbourAnswers answers;
std::mutex standMutex;

void record(std::string text)
{
    calls.push_back(std::move(text));
}

bool called(const std::string& text)
{
    return std::find(calls.begin(), calls.end(), text) != calls.end();
}

std::size_t countOf(const std::string& prefix)
{
    // A match at position 0 is a plain text prefix: "occupied 1" also counts "occupied 12 0",
    // while "occupied 1 " with the trailing space does not.
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

namespace {

std::optional<Stand> lf_nearestFreeStand(LatLon position, double distanceNm)
{
    const Stand* best = nullptr;
    double bestNm = distanceNm;
    for (const auto& s : standTable) {
        const double d = gf_distanceNm(position, {s.lat, s.lon});
        if (!s.occupied && d <= bestNm) {
            best = &s;
            bestNm = d;
        }
    }
    return best ? std::optional<Stand>(*best) : std::nullopt;
}

void lf_resetFakes()
{
    calls.clear();
    // The answers hold the stand name that is read on another thread, so they are replaced under
    // the lock.
    std::lock_guard lock(standMutex);
    answers = {};
}

} // namespace

void installStandFakes()
{
    lf_resetFakes();
    StandServices& st = gf_standServices();
    st.reserveParkingTables = [] { ++answers.parkingReserves; };
    st.clearParkingTables = [] { ++answers.parkingClears; };
    st.staticCandidatesRemain = [] { return answers.staticCandidates > 0; };
    st.detcs = [] {
        record("detcs");
        // Lowers the count that staticCandidatesRemain tests, so a loop over the two ends:
        // starting from 2, it runs twice.
        --answers.staticCandidates;
    };
    st.dropStaticCandidatesAt = [](std::uint32_t standId) { record(fmt::format("drop candidates {}", standId)); };
    st.setStandOccupied = [](std::int32_t standId, std::uint8_t occupied) {
        record(fmt::format("occupied {} {}", standId, occupied));
        for (auto& s : standTable)
            if (standId >= 1 && s.id == static_cast<std::uint32_t>(standId))
                s.occupied = occupied != 0;
    };
    st.findStandForAc = [](LatLon position, const LiveAc&, double distanceNm, std::uint8_t) -> std::optional<Stand> {
        ++answers.standSearches;
        if (answers.standForAc)
            return answers.standForAc;
        if (answers.nearestFreeStand)
            return lf_nearestFreeStand(position, distanceNm);
        return std::nullopt;
    };
    st.standNameAt = [](LatLon) {
        std::lock_guard lock(standMutex);
        return answers.userStandName;
    };
    st.addRealStandOption = [](std::uint32_t standId, const LiveAc& ac, std::uint32_t kind) {
        record(fmt::format("stand option {} {} {}", standId, ac.cs, kind));
    };
    st.resetStandCargo = [](const LiveAc& ac) { record("reset cargo " + ac.cs); };
    st.standNameById = [](std::uint32_t standId) -> std::string {
        for (const auto& s : standTable)
            if (s.id == standId)
                return s.name;
        return standId == 0 ? "sid==0?" : "sid==?";
    };
    st.copyStandOptionCallsigns = [](std::uint64_t, LiveAc&) {};
    st.saveMyParkAirport = [] {
        std::lock_guard lock(standMutex);
        ++answers.myParkAirportSaves;
    };
}

void installLiveryFakes()
{
    lf_resetFakes();
    LiveryServices& lv = gf_liveryServices();
    lv.matchLiveryLive = [](LiveAc& ac) {
        if (const auto it = answers.liveryOfType.find(ac.type); it != answers.liveryOfType.end())
            ac.title = it->second;
        else if (!answers.anyTypeTitle.empty())
            ac.title = answers.anyTypeTitle;
    };
    // The view points into the map's own string, so it holds only until that entry is changed or
    // the answers are reset.
    lv.regcodeTitle = [](const std::string& reg) -> std::string_view {
        const auto it = answers.regcodeTitles.find(reg);
        return it == answers.regcodeTitles.end() ? std::string_view() : std::string_view(it->second);
    };
}

// The second installer resets the calls and answers again but leaves the stand functions in place.
void installNeighbourFakes()
{
    installStandFakes();
    installLiveryFakes();
}

} // namespace qrv::fake
