// Traffic datagrams: the parser and its filters as one table over real-looking lines.
#include "traffic/realtraffic/traffic_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "traffic/engine/not_created.h"
#include "traffic/engine/traffic_queue.h"
#include "support/log_capture.h"

using namespace qrv;

namespace {

constexpr double kDeg = 0.017453292519943295;

// An airborne A320 on approach to Zurich, as the traffic application sends it.
const std::vector<std::string> kBaseFields = {
    "RTTFC", "4921033", "47.4612", "8.5534", "3175", "-704", "1", "140.6", "161", "SWR18K",
    "A320", "HB-JLT", "LHR", "ZRH", "1734552000.25", "0", "0", "adsb_icao", "0", "0",
    "168", "0", "0", "-1.4", "0", "141.9", "0", "0", "A3"};

// Field positions used by the table.
enum Field { HEX = 1, LAT = 2, LON = 3, ALT = 4, VS = 5, TRACK = 7, GS = 8, CS = 9, TYPE = 10, REG = 11,
             FROM = 12, TO = 13, TIME = 14, SOURCE = 17, TAS = 20, ROLL = 23, TH = 25, CAT = 28 };

std::string lf_line(const std::map<int, std::string>& changes)
{
    std::vector<std::string> f = kBaseFields;
    for (const auto& [i, v] : changes) f[static_cast<std::size_t>(i)] = v;
    std::string line;
    for (std::size_t i = 0; i < f.size(); ++i) line += (i ? "," : "") + f[i];
    return line;
}

const LatLon kZurich{47.4647, 8.5492};

enum class Outcome { Queued, Dropped, Error };

struct Case {
    std::string name;
    std::map<int, std::string> changes;
    Outcome outcome = Outcome::Queued;
    std::string error = {}; // the logged text after "exception in processLineSub: "
    std::optional<double> alt = {};
    std::optional<double> tas = {};
    std::optional<double> trackDeg = {};
    std::optional<std::optional<double>> bankDeg = {};
    std::optional<std::optional<double>> trueHeadingDeg = {};
    std::optional<std::string> cs = {};
    std::optional<std::string> reg = {};
    std::optional<double> parkElevationFt = {}; // published before the line
    bool noParkAirport = false;
    LatLon parkPosition = kZurich;
    double parkAirportElevationFt = 1416.0;
    bool airborneOnly = false;
};

class TrafficDatagram : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_trafficReader.setReferencePosition(kZurich);
        g_trafficReader.setParkElevation(std::nullopt);
        g_trafficReader.setParkAirport({true, kZurich, 1416.0});
        g_trafficRangeNm.store(40.0);
        g_rtLatestDataTime.store(0.0);
        AIRBORNE_ONLY.value.store(false);
        std::lock_guard lock(g_trafficMutex);
        g_trafficGate = true;
        g_trafficQueue.clear();
        g_trafficReader.callsigns.clear();
        g_trafficReader.forgetAltitudes.store(true);
        gf_clearNotCreated();
    }
    void TearDown() override
    {
        AIRBORNE_ONLY.value.store(false);
        g_trafficReader.collectCallsigns.store(false);
        std::lock_guard lock(g_trafficMutex);
        g_trafficGate = false;
        g_trafficQueue.clear();
    }

    // Runs one datagram through the reader; the queued record, if any.
    std::optional<TrafficRecord> feed(const std::string& line)
    {
        text_ = line;
        g_trafficReader.datagram = text_;
        g_trafficReader.processLine();
        std::lock_guard lock(g_trafficMutex);
        if (g_trafficQueue.empty()) return std::nullopt;
        TrafficRecord r = g_trafficQueue.front();
        g_trafficQueue.pop_front();
        EXPECT_TRUE(g_trafficQueue.empty());
        return r;
    }

    test::LogCapture log_;
    std::string text_;
};

} // namespace

