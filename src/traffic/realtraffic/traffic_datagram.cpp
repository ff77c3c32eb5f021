// Traffic datagrams: one position report per datagram, comma-separated ASCII fields, at least 29 of them.
// Example (hexid, lat, lon, altitude ft, vs fpm, -, track, gs kt, callsign, type, registration, from, to,
// timestamp, -, -, source, -, -, TAS, -, -, roll, -, true heading, -, -, category):
//   RTTFC,4921033,47.4612,8.5534,3175,-704,1,140.6,161,SWR18K,A320,HB-JLT,LHR,ZRH,1734552000.25,
//   0,0,adsb_icao,0,0,168,0,0,-1.4,0,141.9,0,0,A3
// The reader filters and completes the report into a TrafficRecord and queues it for the tick.
#include "traffic/realtraffic/traffic_reader.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/text_encoding.h"
#include "foundation/units.h"
#include "traffic/engine/not_created.h"
#include "traffic/engine/traffic_queue.h"

namespace qrv {

namespace {

// Field positions of a traffic datagram.
constexpr std::size_t kFieldHexid = 1;
constexpr std::size_t kFieldLat = 2;
constexpr std::size_t kFieldLon = 3;
constexpr std::size_t kFieldAltitude = 4;
constexpr std::size_t kFieldVs = 5;
constexpr std::size_t kFieldTrack = 7;
constexpr std::size_t kFieldGs = 8;
constexpr std::size_t kFieldCallsign = 9;
constexpr std::size_t kFieldType = 10;
constexpr std::size_t kFieldRegistration = 11;
constexpr std::size_t kFieldFrom = 12;
constexpr std::size_t kFieldTo = 13;
constexpr std::size_t kFieldTimestamp = 14;
constexpr std::size_t kFieldSource = 17;
constexpr std::size_t kFieldTas = 20;
constexpr std::size_t kFieldRoll = 23;
constexpr std::size_t kFieldTrueHeading = 25;
constexpr std::size_t kFieldCategory = 28;
constexpr std::size_t kMinFields = 29;

constexpr std::size_t kMaxRegistrationLength = 12;
// Call signs are at most 8 characters over ADS-B and type designators 4; the caps leave room for the
// other sources and keep a hostile sender from making every record kilobytes long.
constexpr std::size_t kMaxCallsignLength = 16;
constexpr std::size_t kMaxTypeLength = 16;
constexpr std::size_t kMaxRouteLength = 16;
// How much of a bad field or datagram an error line quotes (a real datagram fits whole).
constexpr std::size_t kFieldExcerptBytes = 40;
constexpr std::size_t kDatagramExcerptBytes = 256;
constexpr double kGroundReferenceNoElevationFt = -1000.0;
constexpr double kParkAirportGroundRangeNm = 5.0;
constexpr std::uint32_t kMinLiveHexid = 10001;

// The ground rule near the field. Pressure altitudes read up to several hundred feet above or below the
// field elevation with the day's pressure, so a report near it may be an aircraft on short final or
// just lifting off: it stays in the air when it climbs or descends at a rate no aircraft rolling on the
// ground shows (their rates jitter by a step or two of 64 ft/min) and its own altitudes of the last
// seconds bear that rate out (a stale rate on a level track does not).
constexpr double kVerticalMoveFpm = 250.0;
constexpr double kTrendWindowS = 10.0;   // the altitudes looked back at
constexpr double kTrendMinSpanS = 3.0;   // over a shorter time one step of altitude says nothing
constexpr double kAltitudeStepFt = 25.0; // the feed's altitude resolution
constexpr double kTrackForgetS = 60.0;   // a longer silence starts the aircraft's track afresh
constexpr std::uint32_t kTrackSweepReports = 4096;
// Far more aircraft than any range of the feed holds: a flood of made-up addresses is not remembered.
constexpr std::size_t kMaxTracks = 8192;

// The physical range of each number field; a value outside it is as wrong as one that is not a number.
struct Range {
    double lo;
    double hi;
};
constexpr Range kTimestampRange{0.0, 253402300799.0}; // 1970 to the end of year 9999
constexpr Range kAltitudeRangeFt{-2000.0, 130000.0};
constexpr Range kVsRangeFpm{-40000.0, 40000.0};
constexpr Range kTrackRangeDeg{-360.0, 360.0};
constexpr Range kGsRangeKt{0.0, 4000.0};
constexpr Range kTasRangeKt{-1.0, 4000.0}; // -1: none given; other negative values are errors
constexpr Range kRollRangeDeg{-180.0, 180.0};
constexpr double kTasNone = -1.0;

// The longest leading number of the field; no leading blank or plus sign. Numbers that are not finite
// ("inf", "nan", or too large) are errors too: no such value may reach the engine.
bool lf_readNumber(std::string_view field, double& out)
{
    if (field.empty() || field.front() == '+') return false;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool lf_readNumber(std::string_view field, Range range, double& out)
{
    double v = 0.0;
    if (!lf_readNumber(field, v) || v < range.lo || v > range.hi)
        return false;
    out = v;
    return true;
}

// A bad field as an error text quotes: its start, escaped.
std::string lf_quoted(std::string_view field)
{
    return gf_logExcerpt(field, kFieldExcerptBytes);
}

double lf_numberField(std::string_view field, std::string_view name)
{
    double v = 0.0;
    if (!lf_readNumber(field, v)) throw std::runtime_error(fmt::format("{}:{}", name, lf_quoted(field)));
    return v;
}

double lf_numberField(std::string_view field, std::string_view name, Range range)
{
    double v = 0.0;
    if (!lf_readNumber(field, range, v))
        throw std::runtime_error(fmt::format("{}:{}", name, lf_quoted(field)));
    return v;
}

// A sender that repeats a bad datagram many times a second costs a few lines a minute.
LogLimiter g_badDatagramLines{"exception in processLineSub"};

// A text field; bytes that are not UTF-8 are read as code page 1252, so that every text the record
// carries on (callsign, type, registration, route) is valid UTF-8 wherever it is written.
std::string lf_textField(std::string_view field)
{
    if (field == "null") return {};
    if (!gf_isValidUtf8(field)) return gf_toValidUtf8(field);
    return std::string(field);
}

// The first row whose altitude the report does not exceed.
double lf_tasFromAltitude(double altFt)
{
    if (altFt <= 2000.0) return 180.0;
    if (altFt <= 5000.0) return 220.0;
    if (altFt <= 10000.0) return 250.0;
    if (altFt <= 20000.0) return 350.0;
    return 430.0;
}

// The report climbs or descends: its vertical speed is beyond a rolling aircraft's jitter and its
// altitude moved that way by at least a step since its oldest report of the last seconds.
bool lf_movesVertically(const TrafficReader::AltitudeTrack& track, double altFt, double vsFpm, double t)
{
    if (std::fabs(vsFpm) < kVerticalMoveFpm) return false;
    for (std::size_t i = 0; i < track.count; ++i) {
        const auto& [time, alt] = track.at(i);
        if (time < t - kTrendWindowS) continue;
        if (time > t - kTrendMinSpanS) return false;
        return (altFt - alt) * (vsFpm > 0.0 ? 1.0 : -1.0) >= kAltitudeStepFt;
    }
    return false;
}

// An aircraft turned away here never reaches the engine: its reason goes to the log once.
void lf_noteDropped(const std::vector<std::string_view>& fields, std::string_view reason,
                    NotCreatedKind kind = NotCreatedKind::passing)
{
    std::string_view hexField = fields[kFieldHexid];
    std::uint32_t hexid = 0;
    auto [end, err] = std::from_chars(hexField.data(), hexField.data() + hexField.size(), hexid);
    if (err != std::errc() || hexid < kMinLiveHexid) return;
    std::string_view name = fields[kFieldCallsign];
    if (name.empty() || name == "null") name = fields[kFieldRegistration];
    gf_noteNotCreated(hexid, name.size() > kMaxCallsignLength ? lf_quoted(name) : lf_textField(name), reason,
                      kind);
}

} // namespace

TrafficReader::AltitudeTrack& TrafficReader::altitudeTrack(std::uint32_t hexid, double t)
{
    if (forgetAltitudes.exchange(false)) altitudeTracks_.clear();
    if (++reportsSinceSweep_ >= kTrackSweepReports || altitudeTracks_.size() >= kMaxTracks) {
        reportsSinceSweep_ = 0;
        std::erase_if(altitudeTracks_, [t](const auto& entry) { return entry.second.lastTime < t - kTrackForgetS; });
        // Still full of recent addresses: the rule starts afresh (the next few seconds of each aircraft
        // have no altitudes to bear a rate out, as after a silence).
        if (altitudeTracks_.size() >= kMaxTracks) altitudeTracks_.clear();
    }
    AltitudeTrack& track = altitudeTracks_[hexid];
    if (std::fabs(t - track.lastTime) > kTrackForgetS) track = AltitudeTrack{};
    return track;
}

void TrafficReader::processLine()
{
    if (datagram.find(" VEH") != std::string_view::npos) return;
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = datagram.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(datagram.substr(start));
            break;
        }
        fields.push_back(datagram.substr(start, comma - start));
        start = comma + 1;
    }
    processLineSub();
}

