/*
 * Tests the BGL airport decoder by feeding it whole files, both real scenery and bytes built in
 * memory, and comparing what it hands on with the expected airports and log lines. The fixture
 * writes the bytes to its directory, runs gf_decodeBglFile with two handlers, and the decide
 * handler moves the airports it is given into a list that the tests inspect. That list and the
 * scan log grow across several decodings in one test, so tests that decode repeatedly clear the
 * list before they count again. The later tests damage sizes, counts and file ends, to pin down
 * where a walk stops and what survives from before that point.
 */
#include "airports/bgl_airport.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "airports/addon_scan_log.h"
#include "airports/airports_table.h"
#include "airports/bgl_builder.h"
#include "airports/state_reset.h"
#include "foundation/units.h"
#include "support/state_test.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ParkingEntry;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Real .bgl files and their .parking.csv counterparts are both read from here; the tests pair them
// by file stem.
const fs::path kRealFolder = fs::path(MARELBY_SHARED_DATA) / "bgl";

// One call of the decide handler, kept for later checks. The helipad counter is the next free
// number, so it is one more than the helipads accepted: two accepted give 3.
struct Decoded {
    AirportFileData data;
    bool linked = false;
    std::int32_t helipadCounter = 0;
};

class BglDecoding : public test::StateTest<gf_resetAirportsState> {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so that the codes below are added to the state it leaves
        // behind.
        StateTest::SetUp();
        // An airport whose code is not in this table is dropped with a log line. KJFK is used as
        // such an unknown code, so adding it here would break the ident test.
        for (const char* code : {"LEAB", "LEAR", "LEAV", "EDDF"})
            rtAirportCodes.insert(code);
    }

    // The handlers capture this fixture, so they must not outlive the test that asked for them.
    BglAirportHandlers handlers()
    {
        BglAirportHandlers h;
        // Link notes the path and reports false, leaving the airport unlinked; the tests read that
        // path back to see that the decoder passed on the file it was given.
        h.link = [](AirportFileData& a, std::int32_t&, const fs::path& bgl) {
            a.bglPath = bgl.string();
            return false;
        };
        // Moving the data out lets the airport live on in the list after the decoder has finished
        // with the file, or has left it with an exception.
        h.decide = [this](AirportFileData& a, bool linked, std::int32_t, std::int32_t helipadCounter) {
            airports.push_back({std::move(a), linked, helipadCounter});
        };
        return h;
    }

    // Decodes the bytes as the file "test.bgl"; what an exception says, or "".
    std::string decode(const Bytes& bytes)
    {
        // Each call writes to the same file name, so log lines that quote the path can be
        // predicted, and a later check on test.bgl sees the bytes of the latest decode.
        test::writeFileBytes(dir / "test.bgl", bytes);
        return decodeFile(dir / "test.bgl");
    }
    std::string decodeFile(const fs::path& path)
    {
        try {
            // Only out_of_range becomes text; another exception type escapes and fails the test.
            // Airports handed on before the throw stay in the list.
            gf_decodeBglFile(path, handlers());
        } catch (const std::out_of_range& e) {
            return e.what();
        }
        return "";
    }
    // The one airport of a file of one airport record with these subrecords.
    const AirportFileData& only(const std::vector<Bytes>& subs, bool extended = false, std::int32_t altitudeMm = 0)
    {
        // EXPECT is used since ASSERT cannot return from a function with a result. The list is not
        // cleared here, so a second call in one test needs airports.clear() first, or the count of
        // one fails.
        EXPECT_EQ(decode(test::bglFile(test::airportRecord("EDDF", extended, altitudeMm, subs))), "");
        EXPECT_EQ(airports.size(), 1u);
        // The static empty airport gives the reference something lasting to name when nothing was
        // decoded. Otherwise the result points into the list and dies with the next clear() or
        // growth of it.
        static const AirportFileData none;
        return airports.empty() ? none : airports.front().data;
    }
    static std::vector<std::string> names(const AirportFileData& a)
    {
        std::vector<std::string> out;
        for (const FullStand& s : a.stands)
            out.push_back(s.stand.name);
        return out;
    }

    std::vector<Decoded> airports;
};

// --- the real scenery files, checked against the independent decoding beside them ---

struct CsvStand {
    std::string name;
    unsigned number = 0;
    unsigned type = 0;
    double radius = 0.0;
    double heading = 0.0;
    double lat = 0.0;
    double lon = 0.0;
};