TEST_F(TrafficDatagram, ARealisticReportBecomesARecord)
{
    g_tickCounter.store(1234);
    auto r = feed(lf_line({}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hexid, 4921033u);
    EXPECT_EQ(r->cs, "SWR18K");
    EXPECT_EQ(r->type, "A320");
    EXPECT_EQ(r->reg, "HB-JLT");
    EXPECT_EQ(r->orig, "LHR");
    EXPECT_EQ(r->dest, "ZRH");
    EXPECT_TRUE(r->airl.empty() && r->cs0.empty() && r->cs2.empty());
    EXPECT_EQ(r->dataTime, 1734552000.25);
    const StreamSample& s = r->sample;
    EXPECT_EQ(s.lat, 47.4612);
    EXPECT_EQ(s.lon, 8.5534);
    EXPECT_EQ(s.alt, 3175.0);
    EXPECT_EQ(s.vs, -704.0);
    EXPECT_EQ(s.gs, 161.0);
    EXPECT_EQ(s.track, 140.6);
    EXPECT_EQ(s.tas, 168.0);
    EXPECT_EQ(s.airborne, 1);
    EXPECT_EQ(s.noMove, 0);
    EXPECT_EQ(s.trueHeadingUsed, 1);
    ASSERT_TRUE(s.trueHeading && s.bank);
    EXPECT_DOUBLE_EQ(*s.trueHeading, 141.9 * kDeg);
    EXPECT_DOUBLE_EQ(*s.bank, 1.4 * kDeg); // roll -1.4 degrees: the simulator's bank has the other sign
    EXPECT_EQ(s.playTick, 1234 + 3000);
    EXPECT_EQ(g_rtLatestDataTime.load(), 1734552000.25);
    EXPECT_TRUE(log_.newLines().empty());
}

TEST_F(TrafficDatagram, FiltersErrorsAndRules)
{
    const std::string ground = "0"; // altitude of a report on the ground
    const std::vector<Case> cases = {
        // Identity filters.
        {.name = "hexid 10000 is a static number", .changes = {{HEX, "10000"}}, .outcome = Outcome::Dropped},
        {.name = "hexid 10001 is live", .changes = {{HEX, "10001"}}},
        {.name = "registration of 13", .changes = {{REG, "HB-JLTABCDEFG"}}, .outcome = Outcome::Dropped},
        {.name = "registration of 12", .changes = {{REG, "HB-JLTABCDEF"}}, .reg = "HB-JLTABCDEF"},
        {.name = "registration null", .changes = {{REG, "null"}}, .reg = ""},
        {.name = "type ZZZZ", .changes = {{TYPE, "ZZZZ"}}, .outcome = Outcome::Dropped},
        {.name = "type 0", .changes = {{TYPE, "0"}}, .outcome = Outcome::Dropped},
        {.name = "type null", .changes = {{TYPE, "null"}}, .outcome = Outcome::Dropped},
        {.name = "type empty", .changes = {{TYPE, ""}}, .outcome = Outcome::Dropped},
        {.name = "category C1", .changes = {{CAT, "C1"}}, .outcome = Outcome::Dropped},
        {.name = "category B2", .changes = {{CAT, "B2"}}, .outcome = Outcome::Dropped},
        {.name = "category A3, glider", .changes = {{TYPE, "GLID"}}, .outcome = Outcome::Dropped},
        {.name = "no category, glider", .changes = {{TYPE, "GLID"}, {CAT, ""}}},
        {.name = "category null, glider", .changes = {{TYPE, "GLID"}, {CAT, "null"}}},
        {.name = "callsign with @", .changes = {{CS, "SWR@18K"}}, .cs = ""},
        {.name = "callsign with @, no registration", .changes = {{CS, "@@@@"}, {REG, ""}}, .outcome = Outcome::Dropped},
        {.name = "texts of code page 1252 become UTF-8", .changes = {{CS, "SWR\xE9"}, {REG, "HB-\xC4X"}},
         .cs = "SWR\xC3\xA9", .reg = "HB-\xC3\x84X"},
        {.name = "callsign null, registration kept", .changes = {{CS, "null"}}, .cs = "", .reg = "HB-JLT"},
        {.name = "callsign ERARMTR1", .changes = {{CS, "ERARMTR1"}}, .outcome = Outcome::Dropped},
        {.name = "callsign AIRPORT1", .changes = {{CS, "AIRPORT1"}}, .outcome = Outcome::Dropped},
        {.name = "callsign 00000000", .changes = {{CS, "00000000"}}, .outcome = Outcome::Dropped},
        {.name = "far outside the range", .changes = {{LAT, "48.9"}}, .outcome = Outcome::Dropped},
        {.name = "route null", .changes = {{FROM, "null"}, {TO, "null"}}},

        // The ground rule, without a known park airport elevation (reference -1000 ft).
        {.name = "500 ft at 50 kt flies", .changes = {{ALT, "500"}, {GS, "50"}}, .alt = 500.0},
        {.name = "500 ft at 30 kt is on the ground", .changes = {{ALT, "500"}, {GS, "30"}}, .alt = 0.0},
        {.name = "500 ft at 35 kt is on the ground", .changes = {{ALT, "500"}, {GS, "35"}}, .alt = 0.0},
        {.name = "500 ft at 36 kt flies", .changes = {{ALT, "500"}, {GS, "36"}}, .alt = 500.0},
        {.name = "15000 ft at 30 kt is on the ground", .changes = {{ALT, "15000"}, {GS, "30"}}, .alt = 0.0},
        {.name = "negative altitude", .changes = {{ALT, "-50"}, {GS, "10"}}, .alt = 0.0},
        // ... and with a park airport elevation of 100 ft.
        {.name = "140 ft at 100 kt", .changes = {{ALT, "140"}, {GS, "100"}}, .alt = 0.0, .parkElevationFt = 100.0},
        {.name = "180 ft at 100 kt", .changes = {{ALT, "180"}, {GS, "100"}}, .alt = 180.0, .parkElevationFt = 100.0},
        {.name = "200 ft at 40 kt", .changes = {{ALT, "200"}, {GS, "40"}}, .alt = 0.0, .parkElevationFt = 100.0},
        {.name = "90 ft at 150 kt is below the field",
         .changes = {{ALT, "90"}, {GS, "150"}},
         .alt = 0.0,
         .parkElevationFt = 100.0},
        // A report on the ground needs the park airport within 5 nm, when there is one.
        {.name = "on the ground, no park airport",
         .changes = {{ALT, ground}, {GS, "12"}},
         .alt = 0.0,
         .noParkAirport = true},
        {.name = "on the ground, park airport 6 nm away",
         .changes = {{ALT, ground}, {GS, "12"}},
         .outcome = Outcome::Dropped,
         .parkPosition = {47.5647, 8.5492}},
        {.name = "on the ground at the park airport",
         .changes = {{ALT, ground}, {GS, "12"}},
         .alt = 0.0,
         .bankDeg = std::optional<double>{}},
        // Airborne only, park airport at 500 ft.
        {.name = "airborne only: ground passes",
         .changes = {{ALT, ground}, {GS, "12"}},
         .alt = 0.0,
         .parkAirportElevationFt = 500.0,
         .airborneOnly = true},
        {.name = "airborne only: 700 ft is too low",
         .changes = {{ALT, "700"}, {GS, "200"}},
         .outcome = Outcome::Dropped,
         .parkAirportElevationFt = 500.0,
         .airborneOnly = true},
        {.name = "airborne only: 900 ft",
         .changes = {{ALT, "900"}, {GS, "200"}},
         .alt = 900.0,
         .parkAirportElevationFt = 500.0,
         .airborneOnly = true},

        // True heading, track and bank.
        {.name = "no adsb_icao source: no true heading",
         .changes = {{SOURCE, "mlat"}, {TRACK, "0"}},
         .trackDeg = 0.0,
         .trueHeadingDeg = std::optional<double>{}},
        {.name = "true heading 0 is 360, track 0 takes it",
         .changes = {{TH, "0"}, {TRACK, "0"}},
         .trackDeg = 360.0,
         .trueHeadingDeg = 360.0},
        {.name = "empty track is 0, takes the true heading", .changes = {{TRACK, ""}}, .trackDeg = 141.9},
        {.name = "true heading below 0: none", .changes = {{TH, "-1"}}, .trueHeadingDeg = std::optional<double>{}},
        {.name = "true heading 361",
         .changes = {{TH, "361"}},
         .outcome = Outcome::Error,
         .error = "trueheading: 361.00"},
        {.name = "roll 5", .changes = {{ROLL, "5"}}, .bankDeg = -5.0},
        {.name = "roll -1: no bank", .changes = {{ROLL, "-1"}}, .bankDeg = std::optional<double>{}},
        {.name = "roll 0: no bank", .changes = {{ROLL, "0"}}, .bankDeg = std::optional<double>{}},
        {.name = "roll unread on the ground",
         .changes = {{ALT, ground}, {GS, "12"}, {ROLL, "x"}},
         .bankDeg = std::optional<double>{}},

        // TAS fallback by altitude.
        {.name = "TAS -1 at 3000 ft", .changes = {{TAS, "-1"}, {ALT, "3000"}}, .tas = 220.0},
        {.name = "TAS -1 at 2000 ft", .changes = {{TAS, "-1"}, {ALT, "2000"}}, .tas = 180.0},
        {.name = "TAS -1 on the ground", .changes = {{TAS, "-1"}, {ALT, ground}, {GS, "12"}}, .tas = 180.0},
        {.name = "TAS -1 at 10000 ft", .changes = {{TAS, "-1"}, {ALT, "10000"}}, .tas = 250.0},
        {.name = "TAS -1 at 12000 ft", .changes = {{TAS, "-1"}, {ALT, "12000"}}, .tas = 350.0},
        {.name = "TAS -1 at 36000 ft", .changes = {{TAS, "-1"}, {ALT, "36000"}}, .tas = 430.0},

        // Numbers: the longest leading number, nothing before it.
        {.name = "trailing text after a number", .changes = {{GS, "161kt"}, {ALT, "3175.0ft"}}, .alt = 3175.0},
        {.name = "exponent", .changes = {{ALT, "3.175e3"}}, .alt = 3175.0},
        {.name = "plus sign", .changes = {{GS, "+161"}}, .outcome = Outcome::Error, .error = "gs:+161"},
        {.name = "leading blank", .changes = {{VS, " -704"}}, .outcome = Outcome::Error, .error = "vs: -704"},

        // Error texts.
        {.name = "timestamp", .changes = {{TIME, "abc"}}, .outcome = Outcome::Error, .error = "timestamp:abc"},
        {.name = "lat", .changes = {{LAT, "N47"}}, .outcome = Outcome::Error, .error = "lat:N47"},
        {.name = "lon", .changes = {{LON, ""}}, .outcome = Outcome::Error, .error = "lon:"},
        {.name = "latitude 91",
         .changes = {{LAT, "91"}},
         .outcome = Outcome::Error,
         .error = "invalid lalo: 91.000000,8.553400"},
        {.name = "position at 0,0",
         .changes = {{LAT, "0.00005"}, {LON, "0.00003"}},
         .outcome = Outcome::Error,
         .error = "invalid lalo: 0.000050,0.000030"},
        {.name = "hexid with a letter",
         .changes = {{HEX, "x4B1"}},
         .outcome = Outcome::Error,
         .error = "hexid incorrectx4B1"},
        {.name = "hexid above 32 bits",
         .changes = {{HEX, "4294967296"}},
         .outcome = Outcome::Error,
         .error = "hexid incorrect4294967296"},
        {.name = "negative hexid", .changes = {{HEX, "-5"}}, .outcome = Outcome::Error, .error = "hexid incorrect-5"},
        {.name = "gs", .changes = {{GS, "fast"}}, .outcome = Outcome::Error, .error = "gs:fast"},
        {.name = "track", .changes = {{TRACK, "east"}}, .outcome = Outcome::Error, .error = "track incorrect east"},
        {.name = "vs", .changes = {{VS, "-"}}, .outcome = Outcome::Error, .error = "vs:-"},
        {.name = "roll", .changes = {{ROLL, "left"}}, .outcome = Outcome::Error, .error = "roll:left"},
        {.name = "TAS", .changes = {{TAS, "?"}}, .outcome = Outcome::Error, .error = "TAS incorrect?"},
        {.name = "trueheading", .changes = {{TH, "n/a"}}, .outcome = Outcome::Error, .error = "trueheading:n/a"},
        // Numbers that are not finite never reach the engine.
        {.name = "lat nan", .changes = {{LAT, "nan"}}, .outcome = Outcome::Error, .error = "lat:nan"},
        {.name = "gs inf", .changes = {{GS, "inf"}}, .outcome = Outcome::Error, .error = "gs:inf"},
        {.name = "vs -infinity", .changes = {{VS, "-infinity"}}, .outcome = Outcome::Error, .error = "vs:-infinity"},
        {.name = "timestamp too large",
         .changes = {{TIME, "1e999"}},
         .outcome = Outcome::Error,
         .error = "timestamp:1e999"},
        {.name = "track nan", .changes = {{TRACK, "nan"}}, .outcome = Outcome::Error, .error = "track incorrect nan"},
        {.name = "TAS inf", .changes = {{TAS, "inf"}}, .outcome = Outcome::Error, .error = "TAS incorrectinf"},
        {.name = "roll nan", .changes = {{ROLL, "nan"}}, .outcome = Outcome::Error, .error = "roll:nan"},
        {.name = "trueheading inf", .changes = {{TH, "inf"}}, .outcome = Outcome::Error, .error = "trueheading:inf"},
        // Finite numbers outside what an aircraft can report are errors of the field as well.
        {.name = "timestamp negative", .changes = {{TIME, "-1"}}, .outcome = Outcome::Error, .error = "timestamp:-1"},
        {.name = "timestamp beyond year 9999",
         .changes = {{TIME, "3e11"}},
         .outcome = Outcome::Error,
         .error = "timestamp:3e11"},
        {.name = "gs negative", .changes = {{GS, "-3"}}, .outcome = Outcome::Error, .error = "gs:-3"},
        {.name = "gs 1e300", .changes = {{GS, "1e300"}}, .outcome = Outcome::Error, .error = "gs:1e300"},
        {.name = "vs 1e6", .changes = {{VS, "1e6"}}, .outcome = Outcome::Error, .error = "vs:1e6"},
        {.name = "track 1e300",
         .changes = {{TRACK, "1e300"}},
         .outcome = Outcome::Error,
         .error = "track incorrect 1e300"},
        {.name = "roll 200", .changes = {{ROLL, "200"}}, .outcome = Outcome::Error, .error = "roll:200"},
        {.name = "TAS 1e300", .changes = {{TAS, "1e300"}}, .outcome = Outcome::Error, .error = "TAS incorrect1e300"},
        {.name = "TAS -2 is not 'none'",
         .changes = {{TAS, "-2"}},
         .outcome = Outcome::Error,
         .error = "TAS incorrect-2"},
        // ... and the edges of the ranges are reports.
        {.name = "altitude 130000", .changes = {{ALT, "130000"}}, .alt = 130000.0},
        {.name = "altitude -2000", .changes = {{ALT, "-2000"}, {GS, "10"}}, .alt = 0.0},
        {.name = "vs -40000, roll 180, track -360",
         .changes = {{VS, "-40000"}, {ROLL, "180"}, {TRACK, "-360"}},
         .trackDeg = -360.0,
         .bankDeg = -180.0},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetLogLimiters(); // every case may write its line, however many came before
        g_trafficReader.setParkElevation(c.parkElevationFt);
        g_trafficReader.setParkAirport({!c.noParkAirport, c.parkPosition, c.parkAirportElevationFt});
        AIRBORNE_ONLY.value.store(c.airborneOnly);
        const std::string line = lf_line(c.changes);
        auto r = feed(line);
        auto lines = log_.newLines();
        switch (c.outcome) {
        case Outcome::Queued: ASSERT_TRUE(r); break;
        case Outcome::Dropped: EXPECT_FALSE(r); break;
        case Outcome::Error:
            EXPECT_FALSE(r);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "exception in processLineSub: " + c.error);
            continue;
        }
        // A drop leaves no trace, but for the aircraft's first report turned away for a reason it is
        // never created for: one "not created" line.
        for (const std::string& l : lines) EXPECT_EQ(l.rfind("not created (", 0), 0u) << l;
        if (!r) continue;
        const StreamSample& s = r->sample;
        EXPECT_TRUE(std::isfinite(s.lat) && std::isfinite(s.lon) && std::isfinite(s.alt));
        if (c.alt) {
            EXPECT_EQ(s.alt, *c.alt);
            EXPECT_EQ(s.airborne, *c.alt > 0.0 ? 1 : 0);
        }
        if (c.tas) EXPECT_EQ(s.tas, *c.tas);
        if (c.trackDeg) EXPECT_NEAR(s.track, *c.trackDeg, 1e-9);
        if (c.cs) EXPECT_EQ(r->cs, *c.cs);
        if (c.reg) EXPECT_EQ(r->reg, *c.reg);
        if (c.bankDeg) {
            ASSERT_EQ(s.bank.has_value(), c.bankDeg->has_value());
            if (s.bank) EXPECT_DOUBLE_EQ(*s.bank, **c.bankDeg * kDeg);
        }
        if (c.trueHeadingDeg) {
            ASSERT_EQ(s.trueHeading.has_value(), c.trueHeadingDeg->has_value());
            EXPECT_EQ(s.trueHeadingUsed, s.trueHeading ? 1 : 0);
            if (s.trueHeading) EXPECT_DOUBLE_EQ(*s.trueHeading, **c.trueHeadingDeg * kDeg);
        }
    }
}

