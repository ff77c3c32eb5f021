// The fidelity report (tools/fidelity): a trace made to the figure against a small traffic file, so that
// each figure of the report can be checked against what was built into the trace.
#include "marelby_config.h"
#include "support/temp_dir.h"
#include "tools/child_process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qrv {
namespace {

const std::string kScript = std::string(MARELBY_SOURCE_DIR) + "/tools/fidelity/fidelity.py";
constexpr double kStart = 1800000000.0; // wall time of rtfeed's first line
constexpr double kT0 = 1000.0;          // the first data time of the traffic file

// The real aircraft AAA1, k seconds after the first report: north at 0.001 degrees (111 m) a second,
// climbing at 600 ft/min.
double lf_lat(double k) { return 47.0 + 0.001 * k; }
double lf_alt(double k) { return 5000.0 + 10.0 * k; }

std::string lf_traffic()
{
    std::string out;
    auto line = [&](std::uint32_t hex, const char* cs, double k, double lat, double alt) {
        std::vector<std::string> f(29);
        f[0] = "TFC";
        f[1] = std::to_string(hex);
        f[2] = fmt::format("{:.6f}", lat);
        f[3] = "8.000000";
        f[4] = fmt::format("{:.0f}", alt);
        f[8] = "216";
        f[9] = cs;
        f[10] = "A320";
        f[14] = fmt::format("{:.3f}", kT0 + k);
        std::string l;
        for (std::size_t i = 0; i < f.size(); ++i) l += (i ? "," : "") + f[i];
        out += l + "\n";
    };
    for (int k = 0; k <= 200; ++k) {
        line(4000001, "AAA1", k, lf_lat(k), lf_alt(k));
        if (k == 5) line(4000002, "BBB1", k, 47.5, 9000);
    }
    return out;
}

// The stand-in's trace of AAA1 played lagSeconds behind the reports, and the user's aircraft.
std::string lf_trace(double lagSeconds)
{
    std::string out = "time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground,atc_id,address,wall_s\n";
    for (int j = 0; j <= 170; ++j) {
        const double w = kStart + 30.0 + j;
        out += fmt::format("{}.00,1,User,47.000000,8.000000,5200.0,0.0,1,,0,{:.3f}\n", j, w);
        const double k = w - kStart - lagSeconds;
        if (k < 0) continue;
        out += fmt::format("{}.00,101,Airbus A320,{:.7f},8.0000000,{:.1f},0.0,0,AAA1,4000001,{:.3f}\n", j, lf_lat(k),
                           lf_alt(k), w);
    }
    return out;
}

class FidelityTest : public testing::Test {
protected:
    nlohmann::json report(double lagSeconds)
    {
        test::writeFileBytes(dir / "traffic.txt", lf_traffic());
        test::writeFileBytes(dir / "trace.csv", lf_trace(lagSeconds));
        test::writeFileBytes(dir / "Log.txt", "10:00:05 not created (no livery at matching depth 5): BBB1, hexid:4000002\n");
        test::writeFileBytes(dir / "s.json", R"({"terrainElevationFt": 5200})");
        test::ChildProcess p({"/usr/bin/python3", kScript, (dir / "trace.csv").string(), (dir / "traffic.txt").string(),
                              "--start", fmt::format("{:.3f}", kStart), "--log", (dir / "Log.txt").string(),
                              "--scenario", (dir / "s.json").string(), "--json", (dir / "fidelity.json").string()},
                             dir / "fidelity.out");
        EXPECT_TRUE(p.started());
        EXPECT_EQ(p.wait(), 0) << test::readFileBytes(dir / "fidelity.out");
        return nlohmann::json::parse(test::readFileBytes(dir / "fidelity.json"));
    }
    static double median(const nlohmann::json& values)
    {
        std::vector<double> v = values.get<std::vector<double>>();
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() / 2];
    }
    test::TempDir dir;
};

