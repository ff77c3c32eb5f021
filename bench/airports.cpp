// Reading speed of the airports data: the real airports data set (decryption, XML, table and code set,
// as at start-up), and a park airport file of 512 stands with 100 options each, loaded and read into the
// stand table as the run thread does when it takes a park airport.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <unistd.h>

#include <pugixml.hpp>

#include "airports/airport_file.h"
#include "airports/airports_table.h"
#include "airports/stands.h"
#include "foundation/decrypt.h"
#include "marelby_config.h"

namespace {

using namespace qrv;
namespace fs = std::filesystem;

constexpr int kStands = 512;
// Together with kStands this gives 512 * 100 = 51,200 opt elements in the file.
constexpr int kOptionsPerStand = 100;

// A program folder of its own, the current folder while it lives.
class BenchFolder {
public:
    // The process id in the name keeps two runs at the same time out of each other's files. The
    // old current folder has to be taken before the change, or the destructor could not go back to
    // it.
    BenchFolder()
    {
        root_ = fs::temp_directory_path() / fmt::format("marelby-bench-airports-{}", ::getpid());
        fs::create_directories(root_ / "input");
        old_ = fs::current_path();
        fs::current_path(root_);
    }
    // Leaves the folder before removing it, so that the process does not stay in a deleted one.
    // The error_code form keeps a failed removal from throwing out of the destructor.
    ~BenchFolder()
    {
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
    fs::path old_;
};

void BM_ReadAirportsDataSet(benchmark::State& state)
{
    const BenchFolder folder;
    // Encrypted once, outside the timed loop, so that only the decryption counts.
    gf_streamEncrypt(fs::path(MARELBY_SOURCE_DIR) / "data" / "airports.xml", folder.root() / "input" / "airports.enc",
                     gf_configuredDatasetKey());
    for (auto _ : state) {
        // Each round starts from cleared airports, and the clearing is part of the measured time.
        gf_clearAirportsForTest();
        if (!gf_readAirports())
            state.SkipWithError("no airports read");
        benchmark::DoNotOptimize(airportTable.data());
    }
    state.counters["airports"] = static_cast<double>(airportTable.size());
    gf_clearAirportsForTest();
}
BENCHMARK(BM_ReadAirportsDataSet)->Unit(benchmark::kMillisecond);

void lf_writeParkFile(const fs::path& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <meta>\n"
           "    <info name=\"author\" value=\"Marelby_P3D\" />\n    <info name=\"copyright\" value=\"bench\" />\n"
           "  </meta>\n  <parameters>\n    <parameter name=\"airport_name\" value=\"Bench\" />\n"
           "    <parameter name=\"altitude\" value=\"1417\" />\n  </parameters>\n  <parkpositions>\n";
    for (int s = 0; s < kStands; ++s) {
        // The values vary with the stand number but stay in range: stand index 52 gives heading
        // 364 % 360 = 4.0 and radius 20 + 22 = 42.0. The factor 1.0 makes the heading a double,
        // which the .1f format needs.
        out << fmt::format("    <parkpos id=\"E{}\" latitude=\"{:.6f}\" longitude=\"{:.6f}\" heading=\"{:.1f}\" "
                           "radius=\"{:.1f}\" cargo=\"false\" ramp=\"{}\">\n",
                           s + 1, 47.45 + s * 0.0001, 8.55 + s * 0.0001, (s * 7) % 360 * 1.0, 20.0 + s % 30,
                           s % 5 == 0 ? "true" : "false");
        for (int o = 0; o < kOptionsPerStand; ++o) {
            // Start runs from 0 to 39 and wraps: s = 39, o = 2 gives 41 % 40 = 1, written as hh
            // "1:4". With s = 27 and o = 5 the registration is HB-J05B, the same as at s = 1,
            // since the letter repeats every 26 stands.
            const int start = (s + o) % 40;
            out << fmt::format("      <opt reg=\"HB-J{:02}{}\" airl=\"SWR\" type=\"A320\" day=\"{}\" hh=\"{}:{}\" "
                               "cs=\"SWR{}:LX{}\" />\n",
                               o % 100, static_cast<char>('A' + s % 26), o % 7 + 1, start, start + 3, 100 + o,
                               100 + o);
        }
        out << "    </parkpos>\n";
    }
    out << "  </parkpositions>\n</root>\n";
}

void BM_ReadParkFile512Stands100Options(benchmark::State& state)
{
    const BenchFolder folder;
    const fs::path path = folder.root() / "park_airport.xml";
    lf_writeParkFile(path);
    gf_reserveStands(kStandTableReserve);
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str()))
            state.SkipWithError("file not loaded");
        gf_readParkpositions(doc);
        benchmark::DoNotOptimize(standTable.data());
        // Emptying the stand table for the next round is not timed. The document is destroyed
        // after the timing resumes, so freeing its tree is.
        state.PauseTiming();
        gf_clearStands();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
    gf_clearStands();
}
BENCHMARK(BM_ReadParkFile512Stands100Options)->Unit(benchmark::kMillisecond);

// The XML library's share of it: the same file loaded, not read.
void BM_LoadParkFile512Stands100Options(benchmark::State& state)
{
    const BenchFolder folder;
    const fs::path path = folder.root() / "park_airport.xml";
    lf_writeParkFile(path);
    // The document is built and freed inside the timed loop here too, so the difference between
    // the two benchmarks is about the cost of gf_readParkpositions.
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str()))
            state.SkipWithError("file not loaded");
        benchmark::DoNotOptimize(doc.first_child());
    }
}
BENCHMARK(BM_LoadParkFile512Stands100Options)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