std::vector<CsvStand> lf_readCsv(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    // The first line holds the column titles and is thrown away.
    std::getline(in, line);
    std::vector<CsvStand> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::vector<std::string> f;
        std::string field;
        while (std::getline(fields, field, ','))
            f.push_back(field);
        // Column 0 and column 4 are not needed. The at() calls and the number parsers throw on a
        // short or malformed row, so a damaged reference file fails the test instead of yielding
        // zeros.
        rows.push_back({f.at(1), static_cast<unsigned>(std::stoul(f.at(2))), static_cast<unsigned>(std::stoul(f.at(3))),
                        std::stod(f.at(5)), std::stod(f.at(6)), std::stod(f.at(7)), std::stod(f.at(8))});
    }
    return rows;
}

// The expected facts of one file. The entry count includes rows that become no stand, the helipad
// width is the full width in metres, and its heading is in degrees.
struct RealFile {
    const char* file;
    const char* icao;
    const char* name;
    std::int32_t altitudeFt;
    std::size_t parkingEntries;
    int helipads;
    float helipadWidth;
    float helipadHeading;
};

// Walks the decoded stands and the CSV rows side by side, rebuilding each expected name from the
// rows seen so far. This works only because the decoder keeps the order of the file.
TEST_F(BglDecoding, RealFilesGiveEveryParkingEntryOfTheirIndependentDecoding)
{
    const std::vector<RealFile> files{
        {"LEAB_ADEP5_ARV187", "LEAB", "Los Llanos", 2301, 71, 1, 34.14f, 255.8196f},
        {"LEAB_ADEP4_ARV187", "LEAB", "Albacete", 2300, 71, 1, 34.14f, 255.8196f},
        {"LEAR_ADEX_ARV187", "LEAR", "Aerodromo de Argavirtual", 2461, 22, 1, 18.3f, 0.0f},
        {"LEAR_ADEX_ARV187_GA", "LEAV", "Pista de aviaci\xc3\xb3n general de Argavirtual", 2461, 8, 0, 0.0f, 0.0f},
    };
    // The name index of PARKING is 1 ("r"), that of GATE 10 ("g").
    const std::map<std::string, std::string> prefix{{"PARKING", "r"}, {"GATE", "g"}};
    for (const RealFile& f : files) {
        SCOPED_TRACE(f.file);
        airports.clear();
        const fs::path bgl = kRealFolder / (std::string(f.file) + ".bgl");
        EXPECT_TRUE(lf_hasAirportSection(bgl));
        ASSERT_EQ(decodeFile(bgl), "");
        ASSERT_EQ(airports.size(), 1u);
        const AirportFileData& a = airports[0].data;
        EXPECT_EQ(a.icao, f.icao);
        EXPECT_EQ(a.name, f.name);
        EXPECT_EQ(a.altitudeFt, f.altitudeFt);
        EXPECT_EQ(a.bglPath, bgl.string());
        // Counting starts at 1, so a file with no helipad still reports 1.
        EXPECT_EQ(airports[0].helipadCounter, f.helipads + 1);

        const std::vector<CsvStand> csv = lf_readCsv(kRealFolder / (std::string(f.file) + ".parking.csv"));
        ASSERT_EQ(csv.size(), f.parkingEntries);
        std::vector<const FullStand*> parking;
        std::vector<const FullStand*> helipads;
        // Splitting by pointer keeps the file order within both groups, which the row by row
        // comparison below relies on.
        for (const FullStand& s : a.stands)
            (s.detail.heli ? helipads : parking).push_back(&s);
        ASSERT_EQ(helipads.size(), static_cast<std::size_t>(f.helipads));
        if (f.helipads > 0) {
            EXPECT_EQ(helipads[0]->stand.name, "helipad1");
            // Stands store the radius in nautical miles while the file gives a width in metres:
            // 34.14 m wide means a radius of 17.07 m after converting back.
            EXPECT_NEAR(helipads[0]->stand.radius * kMetresPerNm, f.helipadWidth / 2.0, 1e-4);
            EXPECT_NEAR(helipads[0]->stand.heading, f.helipadHeading * kDeg2Rad, 1e-5);
        }

        // Fuel (12) and vehicles (13) are no stands; the names taken so far decide the suffixes.
        std::map<std::string, int> taken;
        // Counts decoded stands only, so it falls behind the row number at each skipped fuel or
        // vehicle row.
        std::size_t k = 0;
        for (const CsvStand& row : csv) {
            if (row.type == 12 || row.type == 13)
                continue;
            ASSERT_LT(k, parking.size());
            const FullStand& s = *parking[k++];
            std::string name = prefix.at(row.name) + std::to_string(row.number);
            // The count before the increment picks the suffix: the first "r5" has n = 0 and stays
            // bare, the second has n = 1 and becomes "r5a", the third "r5b".
            if (const int n = taken[name]++; n > 0)
                name += static_cast<char>('a' + n - 1);
            EXPECT_EQ(s.stand.name, name);
            EXPECT_NEAR(s.stand.lat, row.lat, 1e-6);
            EXPECT_NEAR(s.stand.lon, row.lon, 1e-6);
            EXPECT_NEAR(s.stand.radius * kMetresPerNm, row.radius, 1e-3);
            // A parking heading of exactly 0 is stored as a full turn, unlike a helipad's, which
            // stays 0.
            EXPECT_NEAR(s.stand.heading, row.heading == 0.0 ? kTwoPi : row.heading * kDeg2Rad, 1e-4);
            EXPECT_EQ(s.stand.cargo, row.type == 5);
            EXPECT_EQ(s.detail.ramp, (row.type >= 1 && row.type <= 7) || row.type == 14);
            EXPECT_TRUE(s.detail.options.empty());
        }
        // The loop proves that no expected stand is lacking; this proves that there is none to
        // spare.
        EXPECT_EQ(k, parking.size());
    }
    // Stands outside the loop because the log gathers the lines of all four files. Being empty, it
    // also shows that no name ran out of suffixes.
    EXPECT_THAT(gf_scanLogSnapshot(), IsEmpty());
}