// Near the park airport's field (1416 ft) pressure altitudes say little: on a day of high pressure an
// aircraft on short final reads below the field. A report there stays in the air while it climbs or
// descends and the aircraft's own altitudes of the last seconds bear that out; a stale rate on a level
// track does not, and once down from the air a descent keeps nothing flying, a climb does.
TEST_F(TrafficDatagram, NearTheFieldAClimbOrDescentTheAltitudesBearOutStaysInTheAir)
{
    g_trafficReader.setParkElevation(1416.0);
    struct Report {
        const char* hexid;
        double t; // seconds
        const char* alt;
        const char* vs;
        const char* gs;
        bool airborne;
    };
    const Report reports[] = {
        // An approach (the first seconds have no altitudes to bear the rate out yet) ...
        {"4921033", 0, "1450", "-768", "116", false},
        {"4921033", 1, "1450", "-640", "116", false},
        {"4921033", 3, "1425", "-448", "116", true},
        {"4921033", 5, "1375", "-512", "115", true},
        {"4921033", 7, "1350", "-300", "114", true},
        // ... its flare (a rate a rolling aircraft jitters by), its landing run with a stale rate ...
        {"4921033", 8, "1325", "-192", "110", false},
        {"4921033", 9, "1300", "-448", "105", false},
        // ... and a take-off: the climb lifts it again.
        {"4921033", 16, "1425", "900", "140", true},
        // A stale rate on a level track at a rolling speed.
        {"4921034", 0, "1400", "-700", "60", false},
        {"4921034", 4, "1400", "-700", "60", false},
        {"4921034", 8, "1400", "-700", "60", false},
        // A descent at taxiing speed stays on the ground whatever the altitudes do.
        {"4921035", 0, "1450", "-700", "30", false},
        {"4921035", 4, "1400", "-700", "30", false},
    };
    for (const Report& rep : reports) {
        SCOPED_TRACE(fmt::format("{} at {} s", rep.hexid, rep.t));
        const auto r = feed(lf_line({{HEX, rep.hexid}, {TIME, fmt::format("{:.2f}", 1734552000.0 + rep.t)},
                                     {ALT, rep.alt}, {VS, rep.vs}, {GS, rep.gs}}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sample.airborne, rep.airborne ? 1 : 0);
        EXPECT_EQ(r->sample.alt, rep.airborne ? std::stod(rep.alt) : 0.0);
        EXPECT_EQ(r->verticalMove, rep.airborne);
    }
}

TEST_F(TrafficDatagram, AFloodOfAddressesIsNotRemembered)
{
    // A peer that makes up a new address for every datagram, all in the same seconds.
    for (int i = 0; i < 30000; ++i) {
        feed(lf_line({{HEX, std::to_string(5000000 + i)}, {TIME, "1734552000.00"}}));
        ASSERT_LE(g_trafficReader.trackedAircraft(), 8192u);
    }
    EXPECT_GT(g_trafficReader.trackedAircraft(), 0u);
}

TEST_F(TrafficDatagram, AnAltitudeOutsideThePhysicalRangeIsAnAltitudeError)
{
    for (const std::string alt : {"1e300", "130001", "-2001"}) {
        const std::string line = lf_line({{ALT, alt}});
        EXPECT_FALSE(feed(line)) << alt;
        const auto lines = log_.newLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], fmt::format("exception in processLineSub: altitude {} incorrect, from: {}", alt, line));
    }
}

