// The aircraft records: constructors, per-category constants, texts and callsign helpers.
#include "traffic/engine/aircraft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "dbase/dbase.h"

using namespace qrv;

namespace {

// Builds aircraft records from short flight descriptions and checks their starting values, the
// per-category constants, the memory layout of the live record and the texts made from the flight
// data. Category and half span are looked up by type in global tables, which a fixture fills
// before the tests that need them and clears afterwards. Angles are stored in radians, so expected
// values are written in degrees and multiplied by the factor here.
constexpr double kDeg = 0.017453292519943295;

// All six arguments are strings, so a swapped pair still compiles. Registration, origin and
// destination stay empty unless given, which the text tests use for blank columns.
FlightInfo lf_flight(std::string airl, std::string type, std::string cs, std::string reg = {},
                     std::string orig = {}, std::string dest = {})
{
    FlightInfo f;
    f.airl = std::move(airl);
    f.type = std::move(type);
    f.cs = std::move(cs);
    f.reg = std::move(reg);
    f.orig = std::move(orig);
    f.dest = std::move(dest);
    return f;
}

class AcInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbaseLarge = {"A320"};
        dbaseHeavy = {"B744"};
        dbaseRotorcraft = {"EC35"};
        dbaseWingspans = {{"A320", 0.00965}};
        // One average per category in enum order, from Light at 0.001 to Rotorcraft at 0.006.
        dbaseAvgHalfSpan = {0.001, 0.002, 0.003, 0.004, 0.005, 0.006};
    }
    // The tables are global, so entries left behind would reach tests that run later.
    void TearDown() override
    {
        dbaseLarge.clear();
        dbaseHeavy.clear();
        dbaseRotorcraft.clear();
        dbaseWingspans.clear();
        dbaseAvgHalfSpan = {};
    }
};

} // namespace

TEST_F(AcInfoTest, TypeDataAndCategoryConstants)
{
    AcInfo a320(lf_flight("SWR", "A320", "SWR18K", "HB-JLT"));
    EXPECT_EQ(a320.category, AcCategory::Large);
    // The type's own entry wins over the Large average of 0.003 and is taken as it is, not halved.
    EXPECT_DOUBLE_EQ(a320.halfSpan, 0.00965);
    EXPECT_EQ(a320.flareTicks, 400u);
    EXPECT_EQ(a320.settleTicks, 350u);
    EXPECT_EQ(a320.rotationTicks, 200u);
    EXPECT_EQ(a320.climbOutTicks, 300u);
    EXPECT_DOUBLE_EQ(a320.groundTurnRate, 0.07 * kDeg);
    EXPECT_EQ(a320.cs, "SWR18K"); // the FlightInfo part is copied
    EXPECT_EQ(a320.reg, "HB-JLT");
    EXPECT_TRUE(a320.title.empty());
    EXPECT_EQ(a320.hexid, 0u);
    EXPECT_EQ(a320.maxAltStep, 0.0); // set only when a live aircraft is made
    EXPECT_EQ(a320.cargo, 0);

    AcInfo heli(lf_flight("", "EC35", "HBZXY"));
    EXPECT_EQ(heli.category, AcCategory::Rotorcraft);
    EXPECT_DOUBLE_EQ(heli.halfSpan, 0.006); // no span of its own: the category's average
    EXPECT_EQ(heli.flareTicks, 100u);

    // A type in none of the lists falls back to Light and, with no span of its own, to that
    // category's average.
    AcInfo unknown(lf_flight("", "XXXX", "N123"));
    EXPECT_EQ(unknown.category, AcCategory::Light);
    EXPECT_DOUBLE_EQ(unknown.halfSpan, 0.001);
}

TEST_F(AcInfoTest, PitchesAreVariedByExactlyTheirPercentage)
{
    // Over many aircraft both directions occur, and never a value in between.
    std::set<double> rotation, climb;
    for (int i = 0; i < 200; ++i) {
        AcInfo a(lf_flight("DLH", "B744", "DLH400"));
        rotation.insert(a.rotationPitch);
        climb.insert(a.climbPitch);
    }
    // A set drops repeats, so equality with two values shows that both occur and no third does:
    // -5.125 and -4.875 degrees. The comparison is exact, so multiplying in another order could
    // already fail it through rounding.
    EXPECT_EQ(rotation, (std::set<double>{-5.0 * 1.025 * kDeg, -5.0 * 0.975 * kDeg}));
    EXPECT_EQ(climb, (std::set<double>{-12.5 * 1.05 * kDeg, -12.5 * 0.95 * kDeg}));
}