TEST_F(BglDecoding, AnAirportTheTableDoesNotKnowIsLeftOutWithALine)
{
    // Taking the code out of the table turns a file that decodes well elsewhere into one of an
    // unknown airport.
    rtAirportCodes.erase("LEAV");
    ASSERT_EQ(decodeFile(kRealFolder / "LEAR_ADEX_ARV187_GA.bgl"), "");
    EXPECT_THAT(airports, IsEmpty());
    // The blank at the end belongs to the message, as ElementsAre compares the whole line.
    EXPECT_THAT(gf_scanLogSnapshot(), ElementsAre("LEAV is not an airport supported by RealTraffic "));
}

// --- synthetic files ---

TEST_F(BglDecoding, IdentsOfOtherLengthsOrWithBlanksAreDroppedSilently)
{
    // An ident is a number in base 38, shifted left by 5 bits, with 12 standing for "A". "A?B"
    // below is thus (12 * 38 + 1) * 38 + 13 = 17379 before the shift.
    EXPECT_EQ(lf_decodeIcaoIdent(test::icaoValue("LEAB")).text, "LEAB");
    EXPECT_TRUE(lf_decodeIcaoIdent(test::icaoValue("K7S9")).valid);
    const IcaoIdent zero = lf_decodeIcaoIdent(0);
    EXPECT_EQ(zero.text, " ");
    EXPECT_FALSE(zero.valid);
    // Digits 0 (blank) and 1 ("?") make an ident invalid wherever they are.
    EXPECT_FALSE(lf_decodeIcaoIdent(((12u * 38 + 0) * 38 + 13) << 5).valid);
    EXPECT_EQ(lf_decodeIcaoIdent(((12u * 38 + 1) * 38 + 13) << 5).text, "A?B");
    // All bits set is no ident that a file should hold; the check asks only that decoding it ends
    // with some text.
    EXPECT_FALSE(lf_decodeIcaoIdent(0xFFFFFFFFu).text.empty());

    Bytes records = test::airportRecord("LSZ", false, 0, {});
    // The raw value spells "A", blank, "B" and two more blanks. Multiplication binds tighter than
    // the shift, so the 5 bits are added last, and the result still fits 32 bits.
    records += test::airportRecord("", false, 0, {}, ((12u * 38 + 0) * 38 + 13) * 38 * 38 << 5);
    records += test::airportRecord("KJFK", false, 0, {});
    records += test::airportRecord("EDDF", false, 0, {});
    ASSERT_EQ(decode(test::bglFile(records)), "");
    ASSERT_EQ(airports.size(), 1u);
    EXPECT_EQ(airports[0].data.icao, "EDDF");
    // Only the well-formed but unknown code leaves a line. The three-letter ident and the one with
    // blanks vanish without one, and neither keeps the records behind them from being read.
    EXPECT_THAT(gf_scanLogSnapshot(), ElementsAre("KJFK is not an airport supported by RealTraffic "));
}