TEST_F(TrafficDatagram, AltitudeErrorShowsTheWholeDatagram)
{
    const std::string line = lf_line({{ALT, "high"}});
    EXPECT_FALSE(feed(line));
    auto lines = log_.newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "exception in processLineSub: altitude high incorrect, from: " + line);
}

// Text fields of hostile lengths: a call sign or type beyond 16 characters drops the report (as a long
// registration does), a route field beyond 16 is left empty, and an error quotes only the start of the
// bad field and of the datagram, escaped, in a line of bounded length that stays UTF-8.
TEST_F(TrafficDatagram, HostileTextFieldsAreCappedAndErrorsQuoteThemShort)
{
    g_trafficReader.collectCallsigns.store(true);
    const std::string huge(8000, 'Q');
    struct Case {
        const char* name;
        std::map<int, std::string> changes;
        bool queued;
        std::string orig = "LHR";
    };
    const Case cases[] = {
        {"call sign of 16", {{CS, "SWR18KABCDEFGHIJ"}}, true},
        {"call sign of 17", {{CS, "SWR18KABCDEFGHIJK"}}, false},
        {"call sign of 8000", {{CS, huge}}, false},
        {"type of 17", {{TYPE, "A320ABCDEFGHIJKLM"}}, false},
        {"origin of 8000", {{FROM, huge}}, true, ""},
        {"destination of 17", {{TO, "ZRHABCDEFGHIJKLMN"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = feed(lf_line(c.changes));
        EXPECT_EQ(r.has_value(), c.queued);
        if (r) {
            EXPECT_EQ(r->orig, c.orig);
            EXPECT_LE(r->dest.size(), 16u);
        }
        EXPECT_TRUE(log_.newLines().empty());
    }
    {
        std::lock_guard lock(g_trafficMutex);
        for (const auto& cs : g_trafficReader.callsigns)
            EXPECT_LE(cs.size(), 16u) << cs.substr(0, 40);
    }

    // Errors: the bad field shortened, escaped bytes, never the whole 16 kB datagram.
    const std::string bad = std::string(6000, '9') + "x\n\xFF";
    for (const auto& [field, prefix] : {std::pair{VS, "vs:"}, std::pair{TAS, "TAS incorrect"},
                                        std::pair{HEX, "hexid incorrect"}, std::pair{TRACK, "track incorrect "}}) {
        SCOPED_TRACE(prefix);
        EXPECT_FALSE(feed(lf_line({{field, bad}})));
        const auto lines = log_.newLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], fmt::format("exception in processLineSub: {}{}... [6003 bytes]", prefix,
                                        std::string(40, '9')));
    }
    EXPECT_FALSE(feed(lf_line({{ALT, "x\xFF"}, {REG, std::string(12, 'R')}, {FROM, huge}})));
    const auto lines = log_.newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 400u);
    EXPECT_EQ(lines[0].rfind("exception in processLineSub: altitude x\\xFF incorrect, from: RTTFC,4921033,", 0), 0u)
        << lines[0];
}

