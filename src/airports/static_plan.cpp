// The static parking plan and the tables it keeps for a run.
#include "airports/static_plan.h"

#include "airports/apf_state.h"
#include "airports/live_stands.h"
#include "airports/park_airports.h"
#include "airports/park_choice.h"
#include "airports/static_search.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/time_slot.h"
#include "foundation/time_texts.h"
#include "foundation/window_state.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/stand_table.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"

#include <fmt/format.h>
#include <gsl/gsl>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <mutex>

namespace qrv {

// Works out which stands get a static aircraft and holds the lists that the planning and creation
// steps share. lf_beginStaticParking has to run first, because it starts the collection of live
// call signs that lf_calculateStaticParking takes over before searching. The plan then clears the
// old marks, reserves stands, sets the wanted number and runs up to four passes. Each pass goes
// further back in time through lf_widenSearch, and the chosen marks on the stands carry over from
// pass to pass, so a stand is not picked twice. Sorting and cutting at the end leave the
// candidates ready to be taken from the back.
std::vector<StaticCandidate> g_staticCandidates;
std::vector<LiveParkedEntry> g_liveParkedList;
std::unordered_set<std::string> g_liveCallsigns;
std::vector<KeptStatic> g_keptStatics;
std::vector<StaticRemoval> g_staticRemovals;
std::int32_t g_realFitOffset = 0;
std::int32_t g_softFitOffset = -1;
std::uint32_t g_staticHexidCounter = 0;

namespace {

constexpr std::size_t kCandidatesReserve = 512;
constexpr std::size_t kLiveParkedReserve = 64;
constexpr std::size_t kWorkListReserve = 256;
constexpr std::size_t kPassReserve = 512;

// Hours for n half-hours: the nearest of these to (n + 1) / 2, the larger on a tie.
constexpr std::array<float, 48> kMaxFitHoursTable{
    0.5f,  1.0f,  1.5f,  2.0f,  2.5f,  3.0f,  3.5f,  4.0f,  4.5f,  5.0f,  6.0f,  6.0f,  7.0f,  7.0f,  8.0f,  8.0f,
    9.0f,  9.0f,  10.0f, 10.0f, 11.0f, 11.0f, 12.0f, 12.0f, 12.0f, 12.0f, 15.0f, 15.0f, 15.0f, 15.0f, 15.0f, 15.0f,
    18.0f, 18.0f, 18.0f, 18.0f, 18.0f, 18.0f, 21.0f, 21.0f, 21.0f, 21.0f, 21.0f, 21.0f, 24.0f, 24.0f, 24.0f, 24.0f};

const char* lf_dayName(std::uint32_t weekday)
{
    static constexpr std::array<const char*, 7> names{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return weekday >= 1 && weekday <= 7 ? names[weekday - 1] : "???";
}

const char* lf_passName(std::uint32_t real, std::uint32_t today)
{
    if (real == kRealOptions)
        return today == 1 ? "real" : "week/real";
    return today == 1 ? "soft" : "week/soft";
}

// Repaints on each call, even when the value stays the same, unlike lf_setAverage below.
void lf_setMarker(std::atomic<bool>& marker, bool value)
{
    marker = value;
    gf_repaintPanel();
}

void lf_setAverage(std::atomic<float>& average, float value)
{
    if (average.exchange(value) != value)
        gf_repaintPanel();
}

// Signed, so that subtracting the wanted number can give a negative result instead of wrapping
// round.
std::int64_t lf_candidateCount()
{
    return static_cast<std::int64_t>(g_staticCandidates.size());
}

// standTable and the stand details share their index. If several stands have the name, the first
// alone is reserved; an unknown name changes nothing.
void lf_markFirstStandNamed(const std::string& name)
{
    for (std::size_t i = 0; i < standTable.size(); ++i) {
        if (standTable[i].name == name) {
            gf_standDetail(i).reserved = true;
            return;
        }
    }
}

} // namespace

float lf_maxFitHours(std::int32_t halfHours)
{
    // For example, 10 half-hours give 6.0: (10 + 1) / 2 is 5.5, midway between 5 and 6, and the
    // larger is taken. From 48 up the last entry holds, so the index stays inside the table.
    if (halfHours < 1)
        return kMaxFitHoursTable.front();
    if (halfHours >= static_cast<std::int32_t>(kMaxFitHoursTable.size()))
        return kMaxFitHoursTable.back();
    return kMaxFitHoursTable[static_cast<std::size_t>(halfHours)];
}

void gf_reserveParkingTables()
{
    g_liveParkedList.reserve(kLiveParkedReserve);
    g_keptStatics.reserve(kWorkListReserve);
    g_staticRemovals.reserve(kWorkListReserve);
    gf_reserveStands(kStandTableReserve);
    g_staticCandidates.reserve(kCandidatesReserve);
}

// g_liveParkedList and g_keptStatics are left alone here; lf_calculateStaticParking empties them
// itself. The address counter also runs on.
void gf_clearParkingTables()
{
    parkAirport = Airport{};
    g_parkFilePending = false;
    parkApfInfo = ParkApfInfo{};
    gf_clearStands();
    g_staticCandidates.clear();
    g_staticRemovals.clear();
    g_standUpdates = 0;
}

bool gf_staticCandidatesRemain()
{
    return !g_staticCandidates.empty();
}

void gf_dropStaticCandidatesAt(std::uint32_t standId)
{
    std::erase_if(g_staticCandidates,
                  [standId](const StaticCandidate& c) { return static_cast<std::int64_t>(c.standId) == standId; });
}

std::int64_t gf_chosenStandCount()
{
    return std::count_if(standDetails.begin(), standDetails.end(), [](const StandDetail& d) { return d.chosen; });
}

void lf_beginStaticParking(bool show)
{
    g_parkAirportServices.disableParkingControls();
    {
        // Clearing and switching on happen under one lock, so the new collection cannot mix with
        // call signs left from an earlier one.
        std::lock_guard lock(g_trafficMutex);
        g_trafficReader.callsigns.clear();
        g_trafficReader.collectCallsigns = true;
    }
    if (show)
        gf_setStatus("Calculating static parked aircraft ...");
}

void lf_takeLiveCallsigns()
{
    std::lock_guard lock(g_trafficMutex);
    g_trafficReader.collectCallsigns = false;
    // Replaces the earlier set rather than adding to it. A moved-from set has no guaranteed
    // content, hence the clear() that follows.
    g_liveCallsigns = std::move(g_trafficReader.callsigns);
    g_trafficReader.callsigns.clear();
}

std::int64_t lf_wantedStaticCount()
{
    const std::int64_t m = MAX_PARK_SEL.value.load();
    // With no aircraft allowed the maximum is 0, but the panel still shows the configured
    // percentage rather than 0.
    if (m < 1) {
        g_mainWindow.maxPark = 0;
        g_mainWindow.maxParkPercent = parking_percentage.value.load();
        gf_repaintPanel();
        return 0;
    }
    const std::int32_t custom = CUSTOM_PARKING_PERCENTAGE.value.load();
    const std::int64_t p = custom >= 0 ? custom : parking_percentage.value.load();
    const auto n = static_cast<std::int64_t>(standTable.size());
    std::int64_t w = 1;
    // Very small airports get one aircraft instead of a rounded share: 3 stands at 40% give 1,
    // while 3 stands at 60% give 1.8, rounded to 2. With 120 stands at 35% the share is 42, which
    // a MAX_PARK_SEL of 30 then cuts to 30. The percentage shown is worked out after that cut.
    if (!(n < 2 || (n < 4 && p < 50)))
        w = gsl::narrow<std::int32_t>(std::round(static_cast<double>(p) * static_cast<double>(n) / 100.0));
    w = std::min(m, w);
    g_mainWindow.maxPark = gsl::narrow<std::int32_t>(w);
    g_mainWindow.maxParkPercent = gf_percentage(w, n);
    gf_repaintPanel();
    return w;
}

std::uint64_t lf_logTimeSlot()
{
    // The slot is read once and handed on, so the whole plan works with the same half-hour even if
    // the clock moves on meanwhile.
    const std::uint64_t slot = g_timeSlot.load();
    const std::uint32_t d = gf_slotWeekday(slot);
    const std::uint32_t h = gf_slotHalfHour(slot);
    gf_log("\n{} (utc) It is day {} ({}), {:.1F} hours", gf_dataClockText(), d, lf_dayName(d),
           lf_maxFitHours(static_cast<std::int32_t>(h)));
    return slot;
}

void lf_markReservedStands()
{
    if (!reservedStand.empty())
        lf_markFirstStandNamed(reservedStand);
    // The stand under the user's aircraft is found by position and may differ from the reserved
    // one, in which case both are kept free.
    const std::string userStand = gf_standNameAt(LatLon{g_userAcSnapshot.lat, g_userAcSnapshot.lon});
    if (!userStand.empty() && userStand != reservedStand)
        lf_markFirstStandNamed(userStand);
}

bool lf_widenSearch(std::uint64_t timeSlot, std::uint32_t real, std::uint32_t today, std::int64_t wanted,
                    std::vector<StaticCandidate>& v)
{
    if (wanted == 0)
        return true;
    // Stands chosen by earlier passes count towards the wanted number, so the starting count is
    // kept to tell how many this pass added.
    const std::int64_t c0 = gf_chosenStandCount();
    const std::int32_t maxFit = MAX_FIT.value.load();
    bool reached = false;
    std::int32_t offset = 0;
    for (;; ++offset) {
        // A MAX_FIT of 3 allows four searches, at offsets 0 to 3. If they do not suffice, the loop
        // ends with offset 4, one past the last half-hour searched.
        lf_searchStands(timeSlot, real, today, static_cast<std::uint32_t>(offset), v);
        if (gf_chosenStandCount() >= wanted) {
            reached = true;
            break;
        }
        // A search that falls short is kept in full, and v has to be emptied before the next one,
        // or its moved-from entries would be added again. The search that reaches the number stays
        // in v, so that lf_fillPass can tell how much of the list it may cut.
        g_staticCandidates.insert(g_staticCandidates.end(), std::make_move_iterator(v.begin()),
                                  std::make_move_iterator(v.end()));
        v.clear();
        if (offset + 1 > maxFit) {
            offset = maxFit + 1;
            break;
        }
    }
    if (real == kRealOptions) {
        g_realFitOffset = offset;
        // A real pass sets the soft offset back to -1, so a value from an earlier soft pass is not
        // taken for a current one.
        g_softFitOffset = -1;
    } else {
        g_softFitOffset = offset;
    }
    const std::int64_t k = gf_chosenStandCount() - c0;
    // A pass that adds no stand leaves the markers alone, so they describe the last pass that
    // found something. While weekMarker is set, gf_countStaticParked does not update the average.
    if (k >= 1) {
        const std::uint32_t h = gf_slotHalfHour(timeSlot);
        gf_log("{} {} position{} found, Max fit={:.1F} hours{}{}", k, lf_passName(real, today),
               gf_plural(static_cast<long long>(k)), MAX_FIT_FL.value.load(),
               fmt::format(", day {}", gf_slotWeekday(timeSlot)),
               fmt::format(", hh:{} or {:.1F} hrs, fit: {:.1F} hour", h,
                           lf_maxFitHours(static_cast<std::int32_t>(h)), lf_maxFitHours(offset)));
        lf_setMarker(g_mainWindow.softMarker, real != kRealOptions);
        lf_setMarker(g_mainWindow.weekMarker, today != 1);
    }
    return reached;
}

void lf_fillPass(std::uint64_t timeSlot, std::int64_t wanted, std::uint64_t existing, std::uint32_t real,
                 std::uint32_t today)
{
    // Static so that its memory is reused from pass to pass; this relies on a single thread
    // running the plan.
    static std::vector<StaticCandidate> v;
    v.clear();
    v.reserve(kPassReserve);
    // When the number was not reached, lf_widenSearch has already moved its finds into
    // g_staticCandidates, so nothing is left to add or cut.
    if (!lf_widenSearch(timeSlot, real, today, wanted, v)) {
        v.clear();
        return;
    }
    const auto lastSearch = static_cast<std::int64_t>(v.size());
    g_staticCandidates.insert(g_staticCandidates.end(), std::make_move_iterator(v.begin()),
                              std::make_move_iterator(v.end()));
    v.clear();
    // The surplus is that of the last search alone: a pass only runs while the candidates before it and
    // the existing aircraft are fewer than wanted.
    const std::int64_t e = lf_candidateCount() + static_cast<std::int64_t>(existing) - wanted;
    // With 20 wanted, none existing, 17 candidates before and 6 from the last search, e is 3 and
    // the last three entries go. They come from the furthest half-hour searched in this pass, and
    // the limit keeps the cut from reaching earlier finds.
    if (e > 0 && e <= lastSearch)
        g_staticCandidates.resize(g_staticCandidates.size() - static_cast<std::size_t>(e));
}

void lf_fillPasses(std::uint64_t timeSlot, std::int64_t wanted, std::uint64_t existing)
{
    g_realFitOffset = 0;
    g_softFitOffset = -1;
    // Existing aircraft count as well as candidates. The check is made anew before each further
    // pass, so a softer or wider pass only runs while places are still open.
    const auto short_ = [&] { return wanted > lf_candidateCount() + static_cast<std::int64_t>(existing); };
    lf_fillPass(timeSlot, wanted, existing, kRealOptions, 1);
    if (WEEK.value.load() && short_())
        lf_fillPass(timeSlot, wanted, existing, kRealOptions, 0);
    if (PARK_SOFT.value.load() && short_())
        lf_fillPass(timeSlot, wanted, existing, kSoftOptions, 1);
    if (PARK_SOFT.value.load() && WEEK.value.load() && short_())
        lf_fillPass(timeSlot, wanted, existing, kSoftOptions, 0);
}

void lf_calculateStaticParking()
{
    const std::uint64_t slot = lf_logTimeSlot();
    g_parkAirportServices.disableParkingControls();
    g_staticCandidates.clear();
    g_keptStatics.clear();
    g_liveParkedList.clear();
    // -1 stands apart from a counted average, which gf_countStaticParked never makes negative.
    lf_setAverage(g_mainWindow.staticAverageFit, -1.0f);
    lf_setAverage(g_mainWindow.liveAverageFit, -1.0f);
    lf_setMarker(g_mainWindow.softMarker, false);
    lf_setMarker(g_mainWindow.weekMarker, false);
    lf_takeLiveCallsigns();
    // The old marks must go before lf_markReservedStands sets new ones, and both must happen
    // before the search, which skips reserved and chosen stands.
    for (StandDetail& d : standDetails)
        d.reserved = d.adjacent = d.chosen = false;
    lf_markReservedStands();

    const std::int64_t w = lf_wantedStaticCount();
    if (lf_candidateCount() < w)
        lf_fillPasses(slot, w, 0);
    // Passes append one after another, so a late pass can bring small offsets behind large ones.
    // Sorting first makes the cut drop the aircraft furthest back in time: offsets 0, 4, 1 with
    // two wanted become 0, 1, 4 and then 0, 1.
    std::stable_sort(g_staticCandidates.begin(), g_staticCandidates.end(),
                     [](const StaticCandidate& a, const StaticCandidate& b) { return a.fitOffset < b.fitOffset; });
    if (lf_candidateCount() > w)
        g_staticCandidates.resize(static_cast<std::size_t>(std::max<std::int64_t>(w, 0)));
    if (g_staticCandidates.empty()) {
        gf_log("no parking positions found");
        // The controls are unlocked here because no candidate is left to create; when there are
        // candidates, they are still locked on return.
        g_parkAirportServices.enableParkingControls();
        return;
    }
    gf_log("{} positions ({}% vs wanted {}%, with Max fit={:.1F} hours)\n", g_staticCandidates.size(),
           gf_percentage(lf_candidateCount(), static_cast<std::int64_t>(standTable.size())),
           parking_percentage.value.load(), MAX_FIT_FL.value.load());
    // Reversed for lf_detcs, which takes from the back: offsets 0, 1 become 1, 0, and the aircraft
    // at offset 0 is created first. Equal offsets keep their order, so the later of them is taken
    // first.
    std::stable_sort(g_staticCandidates.begin(), g_staticCandidates.end(),
                     [](const StaticCandidate& a, const StaticCandidate& b) { return a.fitOffset > b.fitOffset; });
}

} // namespace qrv