TEST_F(BglDecoding, StandNamesTakeTheirPrefixAndASuffixWhenTaken)
{
    std::vector<ParkingEntry> entries;
    // Indexes 12 to 37 give the letters "A" to "Z". Indexes 0, 38 and 63 give no prefix, so all
    // three ask for the name "7" and the later two become "7a" and "7b".
    const std::vector<std::pair<std::uint32_t, std::string>> prefixes{
        {0, "7"},   {1, "r7"},   {2, "p7"},  {3, "np7"}, {4, "ep7"}, {5, "sep7"}, {6, "sp7"}, {7, "swp7"},
        {8, "wp7"}, {9, "nwp7"}, {10, "g7"}, {12, "A7"}, {37, "Z7"}, {38, "7a"},  {63, "7b"},
    };
    for (const auto& [index, name] : prefixes)
        entries.push_back({.nameIndex = index, .number = 7});
    // Name "g12" twelve times: the name, then "a".."j", then no more.
    for (int k = 0; k < 12; ++k)
        entries.push_back({.nameIndex = 10, .number = 12});
    entries.push_back({.nameIndex = 2, .number = 4095});
    entries.push_back({.nameIndex = 2, .number = 0});
    const AirportFileData& a = only({test::parkingSub(entries, false)});
    std::vector<std::string> expected;
    for (const auto& [index, name] : prefixes)
        expected.push_back(name);
    for (const char* n : {"g12", "g12a", "g12b", "g12c", "g12d", "g12e", "g12f", "g12g", "g12h", "g12i", "g12j"})
        expected.push_back(n);
    // Both share the prefix "p" with "p7" but not its number, so neither needs a suffix; number 0
    // is written out like any other.
    expected.push_back("p4095");
    expected.push_back("p0");
    EXPECT_EQ(names(a), expected);
    // Twelve entries give eleven names: the twelfth is dropped and leaves the one warning.
    EXPECT_THAT(gf_scanLogSnapshot(),
                ElementsAre("===> Warning: more than 10 duplicate IDs g12 in " + (dir / "test.bgl").string()));
}

TEST_F(BglDecoding, ParkingTypesRadiiHeadingsAndPositions)
{
    // An entry with what should become of it. When stand is false the other expectations are not
    // looked at.
    struct Case {
        ParkingEntry entry;
        bool stand;
        bool cargo;
        bool ramp;
        double headingRad;
    };
    const double nan = std::nan("");
    const double inf = INFINITY;
    std::vector<Case> cases;
    std::uint32_t number = 1;
    // The running number gives every entry its own name, so no suffix arises and the name alone
    // tells which entry a stand came from.
    const auto add = [&](std::uint32_t type, float radius, float heading, bool stand, bool cargo, bool ramp,
                         double headingRad, double lat = 40.0, double lon = -3.0) {
        cases.push_back({{.nameIndex = 2,
                          .number = number++,
                          .type = type,
                          .radius = radius,
                          .heading = heading,
                          .lat = lat,
                          .lon = lon},
                         stand,
                         cargo,
                         ramp,
                         headingRad});
    };
    // These types become no stand and leave no log line, which is why the expected log below
    // begins with the radii.
    for (std::uint32_t type : {0u, 12u, 13u})
        add(type, 15, 90, false, false, false, 0);
    for (std::uint32_t type : {1u, 2u, 3u, 4u, 6u, 7u, 14u})
        add(type, 15, 90, true, false, true, kPi / 2);
    add(5, 15, 90, true, true, true, kPi / 2);
    for (std::uint32_t type : {8u, 9u, 10u, 11u, 15u})
        add(type, 15, 90, true, false, false, kPi / 2);
    // Both radius limits are exclusive: 1.0 and 200.0 are refused, while 1.01 and 199.9 pass.
    add(2, 1.0f, 90, false, false, false, 0);
    add(2, 200.0f, 90, false, false, false, 0);
    add(2, static_cast<float>(nan), 90, false, false, false, 0);
    add(2, 1.01f, 90, true, false, true, kPi / 2);
    add(2, 199.9f, 0, true, false, true, kTwoPi);
    add(2, 15, 359.5f, true, false, true, 359.5 * kDeg2Rad);
    add(2, 15, static_cast<float>(nan), false, false, false, 0);
    add(2, 15, static_cast<float>(inf), false, false, false, 0);
    // A position next to 0,0 counts as unset. With both coordinates at 0.00005 it is refused, yet
    // 0.0002 in latitude alone is enough to pass.
    add(2, 15, 90, false, false, false, 0, 0.00005, 0.00005);
    add(2, 15, 90, true, false, true, kPi / 2, 0.0002, 0.0);
    std::vector<ParkingEntry> entries;
    for (const Case& c : cases)
        entries.push_back(c.entry);

    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "classic");
        airports.clear();
        // Without this the second pass would find the lines of both passes and the exact list
        // below would not match.
        gf_clearScanLog();
        // Airline codes at the end of some entries: their length moves the next entry.
        std::vector<ParkingEntry> withCodes = entries;
        // Entries 0, 3, 6 and so on carry three codes. If their length were misjudged, the entry
        // behind them would be read from the wrong place and its name would not match.
        for (std::size_t k = 0; k < withCodes.size(); k += 3)
            withCodes[k].codes = 3;
        const AirportFileData& a = only({test::parkingSub(withCodes, extended)}, extended);
        std::size_t s = 0;
        for (const Case& c : cases) {
            if (!c.stand)
                continue;
            ASSERT_LT(s, a.stands.size());
            const FullStand& stand = a.stands[s++];
            SCOPED_TRACE(stand.stand.name);
            EXPECT_EQ(stand.stand.name, "p" + std::to_string(c.entry.number));
            EXPECT_EQ(stand.stand.cargo, c.cargo);
            EXPECT_EQ(stand.detail.ramp, c.ramp);
            EXPECT_FALSE(stand.detail.heli);
            EXPECT_NEAR(stand.stand.heading, c.headingRad, 1e-6);
            EXPECT_NEAR(stand.stand.radius * kMetresPerNm, c.entry.radius, 1e-4);
            EXPECT_NEAR(stand.stand.lat, c.entry.lat, 1e-6);
            EXPECT_NEAR(stand.stand.lon, c.entry.lon, 1e-6);
        }
        // Fails if a refused entry at the end of the list came through as a stand.
        EXPECT_EQ(s, a.stands.size());
        const std::string bgl = (dir / "test.bgl").string();
        EXPECT_THAT(gf_scanLogSnapshot(), ElementsAre("Skipped position with radius 1.0 m in " + bgl,
                                                      "Skipped position with radius 200.0 m in " + bgl,
                                                      "Skipped position with radius NAN m in " + bgl,
                                                      "Skipped position with heading NAN in " + bgl,
                                                      "Skipped position with heading INF in " + bgl,
                                                      "LatLon 0.000050,0.000050 invalid (skipped)"));
    }
}