TEST(Aircraft, CategoryTablesAndEnumTexts)
{
    // Pitches and the turn rate are written in degrees; the turn rate is converted for its
    // comparison. The four integers are tick counts.
    struct Row {
        AcCategory c;
        const char* name;
        double rotation, climb, turn, altStep, pullOut;
        std::uint32_t flare, settle, rot, climbOut;
    };
    const Row rows[] = {
        {AcCategory::Light, "Light", -9, -15, 0.15, 0.5, 5, 250, 250, 100, 200},
        {AcCategory::Buzjets, "Buzjets", -8, -18, 0.1, 0.75, 4.5, 300, 300, 200, 250},
        {AcCategory::Large, "Large", -6, -16.5, 0.07, 0.6, 4, 400, 350, 200, 300},
        {AcCategory::Heavy, "Heavy", -5, -12.5, 0.05, 0.5, 3, 450, 450, 250, 400},
        {AcCategory::HighPerf, "HighPerf", -6, -20, 0.1, 1, 4.5, 150, 150, 100, 200},
        {AcCategory::Rotorcraft, "Rotorcraft", -20, -30, 0.2, 0.75, 5, 100, 100, 100, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(categoryName(r.c), r.name);
        EXPECT_EQ(rotationPitchDeg(r.c), r.rotation);
        EXPECT_EQ(climbPitchDeg(r.c), r.climb);
        EXPECT_DOUBLE_EQ(groundTurnRateOf(r.c), r.turn * kDeg);
        EXPECT_EQ(maxAltStepOf(r.c), r.altStep);
        EXPECT_EQ(pullOutSpeedOf(r.c), r.pullOut);
        EXPECT_EQ(flareTicksOf(r.c), r.flare);
        EXPECT_EQ(settleTicksOf(r.c), r.settle);
        EXPECT_EQ(rotationTicksOf(r.c), r.rot);
        EXPECT_EQ(climbOutTicksOf(r.c), r.climbOut);
    }
    // The six categories take 0 to 5, so 6 is the first value without an entry.
    const auto bad = static_cast<AcCategory>(6);
    EXPECT_THROW(flareTicksOf(bad), std::out_of_range);
    try {
        categoryName(bad);
        FAIL();
    } catch (const std::out_of_range& e) {
        // The message is compared too, so changing its wording fails here even if the exception
        // type stays.
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }

    EXPECT_EQ(simStateName(SimState::buffer), "buffer");
    EXPECT_EQ(simStateName(SimState::adding2sim), "adding2sim");
    EXPECT_EQ(simStateName(SimState::removingfromsim), "removingfromsim");
    EXPECT_THROW(simStateName(static_cast<SimState>(5)), std::out_of_range);
    EXPECT_EQ(flightStateName(FlightState::pushing_back), "pushing_back");
    EXPECT_EQ(flightStateName(FlightState::birth), "birth");
    EXPECT_THROW(flightStateName(static_cast<FlightState>(8)), std::out_of_range);
}

TEST(Aircraft, StaticAndLiveConstructors)
{
    AcInfo info;
    info.cs = "EZY12AB";
    info.hexid = 4000001;
    // The constructor gets a temporary copy, so info stays whole for the live aircraft built from
    // it below.
    StaticAc st(AcInfo(info), 17, 47.45, 8.56, 1.5, true);
    EXPECT_EQ(st.standId, 17u);
    EXPECT_EQ(st.standLat, 47.45);
    EXPECT_EQ(st.standHeading, 1.5);
    EXPECT_EQ(st.cargoStand, 1);
    EXPECT_EQ(st.oid, 0u);
    EXPECT_EQ(st.simState, SimState::buffer);
    EXPECT_EQ(st.throttleIdx, 5u);
    EXPECT_EQ(st.flapsIdx, 4u);
    EXPECT_EQ(st.removePending + st.eraseMark + st.eraseQueued, 0);

    StreamSample first;
    first.lat = 47.5;
    first.lon = 8.5;
    first.playTick = 3100;
    LiveAc ac(first, AcInfo(info), 1734552000.25);
    EXPECT_EQ(ac.cs, "EZY12AB");
    EXPECT_EQ(ac.standId, 0u);
    EXPECT_EQ(ac.simState, SimState::buffer);
    EXPECT_EQ(ac.throttleIdx, 5u);
    EXPECT_EQ(ac.flapsIdx, 4u);
    // The first sample waits in the stream and is not applied to the pose, so lat is not 47.5 yet.
    ASSERT_EQ(ac.stream.size(), 1u);
    EXPECT_EQ(ac.stream.front().playTick, 3100);
    EXPECT_EQ(ac.lastDataTime, 1734552000.25);
    EXPECT_EQ(ac.lat, 0.0); // the pose starts at zero
    EXPECT_EQ(ac.flightState, FlightState::birth);
    EXPECT_EQ(ac.prevFlightState, FlightState::birth);
    EXPECT_FALSE(ac.curve.inUse());
    // NaN is unequal even to itself, so a plain comparison could not check these coordinates of
    // the unused curve.
    EXPECT_TRUE(std::isnan(ac.curve.p1East) && std::isnan(ac.curve.p1North));
    EXPECT_EQ(ac.curve.tEnd, 1.0);
    EXPECT_EQ(ac.maxAdvance, 1000);
    EXPECT_EQ(ac.maxDelay, 1000);
    EXPECT_EQ(ac.takeOffCounter, 1);
    EXPECT_EQ(ac.agl, 2500.0);
    EXPECT_EQ(ac.extrapolations, 0);
    EXPECT_FALSE(ac.respawnHeading.has_value());

    // A flight state change keeps the old value; the same value again changes nothing.
    ac.setFlightState(FlightState::flying);
    ac.setFlightState(FlightState::flying);
    EXPECT_EQ(ac.flightState, FlightState::flying);
    EXPECT_EQ(ac.prevFlightState, FlightState::birth);
    ac.setFlightState(FlightState::taxi);
    EXPECT_EQ(ac.prevFlightState, FlightState::flying);
}

// The tick asks memory for kTickLines cache lines from oid on: every field a flying step touches
// every tick has to be inside them, in every record of the table.
TEST(Aircraft, TheFieldsOfAFlyingStepLieInTheTickLines)
{
    // Three records make the check cover the array stride as well: the later ones stay aligned to
    // 64 bytes only if the record's size is a multiple of 64.
    std::vector<LiveAc> table(3);
    for (const LiveAc& ac : table) {
        const auto base = reinterpret_cast<std::uintptr_t>(&ac.oid);
        EXPECT_EQ(base % 64, 0u);
        auto inside = [base](const void* field, std::size_t size) {
            const auto at = reinterpret_cast<std::uintptr_t>(field);
            // The end counts as well as the start: a field that begins in the last line but runs
            // past it would need one more line.
            return at >= base && at + size <= base + 64 * kTickLines;
        };
#define QRV_TICK_FIELD(f) EXPECT_TRUE(inside(&ac.f, sizeof(ac.f))) << #f
        QRV_TICK_FIELD(oid);
        QRV_TICK_FIELD(simState);
        QRV_TICK_FIELD(eraseMark);
        QRV_TICK_FIELD(eraseQueued);
        QRV_TICK_FIELD(groundMode);
        QRV_TICK_FIELD(approach);
        QRV_TICK_FIELD(settling);
        QRV_TICK_FIELD(flightState);
        QRV_TICK_FIELD(flareStage);
        QRV_TICK_FIELD(agl);
        QRV_TICK_FIELD(lat);
        QRV_TICK_FIELD(lon);
        QRV_TICK_FIELD(alt);
        QRV_TICK_FIELD(heading);
        QRV_TICK_FIELD(pitch);
        QRV_TICK_FIELD(bank);
        QRV_TICK_FIELD(vsOut);
        QRV_TICK_FIELD(tasOut);
        QRV_TICK_FIELD(stepLat);
        QRV_TICK_FIELD(stepLon);
        QRV_TICK_FIELD(stepHeading);
        QRV_TICK_FIELD(stepAlt);
        QRV_TICK_FIELD(stepPitch);
        QRV_TICK_FIELD(stepBank);
        QRV_TICK_FIELD(curve.p1East);
        QRV_TICK_FIELD(curve.p1North);
        QRV_TICK_FIELD(terrainFt);
#undef QRV_TICK_FIELD
        // front() and empty() read the deque's first 56 bytes (its start and finish positions).
        EXPECT_TRUE(inside(&ac.stream, 56));
    }
}

TEST(Aircraft, StaticCgAndPitchFromTheSimulator)
{
    struct Case {
        double cg, pitchDeg;
        double wantCg, wantPitchDeg;
    };
    // The CG range includes both ends, 1 and 35, while the pitch must lie strictly between -1 and
    // 3 degrees. A CG out of range leaves the old value, but a pitch out of range is replaced by
    // 0.7 degrees.
    const Case cases[] = {
        {0.5, 1.0, 7.0, 1.0},   // CG below 1 ft: kept as it was
        {40.0, 1.0, 7.0, 1.0},  // above 35 ft: kept
        {1.0, 2.5, 1.0, 2.5},   // both bounds taken
        {35.0, -0.5, 35.0, -0.5},
        {10.0, -1.0, 10.0, 0.7}, // exactly -1 degree: 0.7
        {10.0, 3.0, 10.0, 0.7},
    };
    for (const Case& c : cases) {
        AcInfo a;
        a.staticCg = 7.0;
        applyStaticCgPitch(a, c.cg, c.pitchDeg * kDeg);
        EXPECT_EQ(a.staticCg, c.wantCg) << c.cg;
        EXPECT_NEAR(a.staticPitch, c.wantPitchDeg * kDeg, 1e-15) << c.pitchDeg;
    }
}

TEST(Aircraft, CallsignHelpers)
{
    struct Usable {
        const char* cs;
        bool usable;
    };
    // One to eight characters are usable: SWR1234A has eight and passes, SWR123456 has nine and
    // fails. The eight @ signs fit the length but are refused all the same.
    for (auto c : {Usable{"", false}, Usable{"@@@@@@@@", false}, Usable{"SWR123456", false},
                   Usable{"SWR1234A", true}, Usable{"N1", true}})
        EXPECT_EQ(isUsableCs(lf_flight("", "", c.cs)), c.usable) << c.cs;

    struct Airline {
        const char* cs;
        std::optional<std::string> airline;
    };
    // Three letters followed by a digit give the airline, in capitals. SWR has no fourth
    // character, SW1X has its digit too early, and HBJLT has a letter in fourth place.
    for (const auto& c : {Airline{"swr12", "SWR"}, Airline{"EZY8AB", "EZY"}, Airline{"SWR", std::nullopt},
                          Airline{"SW1X", std::nullopt}, Airline{"D123AB", std::nullopt},
                          Airline{"HBJLT", std::nullopt}})
        EXPECT_EQ(airlineFromCallsign(c.cs), c.airline) << c.cs;

    FlightInfo f = lf_flight("PVT", "C172", "afr1234");
    EXPECT_TRUE(setAirlineFromCallsign(f));
    EXPECT_EQ(f.airl, "AFR");
    FlightInfo g = lf_flight("PVT", "C172", "HBXYZ");
    EXPECT_FALSE(setAirlineFromCallsign(g));
    EXPECT_EQ(g.airl, "PVT");

    // Callsigns do not count: a and b differ here, while the pair below differs in type alone.
    EXPECT_TRUE(sameAirlType(lf_flight("SWR", "A320", "a"), lf_flight("SWR", "A320", "b")));
    EXPECT_FALSE(sameAirlType(lf_flight("SWR", "A320", "a"), lf_flight("SWR", "A20N", "a")));
}

TEST(Aircraft, RecordTexts)
{
    FlightInfo full = lf_flight("SWR", "A320", "SWR18K", "HB-JLT", "LHR", "ZRH");
    FlightInfo bare = lf_flight("", "C172", "N123", "");
    FlightInfo destOnly = lf_flight("EZY", "A20N", "EZY12AB", "G-UZHA", "", "GVA");
    FlightInfo longer = lf_flight("SWR", "A320", "SWR123456", "HB-JLTXYZW", "LSZH", "EGLL");

    EXPECT_EQ(airlTypeText(full), "SWR A320");
    EXPECT_EQ(airlTypeText(bare), "    C172");
    EXPECT_EQ(routeText(full), "LHR->ZRH");
    // With both ends empty the arrow goes too, leaving 3 + 2 + 3 spaces; a known destination alone
    // keeps it.
    EXPECT_EQ(routeText(bare), "        ");
    EXPECT_EQ(routeText(destOnly), "   ->GVA");
    EXPECT_EQ(routeText(longer), "LSZH->EGLL"); // widths are minimum widths
    EXPECT_EQ(csText(bare), "N123    ");
    EXPECT_EQ(csRegRouteText(full), "SWR18K   HB-JLT   LHR->ZRH");
    EXPECT_EQ(acText(full), "SWR18K   HB-JLT   LHR->ZRH SWR A320");
    // After N123 come 4 spaces to fill the callsign, then registration and route as 8 each with a
    // space before and after, then 3 for the airline and 1 before the type.
    EXPECT_EQ(acText(bare), "N123" + std::string(4 + 1 + 8 + 1 + 8 + 1 + 4, ' ') + "C172");
    // Here a single space follows the six-character registration, which csRegRouteText fills up to
    // eight.
    EXPECT_EQ(csRegAirlTypeText(full), "SWR18K   HB-JLT SWR A320");
    EXPECT_EQ(airlTypeRegKey(full), "SWR A320 HB-JLT");
    LiveAc ac;
    // Assigns the FlightInfo part alone; the other fields of the live record keep their
    // constructed values.
    static_cast<FlightInfo&>(ac) = full;
    EXPECT_EQ(liveAcText(ac), acText(full));
}
