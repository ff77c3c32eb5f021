// Traffic intake: every report the tick takes from the traffic queue either starts a new buffered live
// aircraft, extends the stream of a known one, or is dropped (silently: no line, no counter). A known
// aircraft's identity and route are compared with the report; a change may make it come back with
// another livery.
#include "traffic/engine/intake.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include <fmt/format.h>

#include "dbase/dbase_queries.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/units.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/not_created.h"
#include "traffic/motion/collisions.h"
#include "traffic/motion/conflicts.h"
#include "traffic/motion/ground_reports.h"
#include "traffic/motion/new_samples.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/stream_playback.h"

namespace qrv {

namespace {

constexpr double kMinDataTimeStepS = 1.0;
constexpr double kSlowKt = 5.0;
constexpr double kJumpFactor = 10.0;
constexpr double kJumpFromSlowKt = 80.0;
constexpr double kFastAirborneKt = 120.0;
constexpr double kAirTrackToleranceDeg = 1.0;
constexpr double kAirMinTravelNm = 0.2429805615550756; // 450 m
constexpr double kSlowGroundKt = 30.0;
constexpr double kGroundTrackToleranceDeg = 2.0;
constexpr double kGroundMinTravelNm = 20.0 * kNmPerMetre;
constexpr double kGroundMaxWaitS = 15.0;
constexpr double kAltitudeRuleCeilingFt = 10000.0;
constexpr double kNoParkAirportElevationFt = -1000.0;
constexpr double kFieldBandFt = 108.0;
constexpr double kTicksPerMinute = 6000.0;
constexpr double kMinOutlierDtTicks = 100.0;
constexpr double kAltitudeStepToleranceFt = 50.0;
constexpr double kFirstAirborneMarginFt = 3000.0;
constexpr double kImpliedAgreeKt = 15.0;
constexpr double kImpliedMinSpanS = 3.0; // over a shorter time the positions' noise decides
constexpr double kImpliedAgreeRatio = 0.3;

bool lf_endsWithUnderscore(const std::string& cs) { return !cs.empty() && cs.back() == '_'; }

// Too fast a change of ground speed between the last sample and the report.
bool lf_speedJump(double lastGs, double gs)
{
    return (lastGs > kSlowKt && gs >= kJumpFactor * lastGs) || (gs > kSlowKt && lastGs >= kJumpFactor * gs) ||
           (lastGs <= kSlowKt && gs >= kJumpFromSlowKt) || (gs <= kSlowKt && lastGs >= kJumpFromSlowKt);
}

// The positions bear the report's speed out: the aircraft covered the way from the last sample at about
// that speed, so a stale speed of the last sample makes no jump (else every later report would be one).
bool lf_positionsBearOut(const StreamSample& last, const StreamSample& s, double dt)
{
    if (dt < kImpliedMinSpanS || !last.hasDue) return false;
    const double impliedKt = gf_distanceNm(posOf(last), posOf(s)) / (dt / 3600.0);
    return std::fabs(impliedKt - s.gs) <= std::max(kImpliedAgreeKt, kImpliedAgreeRatio * s.gs);
}

// The report has not moved far enough from the last sample to be worth a sample of its own.
bool lf_tooLittleMovement(const StreamSample& last, const StreamSample& s, double dt)
{
    const double dTrack = std::fabs(s.track - last.track);
    if (s.airborne) {
        if (s.gs > kFastAirborneKt && dTrack <= kAirTrackToleranceDeg)
            return dt <= kAirMinTravelNm / (s.gs / 3600.0);
        return false;
    }
    if (s.gs <= kSlowGroundKt && dTrack <= kGroundTrackToleranceDeg) {
        const double wait = s.gs > 0.0 ? std::min(kGroundMinTravelNm / (s.gs / 3600.0), kGroundMaxWaitS) : kGroundMaxWaitS;
        return dt <= wait;
    }
    return false;
}

// Low reports near the park airport's field elevation are not taken for a new aircraft (unless the
// reader found them climbing or descending: a report that says where the aircraft flies).
bool lf_passesAltitudeRule(double altFt)
{
    if (!(altFt > 0.0 && altFt < kAltitudeRuleCeilingFt)) return true;
    const double reference = parkAirport.icao.empty() ? kNoParkAirportElevationFt : parkAirport.elevationFt;
    return std::fabs(altFt - reference) > kFieldBandFt;
}

bool lf_categoryEnabled(AcCategory c)
{
    switch (c) {
    case AcCategory::Light: return LIGHT_AIRCRAFT.value.load();
    case AcCategory::HighPerf: return HIGH_PERF_AIRCRAFT.value.load();
    case AcCategory::Rotorcraft: return HELICOPTERS.value.load();
    default: return true;
    }
}

void lf_takeIdentity(LiveAc& a, const DbaseRecord& rec)
{
    a.airl = rec.opr.empty() ? rec.airl : rec.opr;
    a.type = rec.type;
}

void lf_logAltitudeOutlier(LiveAc& a, double alt)
{
    if (a.altOutlierLogged) return;
    a.altOutlierLogged = 1;
    gf_log("{} hexid:{}: a report at {:.0f} ft cannot be flown to or from its neighbours, dropped "
           "(once per aircraft)",
           acText(a), a.hexid, alt);
}

// Vertical speed a sample needs from its neighbour (both reports in the air), feet per minute. The
// altitudes come in steps of 25 ft, so a few steps of difference are not held against a short time.
double lf_neededVsFpm(const StreamSample& a, const StreamSample& b)
{
    const double dtMin = std::max(std::fabs(static_cast<double>(tickDiff(b.dueTick, a.dueTick))), kMinOutlierDtTicks) /
                         kTicksPerMinute;
    return std::max(std::fabs(b.alt - a.alt) - kAltitudeStepToleranceFt, 0.0) / dtMin;
}

bool lf_altitudeSticksOut(const StreamSample& x, const StreamSample& before, const StreamSample& after, double maxVs)
{
    for (const StreamSample* p : {&x, &before, &after})
        if (!p->airborne || !p->hasDue) return false;
    if ((x.alt - before.alt) * (x.alt - after.alt) <= 0.0) return false; // on the way between them
    return lf_neededVsFpm(before, x) > maxVs && lf_neededVsFpm(x, after) > maxVs;
}

// A report whose altitude neither of its neighbours can be reached from at the speed the category flies
// is wrong (a bad altitude in the feed): it leaves the stream before it is flown. The sample being flown
// to stays; in the buffer even the first one may go, judged against the two after it.
void lf_dropAltitudeOutlier(LiveAc& a, const StreamSample& s)
{
    const double maxVs = a.maxAltStep * kTicksPerMinute;
    if (maxVs <= 0.0 || a.stream.empty()) return;
    std::deque<StreamSample>& st = a.stream;
    const std::size_t n = st.size();
    std::optional<double> dropped;
    if (n >= 2 && lf_altitudeSticksOut(st[n - 1], st[n - 2], s, maxVs)) {
        dropped = st[n - 1].alt;
        st.pop_back();
    } else if (n == 2 && a.simState == SimState::buffer && lf_altitudeSticksOut(st[0], st[1], s, maxVs) &&
               lf_neededVsFpm(st[1], s) <= maxVs) {
        dropped = st[0].alt;
        st.pop_front();
    }
    if (dropped) lf_logAltitudeOutlier(a, *dropped);
}

// A report in the air after reports on the ground, higher above the aircraft standing or rolling there
// than it could have climbed since the last one (the feed's bad altitude, not a lift-off). A lift-off's
// first report in the air may already read a few hundred feet up (a pressure altitude, a transponder that
// says "in the air" late): the climb is judged beyond a margin of kFirstAirborneMarginFt.
bool lf_unreachableFromTheGround(const LiveAc& a, const StreamSample& s, double dt)
{
    if (!s.airborne || !a.groundMode || a.simState != SimState::active || a.stream.back().airborne) return false;
    const double maxVs = a.maxAltStep * kTicksPerMinute;
    if (maxVs <= 0.0) return false;
    const double minutes = std::max(dt * 100.0, kMinOutlierDtTicks) / kTicksPerMinute;
    return std::max(s.alt - a.alt - kFirstAirborneMarginFt, 0.0) / minutes > maxVs;
}

} // namespace

void lf_completeType(TrafficRecord& r)
{
    if (r.reg.empty()) return;
    if (const auto rec = gf_dbaseRecord(r.reg); rec && !rec->type.empty()) r.type = rec->type;
}

void lf_newLiveAc(TrafficRecord& r)
{
    if (!lf_categoryEnabled(gf_aircraftCategory(r.type))) {
        gf_noteNotCreated(r.hexid, r.cs.empty() ? r.reg : r.cs,
                          fmt::format("category {} switched off", categoryName(gf_aircraftCategory(r.type))));
        return;
    }
    if (!r.verticalMove && !lf_passesAltitudeRule(r.sample.alt)) {
        gf_noteNotCreated(r.hexid, r.cs.empty() ? r.reg : r.cs, "low over the park airport's field elevation",
                          NotCreatedKind::passing);
        return;
    }
    r.cs0 = r.cs;
    r.cs2.clear();
    r.csCopied = 0;
    AcInfo info(static_cast<const FlightInfo&>(r));
    info.hexid = r.hexid;
    info.groundTurnRateNow = info.groundTurnRate;
    info.maxAltStep = maxAltStepOf(info.category);
    info.pullOutSpeed = pullOutSpeedOf(info.category);
    LiveAc& a = g_liveTable.emplace_back(r.sample, std::move(info), r.dataTime);
    gf_checkGroundReport(a, a.stream.front(), r.dataTime);
}

void lf_intakeTraffic(TrafficRecord& r)
{
    LiveAc* found = gf_findLiveAc(r.hexid);
    if (found == nullptr) {
        // The same flight under another address.
        if (!r.cs.empty() && std::any_of(g_liveTable.begin(), g_liveTable.end(),
                                         [&](const LiveAc& a) { return a.cs == r.cs && a.type == r.type; })) {
            gf_noteNotCreated(r.hexid, r.cs, "the same call sign and type as another address", NotCreatedKind::passing);
            return;
        }
        lf_completeType(r);
        if (!gf_isKnownType(r.type)) {
            gf_noteNotCreated(r.hexid, r.cs.empty() ? r.reg : r.cs, fmt::format("type {} unknown", r.type));
            return;
        }
        lf_newLiveAc(r);
        return;
    }
    LiveAc& a = *found;
    // A report may change the stream's front (a new sample, a retimed one): its copy follows, on
    // every way out. The intake neither adds to the table nor erases from it, so a stays.
    struct FrontCopyAfter {
        LiveAc& ac;
        ~FrontCopyAfter() { refreshFrontCopy(ac); }
    } frontCopyAfter{a};
    if (a.simState == SimState::liveryrespawn || a.simState == SimState::removingfromsim) return;
    if (!a.stream.empty()) {
        const double dt = r.dataTime - a.lastDataTime;
        if (!(dt > kMinDataTimeStepS)) {
            gf_noteGroundReport(a, r.sample, r.dataTime);
            return;
        }
        if (lf_unreachableFromTheGround(a, r.sample, dt)) {
            // Its altitude is wrong, its position is not: a report on the ground.
            lf_logAltitudeOutlier(a, r.sample.alt);
            r.sample.alt = 0.0;
            r.sample.vs = 0.0;
            r.sample.airborne = 0;
        }
        if (!gf_checkGroundReport(a, r.sample, r.dataTime)) return;
        // (After the check: it may take back standing samples at the stream's end.)
        const StreamSample& last = a.stream.back();
        // A standing sample the engine made (a report at a repeated position, a hold) is no report of
        // standing still: the speed the last report gave counts.
        const double lastGs = last.noMove && a.lastReportGs > last.gs ? a.lastReportGs : last.gs;
        if (lf_speedJump(lastGs, r.sample.gs) && !lf_positionsBearOut(last, r.sample, dt)) return;
        if (a.extrapolations < 1 && lf_tooLittleMovement(last, r.sample, dt)) return;
    }
    if (a.simState == SimState::buffer && !r.verticalMove && !lf_passesAltitudeRule(r.sample.alt)) return;
    if (!lf_acceptOrRespawn(a, r)) return;
    a.lastDataTime = r.dataTime;
    a.lastReportGs = r.sample.gs;
    lf_dropAltitudeOutlier(a, r.sample);
    decodeExisting(a, r.sample);
}

bool lf_acceptOrRespawn(LiveAc& a, const TrafficRecord& r)
{
    if (a.approach || a.landingRoll || a.takeOffRoll) return true;
    if (a.simState == SimState::buffer) {
        lf_refreshBufferedFlight(a, r);
        return true;
    }
    if (!(a.simState == SimState::active && a.flightState != FlightState::pushing_back && a.extrapolations < 1))
        return true;
    const bool routeChanged = lf_routeChange(a, r);
    const bool livReset = lf_registrationChange(a, r);
    bool respawn = livReset || routeChanged;
    if (!r.cs.empty() && r.cs != a.cs && r.cs != a.reg) {
        if (lf_endsWithUnderscore(r.cs)) {
            if (baseCallsignLive(r.cs)) return false; // a ghost of that aircraft
        } else {
            removeGhostOf(r.cs);
        }
        a.cs = r.cs;
        a.cs0 = a.cs;
        a.cs2.clear();
        respawn = true;
    }
    if (!respawn) return true;
    if (!GUID_CHANGES.value.load()) return true; // the record changes, the object keeps its livery
    gf_logIndented("{} respawns", csRegRouteText(a));
    liveryRespawn(a);
    return false;
}

void lf_refreshBufferedFlight(LiveAc& a, const TrafficRecord& r)
{
    if (!r.dest.empty() && a.dest != r.dest) a.dest = r.dest;
    if (!r.orig.empty() && a.orig != r.orig) a.orig = r.orig;
    if (!r.cs.empty() && a.cs != r.cs) a.cs = r.cs;
    if (!r.reg.empty() && a.reg != r.reg) a.reg = r.reg;
}

bool lf_routeChange(LiveAc& a, const TrafficRecord& r)
{
    bool changed = false;
    if (!r.dest.empty() && a.dest.empty()) {
        a.dest = r.dest;
        changed = true;
    }
    if (!r.orig.empty() && a.orig.empty()) {
        a.orig = r.orig;
        changed = true;
    }
    const bool newDest = !a.dest.empty() && !r.dest.empty() && a.dest != r.dest;
    const bool newOrig = !a.orig.empty() && !r.orig.empty() && a.orig != r.orig;
    if (newDest && newOrig) {
        // Back at the park airport it came from: the report's route is the return flight.
        if (a.orig == parkAirport.iata && r.dest == a.orig) return changed;
        a.orig = r.orig;
        a.dest = r.dest;
        changed = true;
        if (a.groundMode && a.flightState != FlightState::parking && a.flightState != FlightState::parked) {
            a.setFlightState(FlightState::taxi);
            a.targetHeading = a.heading;
        }
    }
    return changed;
}

bool lf_registrationChange(LiveAc& a, const TrafficRecord& r)
{
    if (r.reg.empty()) return false;
    bool reset = false;
    if (a.reg.empty() || (a.reg == a.cs && a.reg != r.reg))
        reset = lf_newRegistrationLivery(a, r);
    else if (a.reg != r.reg)
        reset = lf_newRegistrationAirline(a, r);
    else
        return false;
    a.reg = r.reg;
    return reset;
}

bool lf_newRegistrationLivery(LiveAc& a, const TrafficRecord& r)
{
    if (const auto title = gf_liveryServices().regcodeTitle(r.reg); !title.empty()) {
        if (title == a.title) return false;
        if (const auto rec = gf_dbaseRecord(r.reg)) {
            a.airl = rec->airl;
            a.type = rec->type;
        }
        lf_resetLivery(a);
        return true;
    }
    if (r.reg == a.reg) return false;
    const auto rec = gf_dbaseRecord(r.reg);
    if (!rec || sameAirlType(*rec, a)) return false;
    if (!rec->opr.empty() && rec->opr == a.airl) return false;
    lf_takeIdentity(a, *rec);
    lf_resetLivery(a);
    return true;
}

bool lf_newRegistrationAirline(LiveAc& a, const TrafficRecord& r)
{
    const auto rec = gf_dbaseRecord(r.reg);
    if (!rec || sameAirlType(*rec, a)) return false;
    if (!rec->opr.empty() && rec->opr == a.airl) return false;
    const auto csAirline = airlineFromCallsign(r.cs);
    if (!csAirline) return false;
    if (*csAirline != rec->airl && (rec->opr.empty() || *csAirline != rec->opr)) return false;
    lf_takeIdentity(a, *rec);
    if (a.standId >= 1 && a.flightState == FlightState::parked) gf_standServices().addRealStandOption(a.standId, a, 0);
    lf_resetLivery(a);
    return true;
}

void lf_resetLivery(LiveAc& a)
{
    liveryByHexid.erase(a.hexid);
    a.title = {};
    a.setFlightState(FlightState::birth);
}

} // namespace qrv