TEST_F(BglDecoding, HelipadsAreNumberedByThoseAcceptedAndThoseAfterTheParkingAreNotRead)
{
    // Of the helipads, the second repeats the first one's position, the third has latitude 95, the
    // fourth and fifth have a width or heading that is not finite, and the last lies behind the
    // parking.
    const AirportFileData& a =
        only({test::nameSub("Frankfurt"), test::helipadSub(50.1, 8.6, 30.0f, 0.0f),
              test::helipadSub(50.1, 8.6, 20.0f, 45.0f), test::helipadSub(95.0, 8.6, 20.0f, 45.0f),
              test::helipadSub(50.2, 8.6, std::nanf(""), 45.0f), test::helipadSub(50.2, 8.6, 20.0f, INFINITY),
              test::helipadSub(50.3, 8.7, 24.0f, 180.0f), test::parkingSub({{.nameIndex = 10, .number = 1}}, false),
              test::helipadSub(50.4, 8.8, 24.0f, 180.0f)});
    ASSERT_THAT(names(a), ElementsAre("helipad1", "helipad2", "g1"));
    // Refused helipads use up no number, so the one at 50.3 is "helipad2" and the next would be 3.
    EXPECT_EQ(airports[0].helipadCounter, 3);
    const FullStand& first = a.stands[0];
    EXPECT_TRUE(first.detail.heli);
    EXPECT_FALSE(first.stand.cargo);
    EXPECT_FALSE(first.detail.ramp);
    EXPECT_EQ(first.stand.heading, 0.0) << "a helipad's heading 0 stays 0";
    EXPECT_NEAR(first.stand.radius * kMetresPerNm, 15.0, 1e-9);
    EXPECT_NEAR(a.stands[1].stand.heading, kPi, 1e-9);
    EXPECT_NEAR(a.stands[1].stand.lat, 50.3, 1e-6);
    const auto lines = gf_scanLogSnapshot();
    // Four refusals, four lines: the helipad behind the parking is passed over without one.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "double helipad Frankfurt (skipped) 50.100000,8.600000");
    EXPECT_THAT(lines[1], HasSubstr("lat/lon helipad incorrect (skipped): "));
    EXPECT_EQ(lines[2], "helipad width nan or heading 45 incorrect (skipped): 50.200000,8.600000");
    EXPECT_EQ(lines[3], "helipad width 20 or heading inf incorrect (skipped): 50.200000,8.600000");
}

