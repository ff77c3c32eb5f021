// Loading the park airport's file as the run thread does when it takes a park airport: a local file of
// 512 stands with 100 options each, and its learned file with 20 learned options, a changed radius on
// every stand and 16 stands made by hand laid over it; then numbering, neighbours and quality factors.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <unistd.h>

#include "airports/airport_lookup.h"
#include "airports/park_file.h"
#include "airports/stands.h"

#include "stand_grid_file.h"

namespace {

using namespace qrv;
namespace fs = std::filesystem;

constexpr int kStands = 512;
constexpr int kColumns = 32;
constexpr int kOptionsPerStand = 100;
constexpr int kLearnedPerStand = 20;
constexpr int kManualStands = 16;
// 60 m between stand centres.
constexpr double kSpacingDeg = 60.0 / 1852.0 / 60.0;

// The program's folders for park airport files, in a temporary folder of their own.
class BenchFolder {
public:
    // The member folder_ is built before this body runs, so both directories are created after the
    // temporary folder is in place. The publisher's directory must exist before lf_writeFiles,
    // because an ofstream creates a file but not its parent folders.
    BenchFolder()
    {
        fs::create_directories(g_myThirdpartyFolder);
        fs::create_directories(g_learnedFolder / "thirdparty" / "Bench Publisher");
    }

private:
    bench::TempCurrentFolder folder_{"parkfile"};
};

// Needs a live BenchFolder. The learned file's stream is flushed and closed when this function
// returns, so a load that follows reads complete files.
void lf_writeFiles()
{
    const bench::StandGrid grid{kStands, kColumns, kSpacingDeg, kOptionsPerStand};
    bench::writeStandGridFile(g_myThirdpartyFolder / "BNCH.xml", "Bench", grid, [](int s, int o) {
        // Staggers the hours across stands and options and keeps the end value, start + 3, at 42
        // or less: stand 39 with option 5 gives 44 % 40 = 4, written as "4:7".
        const int start = (s + o) % 40;
        return fmt::format("reg=\"\" airl=\"SWR\" type=\"A320\" day=\"{}\" hh=\"{}:{}\" cs=\"SWR{}:LX{}\"", o % 7 + 1,
                           start, start + 3, 100 + o, 100 + o);
    });
    std::ofstream learned(g_learnedFolder / "thirdparty" / "Bench Publisher" / "BNCH.xml", std::ios::binary);
    learned << bench::kAirportFileMeta
            << "  <parameters>\n    <parameter name=\"airport_name\" value=\"Bench\" />\n"
               "    <parameter name=\"publisher\" value=\"Bench Publisher\" />\n"
               "    <parameter name=\"RANGE\" value=\"10\" />\n    <parameter name=\"WEEK\" value=\"true\" />\n"
               "  </parameters>\n  <parkpositions>\n";
    for (int s = 0; s < kStands; ++s) {
        // The radius cycles through 25.0 to 39.0 from stand to stand: s = 16 writes E17 with 26.0.
        learned << fmt::format("    <parkpos id=\"E{}\" radius_change=\"true\" radius=\"{:.1f}\">\n", s + 1,
                               25.0 + s % 15);
        // The learned options use another airline and other callsigns than the local file's, so
        // none of them repeats an option already there.
        for (int o = 0; o < kLearnedPerStand; ++o)
            learned << fmt::format(
                "      <opt reg=\"\" airl=\"EZY\" type=\"A319\" day=\"{}\" hh=\"{}\" cs=\"EZY{}\" />\n", o % 7 + 1,
                (s + o) % 48, 200 + o);
        learned << "    </parkpos>\n";
    }
    // The hand-made stands M1 to M16 form a single column at one longitude, 60 m apart, so M16
    // lies 900 m north of M1.
    for (int m = 0; m < kManualStands; ++m)
        learned << fmt::format("    <parkpos id=\"M{}\" latitude=\"{:.6f}\" longitude=\"8.540000\" heading=\"0.0\" "
                               "radius=\"15.0\" cargo=\"false\" ramp=\"false\" manual=\"true\" />\n",
                               m + 1, 47.45 + m * kSpacingDeg);
    learned << "  </parkpositions>\n</root>\n";
}

void BM_LoadParkFile512StandsWithLearnedOverlay(benchmark::State& state)
{
    const BenchFolder folder;
    lf_writeFiles();
    gf_reserveStands(kStandTableReserve);
    parkAirport = Airport{"BNCH", "", 47.45, 8.55, 1417.0, 1};
    const std::string path = (g_myThirdpartyFolder / "BNCH.xml").generic_string();
    for (auto _ : state) {
        // Emptying the table left by the previous pass stays out of the measured time; every pass
        // loads into an empty table with a fresh info.
        state.PauseTiming();
        gf_clearStands();
        ParkApfInfo info;
        state.ResumeTiming();
        const std::string error = gf_readApf(path, info);
        if (!error.empty())
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(standTable.data());
    }
    // Read before the table is cleared, so it shows what the last pass loaded.
    state.counters["stands"] = static_cast<double>(standTable.size());
    gf_clearStands();
    parkAirport = {};
}
BENCHMARK(BM_LoadParkFile512StandsWithLearnedOverlay)->Unit(benchmark::kMillisecond);

// The neighbour links alone (every pair of the 528 stands).
void BM_LinkNeighbours528Stands(benchmark::State& state)
{
    const BenchFolder folder;
    lf_writeFiles();
    parkAirport = Airport{"BNCH", "", 47.45, 8.55, 1417.0, 1};
    ParkApfInfo info;
    gf_clearStands();
    // The load happens once, outside the timing. After an error reported here the loop below runs
    // no iterations, and the cleanup still follows.
    if (!gf_readApf((g_myThirdpartyFolder / "BNCH.xml").generic_string(), info).empty())
        state.SkipWithError("not loaded");
    for (auto _ : state) {
        gf_linkNeighbours();
        benchmark::DoNotOptimize(standTable.data());
    }
    gf_clearStands();
    parkAirport = {};
}
BENCHMARK(BM_LinkNeighbours528Stands)->Unit(benchmark::kMillisecond);

// The neighbour links of a file of 100,000 stands: 316 x 316 stands of 30 m, 50 m apart.
void BM_LinkNeighbours100000Stands(benchmark::State& state)
{
    gf_clearStands();
    for (int row = 0; row < 316; ++row)
        for (int col = 0; col < 316; ++col) {
            const double lat = 47.45 + row * 50.0 / 1852.0 / 60.0;
            // A degree of longitude is shorter than one of latitude; dividing by 0.6755, close to
            // the cosine of 47.45 degrees, keeps the columns about 50 m apart like the rows.
            const double lon = 8.55 + col * 50.0 / 1852.0 / 60.0 / 0.6755;
            gf_appendStand(gf_makeStand(fmt::format("G{}", row * 316 + col), {}, lat, lon, 0.0, 30.0, false, false, false));
        }
    // These stands are appended directly instead of through gf_readApf, so they are numbered here,
    // from 1: index 0 gets id 1.
    for (std::size_t i = 0; i < standTable.size(); ++i)
        standTable[i].id = static_cast<std::uint32_t>(i + 1);
    for (auto _ : state) {
        gf_linkNeighbours();
        benchmark::DoNotOptimize(standTable.data());
    }
    // The exact count is 316 x 316 = 99,856, which the benchmark's name rounds up.
    state.counters["stands"] = static_cast<double>(standTable.size());
    gf_clearStands();
}
BENCHMARK(BM_LinkNeighbours100000Stands)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
