// The recordings' converter (tools/adsb2traffic): its filling rules on a small fixture, an exact line
// of the real trace, and every line of the converted Zurich recording read by the traffic reader.
#include "foundation/log.h"
#include "foundation/rt_state.h"
#include "marelby_config.h"
#include "support/temp_dir.h"
#include "tools/child_process.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qrv {
namespace {

const std::string kScript = std::string(MARELBY_SOURCE_DIR) + "/tools/adsb2traffic/adsb2traffic.py";

std::vector<std::string> lf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class ConverterTest : public testing::Test {
protected:
    // Runs the converter; its output file's lines.
    std::vector<std::string> convert(const std::string& recording, std::vector<std::string> options = {})
    {
        const auto out = dir / "traffic.txt";
        std::vector<std::string> args{"/usr/bin/python3", kScript, recording, "-o", out.string()};
        args.insert(args.end(), options.begin(), options.end());
        test::ChildProcess p(args, dir / "converter.log");
        EXPECT_TRUE(p.started());
        EXPECT_EQ(p.wait(), 0) << test::readFileBytes(dir / "converter.log");
        return lf_lines(test::readFileBytes(out));
    }
    test::TempDir dir;
};

TEST_F(ConverterTest, MissingValuesAreFilledByTheRules)
{
    // Aircraft 4b1614: in the air, then a report without altitude, speed and track, a second report of
    // the same second, then on the ground. Aircraft 0083c3: no callsign anywhere, reports out of order.
    test::writeFileBytes(dir / "rec.json", R"([
 {"timestamp":1000000,"icao24":"4b1614","callsign":"SWR1  ","latitude":47.0,"longitude":8.0,"altitude":2000.0,
  "groundspeed":150.0,"track":90.0,"vertical_rate":-500.0,"onground":false},
 {"timestamp":1010000,"icao24":"4b1614","callsign":null,"latitude":47.0,"longitude":8.01,"altitude":null,
  "groundspeed":null,"track":null,"vertical_rate":null,"onground":false},
 {"timestamp":1010000,"icao24":"4b1614","callsign":"SWR1","latitude":47.5,"longitude":8.5,"altitude":9.0,
  "groundspeed":1.0,"track":1.0,"vertical_rate":1.0,"onground":false},
 {"timestamp":1020000,"icao24":"4b1614","callsign":"SWR1","latitude":47.0,"longitude":8.01,"altitude":1400.0,
  "groundspeed":null,"track":null,"vertical_rate":null,"onground":true},
 {"timestamp":2005000,"icao24":"0083c3","callsign":"","latitude":47.1,"longitude":8.1,"altitude":null,
  "groundspeed":null,"track":null,"vertical_rate":null,"onground":false},
 {"timestamp":2000000,"icao24":"0083c3","callsign":null,"latitude":47.1,"longitude":8.1,"altitude":3000.0,
  "groundspeed":200.0,"track":180.0,"vertical_rate":0.0,"onground":false}
])");
    const auto lines = convert((dir / "rec.json").string(), {"--type", "B738"});
    const std::vector<std::string> expected{
        "TFC,4920852,47,8,2000,-500,,90,150,SWR1,B738,,,,1000.000,,,adsb,,,-1,,,0,,-1,,,",
        // 0.01 degree of longitude at 47 N in 10 s: 147.4 kt, bearing 90
        "TFC,4920852,47,8.01,2000,0,,90,147.4,SWR1,B738,,,,1010.000,,,adsb,,,-1,,,0,,-1,,,",
        "TFC,4920852,47,8.01,0,0,,90,0,SWR1,B738,,,,1020.000,,,adsb,,,-1,,,0,,-1,,,",
        "TFC,33731,47.1,8.1,3000,0,,180,200,0083C3,B738,,,,2000.000,,,adsb,,,-1,,,0,,-1,,,",
        "TFC,33731,47.1,8.1,3000,0,,180,0,0083C3,B738,,,,2005.000,,,adsb,,,-1,,,0,,-1,,,",
    };
    EXPECT_EQ(lines, expected);

