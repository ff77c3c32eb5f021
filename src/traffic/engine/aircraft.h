// The aircraft records: one family of plain values, each beginning with the one before it.
// FlightInfo (identity) -> TrafficRecord (one traffic report), and
// FlightInfo -> AcInfo (type data) -> StaticAc (an aircraft put into the simulator) -> LiveAc (a live
// aircraft with its stream of future positions and its motion state).
// Units: degrees for positions, radians for attitudes, feet, knots, feet per minute; times are ticks
// of 10 ms (values of g_tickCounter).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "dbase/ac_category.h"

namespace qrv {

enum class SimState : std::uint32_t {
    buffer = 0,          // known, not yet in the simulator
    adding2sim = 1,      // its create request is queued or with the simulator
    active = 2,          // the object exists and is flown (live) or parked (static)
    liveryrespawn = 3,   // being removed to come back with another livery
    removingfromsim = 4, // its removal is queued or under way
};

enum class FlightState : std::uint32_t {
    pushing_back = 0,
    pushed_back = 1,
    taxi = 2,
    take_off = 3,
    flying = 4,
    parking = 5,
    parked = 6,
    birth = 7,
};

// Texts of the enumerations; a value outside the table throws std::out_of_range.
const std::string& flightStateName(FlightState state);
const std::string& simStateName(SimState state);

// Live aircraft have ICAO addresses above this; static ones are numbered 1 to this.
inline constexpr std::uint32_t kMaxStaticHexid = 10000;
inline constexpr bool isLiveHexid(std::uint32_t hexid) { return hexid > kMaxStaticHexid; }

struct FlightInfo {
    std::string airl; // ICAO airline code, "PVT" for a private aircraft
    std::string type; // ICAO type designator
    std::string orig; // origin as the traffic application gives it (IATA)
    std::string dest;
    std::string cs;   // callsign; also tail number and ATC id of the simulator object
    std::string cs0;  // first further callsign text (stand use callsign)
    std::string cs2;  // second further callsign text
    std::string reg;  // registration mark
    std::uint8_t csCopied = 0; // stand-use callsigns already copied into cs0/cs2
};

// One future position of a live aircraft, and the position part of a TrafficRecord.
struct StreamSample {
    double lat = 0.0;   // degrees
    double lon = 0.0;   // degrees
    double alt = 0.0;   // feet, 0 on the ground
    double gs = 0.0;    // knots
    double track = 0.0; // degrees true
    double vs = 0.0;    // feet per minute
    double tas = 0.0;   // knots
    std::int32_t playTick = 0;       // tick at which the aircraft is to be here (arrival + 3000)
    std::uint8_t airborne = 0;
    std::uint8_t noMove = 0;          // stands still at this sample
    std::uint8_t trueHeadingUsed = 0; // trueHeading comes from the report and is to be used
    std::uint8_t hasDue = 0;          // dueTick holds the report's own time (samples made up here have none)
    std::int32_t dueTick = 0;         // arrival + 3000: where the play is aimed, whatever retiming did
    std::optional<double> bank;        // radians, in the simulator's sense
    std::optional<double> trueHeading; // radians
};

// One traffic report as queued by the traffic reader.
struct TrafficRecord : FlightInfo {
    StreamSample sample;
    double dataTime = 0.0;    // the report's timestamp, seconds since 1970
    std::uint32_t hexid = 0;  // ICAO 24-bit address, always above 10000
    bool verticalMove = false; // in the air and climbing or descending, as the reader found (near the field too)
};

struct AcInfo : FlightInfo {
    double halfSpan = 0.0;       // nautical miles
    double staticCg = 0.0;       // feet above ground of the reference point when standing
    double staticPitch = 0.0;    // radians
    double rotationPitch = 0.0;  // radians (negative is nose up)
    double climbPitch = 0.0;     // radians
    double groundTurnRate = 0.0; // radians per tick
    double groundTurnRateNow = 0.0;
    double maxAltStep = 0.0;     // feet per tick
    double pullOutSpeed = 0.0;   // knots
    std::uint32_t hexid = 0;
    AcCategory category = AcCategory::Large;
    std::string_view title; // chosen livery title, owned by the livery tables; empty: none
    std::uint32_t flareTicks = 0;
    std::uint32_t settleTicks = 0;
    std::uint32_t rotationTicks = 0;
    std::uint32_t climbOutTicks = 0;
    std::uint8_t cargo = 0;
    std::uint8_t fsltl = 0; // the title contains "FSLTL_"