TEST_F(TrafficDatagram, SplittingIgnoredAndShortDatagrams)
{
    // " VEH" anywhere: ignored before anything is read.
    EXPECT_FALSE(feed(lf_line({{TYPE, "A320 VEH"}, {TIME, "1734552999"}})));
    EXPECT_EQ(g_rtLatestDataTime.load(), 0.0);
    EXPECT_TRUE(log_.newLines().empty());

    // Fewer than 29 fields are never read past their end.
    std::string shortLine = lf_line({});
    shortLine.resize(shortLine.rfind(','));
    EXPECT_FALSE(feed(shortLine));
    EXPECT_EQ(log_.newLines(), std::vector<std::string>{"exception in processLineSub: too few fields: 28"});
    EXPECT_FALSE(feed(""));
    EXPECT_EQ(log_.newLines(), std::vector<std::string>{"exception in processLineSub: too few fields: 1"});

    // A trailing comma gives an empty 30th field; more fields are not read.
    EXPECT_TRUE(feed(lf_line({}) + ","));
    EXPECT_EQ(g_trafficReader.fields.size(), 30u);
    EXPECT_TRUE(g_trafficReader.fields.back().empty());
    EXPECT_GE(g_trafficReader.fields.capacity(), 64u);
}

TEST_F(TrafficDatagram, DataTimeCallsignsAndTheGate)
{
    // The data time is kept for every readable timestamp, also for dropped reports.
    EXPECT_FALSE(feed(lf_line({{LAT, "52.0"}, {TIME, "1734552100.5"}})));
    EXPECT_EQ(g_rtLatestDataTime.load(), 1734552100.5);
    EXPECT_EQ(g_trafficReader.latestDataTime(), 1734552100.5);

    // Callsigns are collected after the range and registration filters, before the others.
    g_trafficReader.collectCallsigns.store(true);
    feed(lf_line({{CS, "EDW24"}, {TYPE, "ZZZZ"}}));     // dropped later: still collected
    feed(lf_line({{CS, "EZY@1"}}));                     // '@': not collected
    feed(lf_line({{CS, "null"}}));                      // "null": not collected
    feed(lf_line({{CS, "SWR99"}, {LAT, "52.0"}}));     // out of range: not collected
    feed(lf_line({{CS, "BAW9"}, {REG, "G-EUPTABCDEFG"}})); // registration too long: not collected
    {
        std::lock_guard lock(g_trafficMutex);
        EXPECT_EQ(g_trafficReader.callsigns, (std::unordered_set<std::string>{"EDW24"}));
    }
    g_trafficReader.collectCallsigns.store(false);
    feed(lf_line({{CS, "DLH4"}}));
    {
        std::lock_guard lock(g_trafficMutex);
        EXPECT_EQ(g_trafficReader.callsigns.count("DLH4"), 0u);
    }

    // A closed gate queues nothing, but the data time and the callsigns still change.
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficGate = false;
    }
    g_trafficReader.collectCallsigns.store(true);
    EXPECT_FALSE(feed(lf_line({{CS, "AUA57"}, {TIME, "1734552200"}})));
    EXPECT_EQ(g_rtLatestDataTime.load(), 1734552200.0);
    std::lock_guard lock(g_trafficMutex);
    EXPECT_EQ(g_trafficReader.callsigns.count("AUA57"), 1u);
}