void TrafficReader::processLineSub()
{
    try {
        if (fields.size() < kMinFields) throw std::runtime_error(fmt::format("too few fields: {}", fields.size()));
        TrafficRecord r;
        StreamSample& s = r.sample;

        r.dataTime = lf_numberField(fields[kFieldTimestamp], "timestamp", kTimestampRange);
        g_rtLatestDataTime.store(r.dataTime);

        s.lat = lf_numberField(fields[kFieldLat], "lat");
        s.lon = lf_numberField(fields[kFieldLon], "lon");
        if (s.lat < -90.0 || s.lat > 90.0 || s.lon < -180.0 || s.lon > 180.0 ||
            (std::fabs(s.lat) <= 0.0001 && std::fabs(s.lon) <= 0.0001))
            throw std::runtime_error(fmt::format("invalid lalo: {}", fmt::format("{:.6f},{:.6f}", s.lat, s.lon)));
        const LatLon position{s.lat, s.lon};
        if (gf_distanceNm(referencePosition(), position) > g_trafficRangeNm.load()) {
            lf_noteDropped(fields, "outside range");
            return;
        }

        std::string_view regField = fields[kFieldRegistration];
        if (regField.size() > kMaxRegistrationLength) return;
        r.reg = lf_textField(regField);

        std::string_view csField = fields[kFieldCallsign];
        if (csField.size() > kMaxCallsignLength) return;
        if (collectCallsigns.load() && !csField.empty() && csField != "null" &&
            csField.find('@') == std::string_view::npos) {
            std::lock_guard lock(g_trafficMutex);
            callsigns.emplace(lf_textField(csField));
        }

        std::string_view typeField = fields[kFieldType];
        if (typeField == "null" || typeField == "0" || typeField == "ZZZZ" || typeField.empty() ||
            typeField.size() > kMaxTypeLength)
            return;
        r.type = lf_textField(typeField);

        std::string_view category = fields[kFieldCategory];
        if (!category.empty() && category != "null") {
            if (category == "B1" || category == "B2" || category == "B4" || category == "C1" || category == "C2")
                return;
            if (gf_isExcludedType(r.type)) return;
        }

        if (fields[kFieldSource] == "adsb_icao") {
            double t = lf_numberField(fields[kFieldTrueHeading], "trueheading");
            if (t == 0.0) {
                s.trueHeading = 2.0 * kPi;
            } else if (t > 0.0 && t <= 360.0) {
                s.trueHeading = t * kDeg2Rad;
            } else if (t > 360.0) {
                throw std::runtime_error(fmt::format("trueheading: {:.2f}", t));
            }
            if (s.trueHeading) s.trueHeadingUsed = 1;
        }

        std::string_view hexField = fields[kFieldHexid];
        std::uint32_t hexid = 0;
        auto [hexEnd, hexErr] = std::from_chars(hexField.data(), hexField.data() + hexField.size(), hexid);
        if (hexErr != std::errc() || hexField.empty() || hexField.front() < '0' || hexField.front() > '9')
            throw std::runtime_error(fmt::format("hexid incorrect{}", lf_quoted(hexField)));
        if (hexid < kMinLiveHexid) return;
        r.hexid = hexid;

        s.gs = lf_numberField(fields[kFieldGs], "gs", kGsRangeKt);

        std::string_view altField = fields[kFieldAltitude];
        double alt = 0.0;
        if (!lf_readNumber(altField, kAltitudeRangeFt, alt))
            throw std::runtime_error(
                fmt::format("altitude {} incorrect, from: {}", lf_quoted(altField), gf_logExcerpt(datagram, kDatagramExcerptBytes)));
        const std::optional<double> parkElevation = this->parkElevation();
        const double e = parkElevation ? *parkElevation : kGroundReferenceNoElevationFt;
        // The vertical speed is read for good at its own step below (with its error); here only its value.
        double vsFpm = 0.0;
        if (!lf_readNumber(fields[kFieldVs], kVsRangeFpm, vsFpm)) vsFpm = 0.0;
        AltitudeTrack& track = altitudeTrack(hexid, r.dataTime);
        const double reportedAlt = alt;
        bool moves = false;
        bool nearField = false;
        if (alt <= 0.0) {
            alt = 0.0;
        } else if (alt < 14000.0) {
            double d = alt - e;
            moves = lf_movesVertically(track, alt, vsFpm, r.dataTime);
            nearField = d <= 0.0 || (std::fabs(d) <= 42.0 && s.gs <= 120.0) || (std::fabs(d) <= 84.0 && s.gs <= 80.0) ||
                        (std::fabs(d) <= 108.0 && s.gs <= 43.0);
            // Once down from the air a descent keeps nothing flying (a stale rate after the touchdown);
            // a climb still does (a take-off, a go-around).
            if (nearField && !(moves && !(track.cameDown && vsFpm < 0.0))) alt = 0.0;
        }
        if (s.gs <= 35.0 && alt > 0.0) alt = 0.0;
        if (alt > 0.0 && (!nearField || vsFpm > 0.0)) track.cameDown = false;
        else if (alt <= 0.0 && track.lastAirborne) track.cameDown = true;
        track.lastAirborne = alt > 0.0;
        track.lastTime = r.dataTime;
        if (reportedAlt > 0.0) track.add(r.dataTime, reportedAlt);
        while (track.count > 0 && track.at(0).first < r.dataTime - kTrendWindowS) track.dropOldest();
        r.verticalMove = alt > 0.0 && moves;
        const ParkAirportView park = parkAirport();
        if (AIRBORNE_ONLY.value.load()) {
            double reference = park.set ? park.elevationFt : 0.0;
            if (!(std::fabs(alt - reference) > 300.0)) return;
        }
        s.alt = alt;
        s.airborne = alt > 0.0 ? 1 : 0;

        r.cs = lf_textField(csField);
        if (r.cs.find('@') != std::string::npos) r.cs.clear();
        if (r.cs == "ERARMTR1" || r.cs == "AIRPORT1" || r.cs == "00000000") return;
        if (r.reg.empty() && r.cs.empty()) {
            lf_noteDropped(fields, "no call sign and no registration", NotCreatedKind::lasting);
            return;
        }

        // On the ground only at the park airport, when there is one; without one, an aircraft that lands
        // or departs within range is played on the ground too (most airports have no file of their own).
        if (!s.airborne && park.set) {
            if (gf_distanceNm(park.position, position) > kParkAirportGroundRangeNm) {
                lf_noteDropped(fields, "on the ground away from the park airport");
                return;
            }
        }

        std::string_view trackField = fields[kFieldTrack];
        if (!trackField.empty()) {
            double track = 0.0;
            if (!lf_readNumber(trackField, kTrackRangeDeg, track))
                throw std::runtime_error(fmt::format("track incorrect {}", lf_quoted(trackField)));
            s.track = track;
        }
        if (s.track == 0.0 && s.trueHeading) s.track = *s.trueHeading * kRad2Deg;

        s.vs = lf_numberField(fields[kFieldVs], "vs", kVsRangeFpm);
        // A route field beyond any airport code says nothing: it is left empty, the record goes on.
        if (fields[kFieldFrom].size() <= kMaxRouteLength) r.orig = lf_textField(fields[kFieldFrom]);
        if (fields[kFieldTo].size() <= kMaxRouteLength) r.dest = lf_textField(fields[kFieldTo]);

        if (s.airborne) {
            double roll = lf_numberField(fields[kFieldRoll], "roll", kRollRangeDeg);
            if (roll != -1.0 && roll != 0.0) s.bank = -roll * kDeg2Rad;
        }

        std::string_view tasField = fields[kFieldTas];
        double tas = 0.0;
        if (!lf_readNumber(tasField, kTasRangeKt, tas) || (tas < 0.0 && tas != kTasNone))
            throw std::runtime_error(fmt::format("TAS incorrect{}", lf_quoted(tasField)));
        s.tas = tas == kTasNone ? lf_tasFromAltitude(s.alt) : tas;

        s.noMove = 0;
        // Wrapping addition: the counter itself wraps after about 248 days.
        s.playTick = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_tickCounter.load()) +
                                               static_cast<std::uint32_t>(kPlayDelayTicks));
        s.dueTick = s.playTick;
        s.hasDue = 1;

        std::lock_guard lock(g_trafficMutex);
        if (g_trafficGate) gf_queueTrafficReport(std::move(r));
    } catch (const std::exception& e) {
        g_badDatagramLines.log("exception in processLineSub: {}", e.what());
    }
}

} // namespace qrv