    AcInfo() = default;
    // Type data from the data base, category constants, pitches varied at random (2.5 % and 5 %).
    explicit AcInfo(const FlightInfo& flight);
};

struct StaticAc : AcInfo {
    double standLat = 0.0;
    double standLon = 0.0;
    double standHeading = 0.0; // radians
    std::uint64_t arrivalSlot = 0; // g_timeSlot value at arrival
    std::uint32_t standId = 0;     // 0: none
    std::uint32_t throttleIdx = 5; // 0..4 send an event; 5: none given yet
    std::uint32_t flapsIdx = 4;    // a first index 4 sends nothing
    std::uint8_t cargoStand = 0;
    // Last, from the start of a cache line: a live aircraft's tick fields follow them (see LiveAc).
    alignas(64) std::uint32_t oid = 0; // simulator object id, 0 until the object exists
    SimState simState = SimState::buffer;
    std::uint8_t removePending = 0; // removal asked for while the creation was with the simulator
    std::uint8_t eraseMark = 0;     // erase from the table without a simulator removal
    std::uint8_t eraseQueued = 0;   // its create request was taken back; erase

    StaticAc() = default;
    StaticAc(AcInfo&& info, std::uint32_t standId, double standLat, double standLon, double standHeading,
             bool cargoStand);
};

// A quadratic Bezier taxi curve in a local plane around its start point P0.
struct TaxiCurve {
    // First: every tick asks inUse().
    double p1East = std::numeric_limits<double>::quiet_NaN(); // control point P1; NaN: no curve
    double p1North = std::numeric_limits<double>::quiet_NaN();
    double originLat = 0.0; // P0, degrees
    double originLon = 0.0;
    double tStart = 0.0;
    double p2North = 0.0; // metres from P0 to the end point P2
    double p2East = 0.0;
    double tEnd = 1.0;