// An aircraft turned away for a reason that lasts is named once in the log with the reason; one turned
// away for a reason that may pass (outside range, no park airport yet) only when that still holds a
// minute later, and none that was created meanwhile.
TEST_F(TrafficDatagram, AnAircraftTurnedAwayIsLoggedOnceWithItsReason)
{
    struct Case {
        std::map<int, std::string> changes;
        std::string line; // "" when nothing is logged
    };
    const Case cases[] = {
        {{{HEX, "4921101"}, {CS, ""}, {REG, ""}}, "not created (no call sign and no registration): -, hexid:4921101"},
        {{{HEX, "4921101"}, {CS, ""}, {REG, ""}}, ""}, // the same aircraft again
        {{{HEX, "4921100"}, {LAT, "48.9"}}, ""},       // outside range: it may come in
        {{{HEX, "4921104"}}, ""},                      // taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        feed(lf_line(c.changes));
        const auto lines = log_.newLines();
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.line);
        }
    }
    // The registry itself: a passing reason a minute on, and an aircraft created meanwhile.
    gf_noteNotCreated(4921200, "SWR1", "outside range", NotCreatedKind::passing);
    gf_noteNotCreated(4921201, "SWR2", "outside range", NotCreatedKind::passing);
    gf_noteCreated(4921201);
    gf_noteNotCreated(4921202, "SWR3", "no livery at matching depth 5");
    gf_noteCreated(4921202);
    gf_noteNotCreated(4921202, "SWR3", "no livery at matching depth 5");
    EXPECT_EQ(log_.newLines(), (std::vector<std::string>{"not created (no livery at matching depth 5): SWR3, hexid:4921202"}));
    // A passing reason replaced by a later one, and one replaced by a lasting reason: when the run
    // closes, each aircraft never created is named once, with the reason that held last.
    gf_noteNotCreated(4921203, "SWR4", "outside range", NotCreatedKind::passing);
    gf_noteNotCreated(4921203, "SWR4", "a single report before its play time", NotCreatedKind::passing);
    gf_noteNotCreated(4921203, "SWR4", "no report left to play", NotCreatedKind::fallback);
    gf_noteNotCreated(4921204, "SWR5", "outside range", NotCreatedKind::passing);
    gf_noteNotCreated(4921204, "SWR5", "no livery at matching depth 5");
    gf_logGoneNotCreated(); // none gone for a minute yet
    EXPECT_EQ(log_.newLines(), (std::vector<std::string>{"not created (no livery at matching depth 5): SWR5, hexid:4921204"}));
    gf_logPendingNotCreated();
    auto closing = log_.newLines();
    std::sort(closing.begin(), closing.end());
    EXPECT_EQ(closing, (std::vector<std::string>{"not created (a single report before its play time): SWR4, hexid:4921203",
                                                 "not created (outside range): SWR1, hexid:4921200",
                                                 "not created (outside range): SWR18K, hexid:4921100"}));
    gf_logPendingNotCreated();
    EXPECT_TRUE(log_.newLines().empty());
    // A peer making up addresses: the aircraft logged or created are not remembered without bound.
    for (std::uint32_t k = 0; k < 40000; ++k) {
        if (k % 2 == 0) gf_noteNotCreated(5000000 + k, "", "type ZZZZ unknown");
        else gf_noteCreated(5000000 + k);
        ASSERT_LE(gf_notCreatedRemembered(), 16385u) << k;
    }
    EXPECT_EQ(log_.newLines().size(), 20000u);
}