TEST_F(BglDecoding, AltitudeInFeetFromMillimetres)
{
    // A foot is 304.8 mm and the result is rounded: 701344 / 304.8 = 2300.997 gives 2301. From -20
    // to 10000 ft is accepted; beyond that the altitude becomes 0, as for -6400 mm, about -21 ft.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{{-3000, -10}, {701344, 2301}, {0, 0},
                                                                   {-6096, -20}, {-6400, 0},     {3048000, 10000},
                                                                   {3048200, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& [mm, ft] : cases) {
        airports.clear();
        EXPECT_EQ(only({}, false, mm).altitudeFt, ft) << mm;
    }
}

TEST_F(BglDecoding, NamesAreOneValidUtf8Text)
{
    // Valid UTF-8 sequences are kept and other bytes are read as code page 1252, so 0xF3 becomes
    // two bytes. Control characters drop out, whether written as one byte or as C2 85. The
    // surrogate ED A0 80 is not valid UTF-8 and turns into three characters. Text is cut at 45
    // characters, and two differing names cancel each other.
    const std::vector<std::pair<std::vector<Bytes>, std::string>> cases{
        {{test::nameSub("Albacete")}, "Albacete"},
        {{test::nameSub(std::string("Albacete\0\0", 10), 8)}, "Albacete"},
        {{test::nameSub("Aviaci\xc3\xb3n")}, "Aviaci\xc3\xb3n"},
        {{test::nameSub("Aviaci\xf3n M\xfcnster \x80")}, "Aviaci\xc3\xb3n M\xc3\xbcnster \xe2\x82\xac"},
        {{test::nameSub("Tab\there\x01\x7f\x81\xc2\x85 end")}, "Tabhere end"},
        {{test::nameSub("\xed\xa0\x80 half")}, "\xc3\xad\xc2\xa0\xe2\x82\xac half"},
        {{test::nameSub(std::string(60, 'x'))}, std::string(45, 'x')},
        {{test::nameSub("")}, ""},
        {{test::nameSub("One"), test::nameSub("One")}, "One"},
        {{test::nameSub("One"), test::nameSub("Two")}, ""},
    };
    for (const auto& [subs, name] : cases) {
        airports.clear();
        EXPECT_EQ(only(subs).name, name) << name;
    }
    // The choice is made per sequence and not per text: the valid C3 A9 stays as it is beside two
    // lone E9 bytes that are converted.
    EXPECT_EQ(gf_sceneryText("caf\xc3\xa9 \xe9\xe9"), "caf\xc3\xa9 \xc3\xa9\xc3\xa9");
}

TEST_F(BglDecoding, ANameAtTheFilesEndKeepsTheWordsThereAre)
{
    // The name subrecord claims 40 characters, the file ends after 9 of them.
    Bytes records = test::airportRecord("EDDF", false, 0, {});
    Bytes name = test::nameSub(std::string(40, 'n'));
    // Sixteen bytes hold the two-byte id, the four-byte size and ten characters, which is just
    // what the decoded name keeps.
    name.resize(16);
    // The airport's size sits at offset 2 and must grow to cover the appended name, or the walk
    // over the subrecords would end before it.
    test::putU32(records, 2, static_cast<std::uint32_t>(records.size() + name.size()));
    records += name;
    ASSERT_EQ(decode(test::bglFile(records)), "");
    ASSERT_EQ(airports.size(), 1u);
    EXPECT_EQ(airports[0].data.name, "nnnnnnnnnn");
    EXPECT_THAT(logText(), HasSubstr("! name blocks truncated at o3="));
}

TEST_F(BglDecoding, SectionsOtherThanAirportsAndFlaggedOnesAreNotRead)
{
    const Bytes records = test::airportRecord("EDDF", false, 0, {});
    // All three sections hold the same airport, but it arrives once: the type must be 3, and the
    // second field of a section also decides whether it is read.
    ASSERT_EQ(decode(test::bglFile({{0x22, 1, records}, {3, 0x10001, records}, {3, 0x6, records}})), "");
    EXPECT_EQ(airports.size(), 1u);
    airports.clear();
    ASSERT_EQ(decode(test::bglFile({{0x22, 1, records}})), "");
    EXPECT_THAT(airports, IsEmpty());
    EXPECT_FALSE(lf_hasAirportSection(dir / "test.bgl"));
}