    bool inUse() const { return !std::isnan(p1East) && !std::isnan(p1North); }
};

// How the speed runs along a ground leg: in multiples of the leg's mean speed and in ticks from its
// start, it changes evenly from `from` to `cruise` until `cruiseAt`, holds there, and from `brakeAt`
// brakes evenly to a stop at `stopAt` (both far beyond the leg when it does not end standing). Over the
// leg's ticks the way adds up to the leg's length in ticks, so the aircraft reaches its next sample on
// time, at a speed that never jumps.
struct LegRamp {
    static constexpr double kNever = 1e18;
    double from = 1.0;
    double cruise = 1.0;
    double cruiseAt = 0.0;
    double brakeAt = kNever;
    double stopAt = kNever;
    double meanKt = 0.0;    // the leg's mean speed
    double curveMetres = 0.0;        // a taxi curve's length
    double curveMetresPerTick = 0.0; // and its mean way per tick (0: stepped by its parameter)
    std::int32_t moved = 0; // ticks moved along the leg so far
    double wayDone = 0.0;   // and the way they made
    std::uint8_t inUse = 0;
};

// The intake's record of a live aircraft's last ground reports, on the reports' own clock: where they
// were, to tell a position no real move could have reached, and what speed they imply, against a
// stale reported one.
struct GroundFix {
    double lat = 0.0;
    double lon = 0.0;
    double time = 0.0; // the report's data time, seconds
    double gs = 0.0;   // knots, as reported
};
struct GroundReports {
    static constexpr std::size_t kFixes = 8;
    GroundFix fixes[kFixes]; // the last reports taken, a ring
    std::uint8_t count = 0;  // fixes held (up to kFixes)
    std::uint8_t next = 0;   // where the next one goes
    std::uint8_t outlierLogged = 0; // bits: an excursion dropped, reports hopping round a standing aircraft
    double heldSince = 0.0;  // data time of the first report of an excursion being held back; 0: none
    double airborneUntil = 0.0; // data time of the last airborne report
    // A standing aircraft: its reports are held at the anchor until they show it leaving.
    std::uint8_t standing = 0;
    std::uint8_t leavingFromAnchor = 0; // how the departure window's first report left the anchor (0: a hop)
    double anchorLat = 0.0;
    double anchorLon = 0.0;
    double nearTime = 0.0;      // the last report near the anchor, and since when its position was there
    double nearSince = 0.0;
    double awaySince = 0.0;     // the first report away from it since; 0: none
    std::uint8_t leavingBearingSet = 0;
    std::uint8_t leavingSteady = 0; // every step of the window at taxiing speed
    double leavingSince = 0.0;  // the departure window: its first report (0: none), where it starts,
    double leavingLat = 0.0;    // its bearing from there and its farthest way from there
    double leavingLon = 0.0;
    double leavingBearing = 0.0;
    double leavingFarthestM = 0.0;
    double leavingFirstM = 0.0; // the window's first report from where it starts
    double stayLat = 0.0;       // where the reports away from the anchor have stayed, since when
    double stayLon = 0.0;
    double staySince = 0.0;
    static constexpr std::size_t kVisited = 8;
    double visitedLat[kVisited] = {}; // places the reports of the standing aircraft went to and left
    double visitedLon[kVisited] = {};
    std::uint8_t visitedCount = 0;
    std::uint8_t visitedNext = 0;
    double seenLat = 0.0;       // the last ground report seen, when it came, and since when it was there
    double seenLon = 0.0;
    double seenTime = 0.0;
    double seenPlaceSince = 0.0;
    double seenFrozenSince = 0.0; // since when its position was repeated exactly (a feed not updated)
    double notedLat = 0.0;      // a report the intake dropped since (too soon after the last one): where,
    double notedLon = 0.0;      // when, and since when its position was there
    double notedTime = 0.0;
    double notedPlaceSince = 0.0;
    double notedFrozenSince = 0.0;
    double movingSince = 0.0;
    const GroundFix& last() const { return fixes[(next + kFixes - 1) % kFixes]; }
};

struct LiveAc : StaticAc {
    // What the tick reads and writes for a flying aircraft comes first, in five cache lines from oid
    // on (the end of StaticAc): after the main loop's 10 ms sleep the records are cold, and a tick at
    // 500 aircraft is mostly waiting for memory, line by line. Fields a flying step does not touch
    // every tick follow. The order is the layout only; no code depends on it.
    // Line 1: the flags of every step, and the pose's position.
    std::uint8_t groundMode = 0;
    std::uint8_t approach = 0;
    std::uint8_t settling = 0;
    std::uint8_t frontNoMove = 0; // the front sample's noMove (see frontPlayTick)
    FlightState flightState = FlightState::birth;
    std::uint32_t flareStage = 0;
    double agl = 2500.0;
    // Current pose and the speeds sent with each position update.
    double lat = 0.0;
    double lon = 0.0;
    double alt = 0.0;     // feet
    double heading = 0.0; // radians true, [0, 2pi)
    // Line 2.
    double pitch = 0.0;  // radians, negative is nose up
    double bank = 0.0;   // radians
    double vsOut = 0.0;  // feet per second
    double tasOut = 0.0; // knots
    // Motion state: the per-tick steps of the current leg.
    double stepLat = 0.0;
    double stepLon = 0.0;
    double stepHeading = 0.0;
    double stepAlt = 0.0;
    // Line 3: the front of the stream (its first 56 bytes; the rest begins line 4).
    std::deque<StreamSample> stream; // future positions in play order; front is being flown to
    // Line 4.
    double stepPitch = 0.0;
    double stepBank = 0.0;
    // The hexid again, for the lookups by address that pass over the whole table (two a tick): here
    // they read a line the tick has just brought in. Set when the record is made from a report (its
    // hexid never changes after that); 0 in a record made otherwise, whose hexid a lookup reads.
    std::uint32_t hexidKey = 0;
    // The front sample's playTick (and, in line 1, its noMove), so that a step between two samples
    // reads nothing of the stream's own memory; frontAt is the sample they were copied from. The tick
    // copies them again after every step that read the front, whenever the front is another sample,
    // and after whatever else may change a stream: a report, simulator events, the one-second work
    // (refreshFrontCopy, gf_refreshFrontCopies).
    std::int32_t frontPlayTick = 0;
    std::uintptr_t frontAt = 0;
    TaxiCurve curve; // its first 16 bytes in line 4, the rest in line 5
    // Line 5 (after the curve): every step in the air holds the aircraft above it.
    std::optional<double> terrainFt; // ground altitude under the aircraft as the simulator last reported it
    // End of what a flying step touches every tick; the ground steps also take these.
    double targetHeading = 0.0;
    double legVs = 0.0;  // feet per minute
    double legTas = 0.0; // knots, negative while pushing back
    FlightState prevFlightState = FlightState::birth;
    std::uint8_t takeOffRoll = 0;
    std::uint8_t turnNeeded = 0;
    std::uint8_t landingRoll = 0;
    std::uint8_t holding = 0;
    std::uint8_t dataAtStand = 0;

