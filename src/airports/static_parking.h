// The static parking's own state: the planned candidates, the parked live aircraft as the plan sees them,
// the call signs of live traffic taken over from the traffic reader, the static aircraft an adjustment
// keeps or removes, and how far back the last passes had to look. Run thread only.
#pragma once

#include "airports/stands.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace qrv {

// One chosen stand and the aircraft planned for it.
struct StaticCandidate {
    std::int32_t standId = 0;
    std::int32_t fitOffset = 0; // half-hours before now at which the option was in use: the arrival
    std::string airl;
    std::string type;
    std::string cs;  // arriving flight
    std::string cs2; // departing flight
    std::string reg;
    bool stays = false; // still on the stand in the next half-hour
};

// One parked live aircraft.
struct LiveParkedEntry {
    std::string cs;
    std::int32_t standId = 0;
    std::int32_t minutes = 0; // 0 when its parked time is not counted
};

// One static aircraft an adjustment keeps.
struct KeptStatic {
    std::string cs;
    std::string cs0;
    std::string cs2;
    std::string reg;
    std::string airl;
    std::string type;
    std::uint32_t arrivalDay = 0;
    std::uint32_t arrivalHalfHour = 0;
    std::int32_t standId = 0;
    bool replace = false; // to come back under its departure call sign
};

struct StaticRemoval {
    std::string cs;
    std::int32_t standId = 0;
};

// Taken from the back: after a plan the best fit is last.
extern std::vector<StaticCandidate> g_staticCandidates;
// Ascending by minutes; emptied at the start of every plan.
extern std::vector<LiveParkedEntry> g_liveParkedList;
extern std::unordered_set<std::string> g_liveCallsigns;
extern std::vector<KeptStatic> g_keptStatics;
extern std::vector<StaticRemoval> g_staticRemovals;
// Where the last real and soft passes stopped (half-hours); the soft one -1 when none ran since.
extern std::int32_t g_realFitOffset;
extern std::int32_t g_softFitOffset;
// Counts the static aircraft of the process; never reset.
extern std::uint32_t g_staticHexidCounter;

inline constexpr std::uint32_t kDaySlots = 48;
inline constexpr std::uint32_t kWeekSlots = 7 * kDaySlots;

// The slot moved back by offset half-hours over the week (weekday 7 comes before 1).
std::uint64_t gf_slotBefore(std::uint64_t slot, std::uint32_t offset);
// weekday x 48 + half-hour: the order of slots within one week.
constexpr std::uint32_t gf_slotRank(std::uint64_t slot)
{
    return gf_slotWeekday(slot) * kDaySlots + gf_slotHalfHour(slot);
}

// Half-hours from one slot to a later one, over the week's end: 0..335.
std::uint32_t gf_halfHoursBetween(std::uint64_t from, std::uint64_t to);

// Hours shown for a number of half-hours as MAX_FIT counts them (0.5 for 0 or less, 24 from 44 up).
float lf_maxFitHours(std::int32_t halfHours);

// Reserved once per process; emptied for a new run in the same process.
void gf_reserveParkingTables();
void gf_clearParkingTables();
bool gf_staticCandidatesRemain();
// A live aircraft was created parked on the stand: its candidates go.
void gf_dropStaticCandidatesAt(std::uint32_t standId);

} // namespace qrv