TEST_F(BglDecoding, PreCheckReadsOnlyTheHeaderAndTheSectionTable)
{
    const Bytes good = test::bglFile({{0x22, 1, "xxxx"}, {3, 1, test::airportRecord("EDDF", false, 0, {})}});
    const auto check = [&](const Bytes& bytes) {
        test::writeFileBytes(dir / "pre.bgl", bytes);
        return lf_hasAirportSection(dir / "pre.bgl");
    };
    EXPECT_TRUE(check(good));
    // The header takes 56 bytes and each table entry 20, so two entries end at 56 + 2 * 20 = 96.
    // Cutting at 56 leaves a count of 2 with no table behind it.
    EXPECT_TRUE(check(good.substr(0, 96))) << "the table fits, the records are gone";
    EXPECT_FALSE(check(good.substr(0, 56)));
    Bytes noSections = good;
    test::putU32(noSections, 20, 0);
    EXPECT_FALSE(check(noSections));
    Bytes tooMany = good;
    // The section count is at offset 20; 1000 entries would need 20000 bytes, far more than the
    // file has.
    test::putU32(tooMany, 20, 1000);
    EXPECT_FALSE(check(tooMany));
    EXPECT_FALSE(lf_hasAirportSection(dir / "missing.bgl"));
    EXPECT_FALSE(check(Bytes(100, '\0')));
    // A table longer than the first read (300 entries of 20 bytes): the airport section is its last.
    Bytes long_(56 + 300 * 20 + 16, '\0');
    long_.replace(0, 56, good.substr(0, 56));
    test::putU32(long_, 20, 300);
    for (std::uint32_t k = 0; k < 300; ++k)
        test::putU32(long_, 56 + k * 20, k == 299 ? 3 : 0x22);
    EXPECT_TRUE(check(long_));
    // Changing just the last entry, at byte 56 + 299 * 20 = 6036, turns the answer round, which
    // proves that the hit came from there.
    test::putU32(long_, 56 + 299 * 20, 0x22);
    EXPECT_FALSE(check(long_));
}

TEST_F(BglDecoding, ZeroSizesEndTheirWalk)
{
    // An airport record of size 0 ends the section.
    Bytes zeroAirport = test::airportRecord("EDDF", false, 0, {});
    // A size of 0 would leave the walk on the same record for ever, so it has to stop; the good
    // airport behind it is therefore never reached.
    test::putU32(zeroAirport, 2, 0);
    ASSERT_EQ(decode(test::bglFile(zeroAirport + test::airportRecord("EDDF", false, 0, {}))), "");
    EXPECT_THAT(airports, IsEmpty());
    EXPECT_THAT(logText(), HasSubstr("==>    Warning: decodeSizeAtBoundary returned 0 at o2 = "));

    // A name subrecord of size 0 ends the airport's walks; the airport is still handed on.
    airports.clear();
    Bytes name = test::nameSub("Frankfurt");
    test::putU32(name, 2, 0);
    // The helipad comes before the broken name and is kept, while the parking behind it is lost.
    const AirportFileData& a = only({test::helipadSub(50.1, 8.6, 30.0f, 0.0f), name, test::parkingSub({{}}, false)});
    EXPECT_THAT(names(a), ElementsAre("helipad1"));
    EXPECT_THAT(logText(), HasSubstr("==>    Warning: decodeSizeAtBoundary returned 0 at o3 = "));
}

TEST_F(BglDecoding, LoopLimitsBoundTheWalks)
{
    // 9005 records of one word each after the airport, which claims to hold them all.
    // Id 0 and size 4: the size's high half is the next record's id, 0 as well.
    Bytes tiny(4, '\0');
    // The id is the low half of the word and the size starts in its high half, so 4 << 16 means id
    // 0 and size 4, and each step moves on by one word.
    test::putU32(tiny, 0, 4u << 16);
    Bytes filler;
    for (int k = 0; k < 9005; ++k)
        filler += tiny;
    Bytes airport = test::airportRecord("EDDF", false, 0, {});
    // The airport's size takes in the 9005 * 4 = 36020 bytes of filler, so its own walks meet them
    // as subrecords.
    test::putU32(airport, 2, static_cast<std::uint32_t>(airport.size() + filler.size()));
    ASSERT_EQ(decode(test::bglFile(airport + filler)), "");
    // Reaching the limit inside an airport ends those walks but does not lose the airport.
    ASSERT_EQ(airports.size(), 1u);
    const std::string log = logText();
    // The scan writes the code page 1252 dash; Log.txt keeps to UTF-8, so it arrives as that character.
    EXPECT_THAT(log,
                HasSubstr("Error: Maximum loop iterations reached (1) \xE2\x80\x94 possible corrupt SIA or malformed input"));
    EXPECT_THAT(log, HasSubstr("Error: Maximum loop iterations reached (3) \xE2\x80\x94 possible corrupt Airport Basic data"));

    airports.clear();
    // With the filler in front, the walk over the section's records runs into its limit instead,
    // and the airport behind it is not reached.
    ASSERT_EQ(decode(test::bglFile(filler + test::airportRecord("EDDF", false, 0, {}))), "");
    EXPECT_THAT(airports, IsEmpty());
    EXPECT_THAT(logText(),
                HasSubstr("Error: Maximum loop iterations reached (2) \xE2\x80\x94 possible corrupt BGL or malformed input."));
}