TEST_F(FidelityTest, FiguresOfATraceThatTrailsBy30Seconds)
{
    const auto r = report(30.0);
    ASSERT_EQ(r["aircraft"].size(), 1u);
    const auto& a = r["aircraft"][0];
    EXPECT_EQ(a["cs"], "AAA1");
    EXPECT_NEAR(median(a["delay"]), 30.0, 0.05);
    EXPECT_LT(a["air_err"].get<std::vector<double>>().back(), 1.0);
    EXPECT_NEAR(median(a["alt_err"]), 0.0, 0.5);
    EXPECT_NEAR(a["max_vs"].get<double>(), 600.0, 1.0);
    EXPECT_NEAR(a["max_jump_m"].get<double>(), 111.2, 0.5);
    // Below the terrain of 5200 ft: the first 20 seconds (5000 to 5190 ft).
    EXPECT_EQ(a["below_s"], 20);
    EXPECT_EQ(a["frozen_s"], 0);
    EXPECT_EQ(r["received"], 2);
    EXPECT_EQ(r["created"], 1);
    ASSERT_EQ(r["never_created"].size(), 1u);
    EXPECT_EQ(r["never_created"][0]["cs"], "BBB1");
    EXPECT_EQ(r["never_created"][0]["reason"], "no livery at matching depth 5");
    EXPECT_NE(test::readFileBytes(dir / "fidelity.out").find("never created: 4000002 BBB1: no livery at matching depth 5"),
              std::string::npos);
}

TEST_F(FidelityTest, ATraceTwoSecondsLateShowsInTheDelayAndTheError)
{
    const auto r = report(32.0);
    const auto& a = r["aircraft"][0];
    EXPECT_NEAR(median(a["delay"]), 32.0, 0.05);
    EXPECT_NEAR(median(a["air_err"]), 2 * 111.2, 1.0); // two seconds of flight
    EXPECT_NEAR(median(a["alt_err"]), 20.0, 0.5);
}

// Two aircraft standing on the ground, objects that never move: the reports of one taxi north at 8 m/s,
// those of the other hop 150 m back and forth every 7 s. Only the first is frozen while its reports move
// (the medians of the hopper's windows may line up for a few seconds).
TEST_F(FidelityTest, FrozenOnTheGroundCountsNetMovementNotHops)
{
    std::string traffic;
    std::string trace = "time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground,atc_id,address,wall_s\n";
    auto line = [&](std::uint32_t hex, double k, double lat) {
        std::vector<std::string> f(29);
        f[0] = "TFC";
        f[1] = std::to_string(hex);
        f[2] = fmt::format("{:.6f}", lat);
        f[3] = "8.000000";
        f[4] = "0";
        f[8] = "10";
        f[9] = hex == 4000001 ? "TAXI1" : "HOPS1";
        f[10] = "A320";
        f[14] = fmt::format("{:.3f}", kT0 + k);
        for (std::size_t i = 0; i < f.size(); ++i) traffic += (i ? "," : "") + f[i];
        traffic += "\n";
    };
    for (int k = 0; k <= 200; ++k) {
        line(4000001, k, 47.0 + 8.0 / 111195.0 * k);
        line(4000002, k, 47.01 + ((k / 7) % 2 ? 150.0 / 111195.0 : 0.0));
    }
    for (int j = 0; j <= 170; ++j) {
        const double w = kStart + 30.0 + j;
        trace += fmt::format("{}.00,1,User,47.000000,8.000000,1416.0,0.0,1,,0,{:.3f}\n", j, w);
        trace += fmt::format("{}.00,101,Airbus A320,47.0000000,8.0000000,1416.0,0.0,1,TAXI1,4000001,{:.3f}\n", j, w);
        trace += fmt::format("{}.00,102,Airbus A320,47.0100000,8.0000000,1416.0,0.0,1,HOPS1,4000002,{:.3f}\n", j, w);
    }
    test::writeFileBytes(dir / "traffic.txt", traffic);
    test::writeFileBytes(dir / "trace.csv", trace);
    test::ChildProcess p({"/usr/bin/python3", kScript, (dir / "trace.csv").string(), (dir / "traffic.txt").string(),
                          "--start", fmt::format("{:.3f}", kStart), "--json", (dir / "fidelity.json").string()},
                         dir / "fidelity.out");
    ASSERT_TRUE(p.started());
    ASSERT_EQ(p.wait(), 0) << test::readFileBytes(dir / "fidelity.out");
    const auto r = nlohmann::json::parse(test::readFileBytes(dir / "fidelity.json"));
    ASSERT_EQ(r["aircraft"].size(), 2u);
    EXPECT_GT(r["aircraft"][0]["frozen_s"], 120);
    EXPECT_LT(r["aircraft"][1]["frozen_s"], 10);
}

} // namespace
} // namespace qrv