    double lastDataTime = 0.0;
    // Ground speed of the last report taken, knots; -1 before the first. A standing sample the engine
    // made (a repeated position, a hold) carries 0 kt whatever the report said, so the intake's speed
    // test needs the reported one.
    double lastReportGs = -1.0;
    std::uint8_t altOutlierLogged = 0; // an implausible altitude of this aircraft was logged
    std::uint8_t startPlanned = 0;     // its creation placed it for plannedStartTick (the spawn's estimate)
    std::int32_t plannedStartTick = 0;
    double collisionCheckLat = 0.0;
    double collisionCheckLon = 0.0;
    std::int64_t arrivalTime = 0; // 100 ns units since 1970
    std::int32_t extrapolations = 0;
    std::int32_t holdStartTick = 0;
    std::uint8_t flightPlanSet = 0;
    double curveT = 0.0;
    double curveStep = 0.0;
    double curveAngle = 0.0; // degrees
    LegRamp ramp;            // the speed along the current ground leg
    double legStartKt = 0.0; // the ground speed at the start of the current leg
    StreamSample sideSample;
    double parkTryLat = 0.0;
    double parkTryLon = 0.0;
    std::int32_t maxAdvance = 1000;
    std::int32_t maxDelay = 1000;
    std::int32_t takeOffCounter = 1;
    std::int32_t pushBackCountdown = 0;
    std::int32_t leaveCount = 0;
    double heightAboveField = 0.0;
    double runwayHeading = 0.0;
    double lastReportDist = 0.0;
    double standDistFirst = 0.0;
    double standDistMax = 0.0;
    double headingError = 0.0; // degrees
    std::optional<double> respawnHeading;
    std::optional<bool> pushTurnSide;
    std::optional<double> fieldElevation;
    std::uint8_t landedHere = 0;
    std::uint8_t towed = 0;
    std::uint8_t climbConfig = 0;
    std::uint8_t highAltConfig = 0;
    std::uint8_t lowAltLights = 0;
    std::uint8_t leavingStand = 0;
    GroundReports groundReports;

    LiveAc() = default;
    LiveAc(const StreamSample& first, AcInfo&& info, double dataTime);

    // A change keeps the old value in prevFlightState; the same value again changes nothing.
    void setFlightState(FlightState state)
    {
        if (state != flightState) {
            prevFlightState = flightState;
            flightState = state;
        }
    }
};

// The cache lines a flying aircraft's step touches every tick, from oid on (aligned to a line).
inline constexpr std::size_t kTickLines = 5;

// Asks the memory for those lines of a record, into the second level of cache: the tick asks for the
// whole table's before it comes to the first record.
inline void prefetchTickFields(const LiveAc& ac)
{
    const char* first = reinterpret_cast<const char*>(&ac.oid);
    for (std::size_t line = 0; line < kTickLines; ++line) __builtin_prefetch(first + 64 * line, 1, 2);
}

// The copy of the front sample's playTick and noMove in the record's tick lines, made afresh.
inline void refreshFrontCopy(LiveAc& ac)
{
    if (ac.stream.empty()) {
        ac.frontAt = 0;
        return;
    }
    const StreamSample& front = ac.stream.front();
    ac.frontPlayTick = front.playTick;
    ac.frontNoMove = front.noMove;
    ac.frontAt = reinterpret_cast<std::uintptr_t>(&front);
}

// The copy is of the sample at the front now (it may still be stale if that sample was changed).
inline bool frontCopyAtFront(const LiveAc& ac)
{
    return !ac.stream.empty() && ac.frontAt == reinterpret_cast<std::uintptr_t>(&ac.stream.front());
}

// Per-category constants (throw std::out_of_range for a category without a row).
double rotationPitchDeg(AcCategory category);
double climbPitchDeg(AcCategory category);
double groundTurnRateOf(AcCategory category); // radians per tick
double maxAltStepOf(AcCategory category);     // feet per tick, for a new live aircraft
double pullOutSpeedOf(AcCategory category);   // knots, for a new live aircraft
std::uint32_t flareTicksOf(AcCategory category);
std::uint32_t settleTicksOf(AcCategory category);
std::uint32_t rotationTicksOf(AcCategory category);
std::uint32_t climbOutTicksOf(AcCategory category);

// The simulator's static CG (feet) and pitch (radians) of an object: CG taken only from 1 to 35 ft,
// pitch only above -1 degree and up to 2.5 degrees, else 0.7 degrees.
void applyStaticCgPitch(AcInfo& ac, double cgFt, double pitchRad);

// Callsign helpers.
bool isUsableCs(const FlightInfo& flight);
std::optional<std::string> airlineFromCallsign(std::string_view callsign);
bool setAirlineFromCallsign(FlightInfo& flight);

// Any two records that begin with airl and type (flights, liveries, data base records).
template <class A, class B> bool sameAirlType(const A& a, const B& b)
{
    return a.airl == b.airl && a.type == b.type;
}

// Standard one-line texts of a record in log lines (widths are minimum widths).
template <class R> std::string airlTypeText(const R& r) { return fmt::format("{:3} {:4}", r.airl, r.type); }
std::string routeText(const FlightInfo& f);
std::string csText(const FlightInfo& f);
std::string csRegRouteText(const FlightInfo& f);
std::string acText(const FlightInfo& f);
std::string liveAcText(const LiveAc& ac);
std::string csRegAirlTypeText(const FlightInfo& f);
std::string airlTypeRegKey(const FlightInfo& f);

} // namespace qrv