TEST_F(BglDecoding, ParkingPastTheFilesEndEndsTheFileButKeepsEarlierAirports)
{
    Bytes second = test::airportRecord("LEAB", false, 0, {test::parkingSub({{}, {}, {}}, false)});
    // The record still claims its full size, but its last 40 bytes, part of the parking entries,
    // are gone from the file.
    second.resize(second.size() - 40);
    const std::string error = decode(test::bglFile(test::airportRecord("EDDF", false, 0, {}) + second));
    EXPECT_THAT(error, HasSubstr("outside the file's"));
    ASSERT_EQ(airports.size(), 1u);
    EXPECT_EQ(airports[0].data.icao, "EDDF");
    // The error is written to the log and also reaches the caller, as the text returned by decode
    // shows.
    EXPECT_THAT(logText(), HasSubstr("==> Exception in lf_processBGLfile (std::ex): " + (dir / "test.bgl").string() +
                                     " \xE2\x80\x94 BGL word"));
}

// Truncated and bit-flipped copies of every real file and of a synthetic one: each read stays inside
// the file (the sanitizer builds check that), and the decoding either ends normally or with the
// out-of-range error, never anything else.
TEST_F(BglDecoding, DamagedCopiesNeverReadOutsideTheFile)
{
    std::vector<Bytes> originals;
    for (const char* f : {"LEAB_ADEP5_ARV187", "LEAB_ADEP4_ARV187", "LEAR_ADEX_ARV187", "LEAR_ADEX_ARV187_GA"})
        originals.push_back(test::readFileBytes(kRealFolder / (std::string(f) + ".bgl")));
    originals.push_back(
        test::bglFile(test::airportRecord("EDDF", true, 1000,
                                          {test::nameSub("Frankfurt"), test::helipadSub(50.1, 8.6, 30.0f, 0.0f),
                                           test::parkingSub({{.codes = 2}, {.number = 2}}, true)})));
    // A fixed seed makes the same damage on each run, so a failure can be repeated.
    std::mt19937 random(20261219);
    int damaged = 0;
    for (const Bytes& original : originals) {
        ASSERT_FALSE(original.empty());
        std::vector<Bytes> copies;
        // The step keeps the cuts to 300 at most for a file of any size: 3000 bytes give steps of
        // 11 and 273 cuts. The first cut, at 0, is the empty file.
        for (std::size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 300)
            copies.push_back(original.substr(0, cut));
        for (int k = 0; k < 300; ++k) {
            Bytes flipped = original;
            // Flips one to eight bits, growing with k; the same bit may be hit twice, which
            // restores it.
            for (int bits = 0; bits < 1 + k % 8; ++bits) {
                const std::size_t at = random() % flipped.size();
                flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
            }
            copies.push_back(std::move(flipped));
        }
        for (const Bytes& copy : copies) {
            airports.clear();
            test::writeFileBytes(dir / "damaged.bgl", copy);
            try {
                gf_decodeBglFile(dir / "damaged.bgl", handlers());
            } catch (const std::out_of_range&) {
                ++damaged;
            }
            // Runs after a throw as well, since airports handed on before the error must also be
            // sound.
            for (const Decoded& d : airports) {
                EXPECT_EQ(d.data.icao.size(), 4u);
                for (const FullStand& s : d.data.stands) {
                    ASSERT_TRUE(std::isfinite(s.stand.heading) && std::isfinite(s.stand.radius));
                    // A position that is not a number fails here too, as every comparison with it
                    // is false.
                    ASSERT_TRUE(s.stand.lat >= -90 && s.stand.lat <= 90 && s.stand.lon >= -180 && s.stand.lon <= 180);
                }
            }
        }
    }
    // Guards against a test that proves nothing: at least one copy must have reached the
    // out-of-range error.
    EXPECT_GT(damaged, 0);
}

TEST_F(BglDecoding, WordsHoldTheBytesOfAPartialLastWord)
{
    std::istringstream in(std::string("\x01\x02\x03\x04\x05\x06", 6));
    // Bytes are joined lowest first. The last two fill only the low half of their word and the
    // rest is zero, so no byte at the end of a file is lost.
    EXPECT_THAT(lf_readBglWords(in), ElementsAre(0x04030201u, 0x0605u));
    std::istringstream empty;
    EXPECT_THAT(lf_readBglWords(empty), IsEmpty());
}

} // namespace
} // namespace qrv