    // Aligned: the second aircraft starts with the first one, plus the stagger.
    const auto aligned = convert((dir / "rec.json").string(), {"--align", "--stagger", "2"});
    ASSERT_EQ(aligned.size(), 5u);
    EXPECT_NE(aligned[1].find(",33731,"), std::string::npos) << aligned[1];
    EXPECT_NE(aligned[1].find(",1002.000,"), std::string::npos) << aligned[1];
    EXPECT_NE(aligned[1].find(",A320,"), std::string::npos) << "the default type";
}

TEST_F(ConverterTest, TraceKeepsItsOwnTypeRegistrationSourceAndDetails)
{
    const auto lines = convert(std::string(MARELBY_SHARED_DATA) + "/adsb/trace_full_ac671b.json");
    ASSERT_GT(lines.size(), 2000u);
    // The first point has no details: the callsign is the first one of the trace.
    EXPECT_EQ(lines[0], "TFC,11298587,16.777359,-88.036868,32000,0,,327.8,478.6,DAL1812,B739,N899DN,,,"
                        "1738703622.619,,,adsb_icao,,,-1,,,0,,-1,,,A3");
    // A point with true airspeed, roll and true heading in its details.
    EXPECT_EQ(lines[3], "TFC,11298587,16.833336,-88.059981,32000,0,,340.7,483.3,DAL1812,B739,N899DN,,,"
                        "1738703649.509,,,adsb_icao,,,460,,,-0.9,,336.63,,,A3");
}

std::string lf_field(const std::string& line, std::size_t index)
{
    std::istringstream in(line);
    std::string field;
    for (std::size_t i = 0; i <= index; ++i)
        std::getline(in, field, ',');
    return field;
}

TEST_F(ConverterTest, EveryLineOfTheZurichRecordingIsReadByTheTrafficReader)
{
    const auto lines = convert(std::string(MARELBY_SHARED_DATA) + "/adsb/zurich_airport.json.gz", {"--align"});
    ASSERT_GT(lines.size(), 14000u);

    test::ScopedCwd cwd(dir.path());
    gf_closeLogForTest();
    gf_openLog();
    const LatLon lszh{47.458056, 8.548056};
    g_trafficRangeNm = 200.0; // the approaches begin up to 60 nm out
    g_trafficReader.setReferencePosition(lszh);
    g_trafficReader.setParkAirport(ParkAirportView{true, lszh, 1416.0});
    g_trafficReader.setParkElevation(1416.0);
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.clear();
        g_trafficGate = true;
    }
    // Where the recording's positions jump, the ground speed worked out from them goes beyond what any
    // aircraft reports: those reports are field errors of the reader, and the only ones.
    constexpr double kMaxGroundSpeedKt = 4000.0;
    std::string expectedErrors;
    std::size_t jumps = 0;
    for (const auto& line : lines) {
        ASSERT_EQ(std::count(line.begin(), line.end(), ','), 28) << line;
        g_trafficReader.datagram = line;
        g_trafficReader.processLine();
        const std::string gs = lf_field(line, 8);
        if (std::stod(gs) > kMaxGroundSpeedKt) {
            expectedErrors += "exception in processLineSub: gs:" + gs + "\n";
            ++jumps;
        }
    }
    gf_flushLog();
    const auto log = test::readFileBytes("Log.txt");
    EXPECT_EQ(log.substr(log.find('\n') + 1), expectedErrors);
    EXPECT_LE(jumps, 5u);
    std::lock_guard lock(g_trafficMutex);
    // Every report is within the range; two ground reports of the recording lie over 40 nm from the
    // airport (recorded glitches) and are the only ones the ground filter drops.
    EXPECT_EQ(g_trafficQueue.size(), lines.size() - 2 - jumps);
    g_trafficQueue.clear();
    g_trafficGate = false;
    gf_closeLogForTest();
}

} // namespace
} // namespace qrv
