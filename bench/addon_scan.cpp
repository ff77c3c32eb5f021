// The add-on airports scan over a tree of 3,000 scenery files, against the time it takes only to read
// the same files' bytes. The files are the real compiled scenery files of the test corpus, copied under
// 3,000 names: airport files get an airport code of their own (so that each gives its own generated
// airport file), the others have their airport section renamed, as an add-on's object and terrain files
// have none. The argument is the percentage of airport files.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "airports/addon_scan.h"
#include "airports/addon_scan_log.h"
#include "airports/airports_table.h"
#include "airports/scenery_airport_file.h"
#include "foundation/parameter_table.h"
#include "liveries/scan_reports.h"
#include "marelby_config.h"

namespace {

using namespace qrv;
namespace fs = std::filesystem;

constexpr int kFiles = 3000;
constexpr int kFilesPerFolder = 50;
const char* const kRealFiles[] = {"LEAB_ADEP5_ARV187.bgl", "LEAB_ADEP4_ARV187.bgl", "LEAR_ADEX_ARV187.bgl",
                                  "LEAR_ADEX_ARV187_GA.bgl"};

fs::path lf_sharedData()
{
    const fs::path shared = fs::path(MARELBY_SOURCE_DIR) / ".." / "shared" / "data" / "bgl";
    return fs::exists(shared) ? shared : fs::path(MARELBY_SOURCE_DIR) / "tests" / "data" / "shared" / "bgl";
}

std::string lf_readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t lf_u32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void lf_putU32(std::string& b, std::size_t at, std::uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// "A000" .. "J999" packed as the scenery files pack an airport code.
std::string lf_code(int k)
{
    return fmt::format("{}{:03}", static_cast<char>('A' + k / 1000), k % 1000);
}
std::uint32_t lf_packed(const std::string& code)
{
    std::uint32_t v = 0;
    for (char c : code)
        v = v * 38 + (c >= 'A' ? static_cast<std::uint32_t>(c - 'A' + 12) : static_cast<std::uint32_t>(c - '0' + 2));
    return v << 5;
}

// A program folder with the tree, the current folder while it lives.
class ScanFolder {
public:
    explicit ScanFolder(int airportPercent)
    {
        root_ = fs::temp_directory_path() / fmt::format("marelby-bench-scan-{}", ::getpid());
        fs::remove_all(root_);
        for (const char* folder : {"output/info", "airports/my_ORBX", "airports/my_thirdparty", "data"})
            fs::create_directories(root_ / folder);
        old_ = fs::current_path();
        fs::current_path(root_);
        gf_setDataFolder(root_ / "data");

        std::vector<std::string> originals;
        for (const char* name : kRealFiles)
            originals.push_back(lf_readAll(lf_sharedData() / name));
        for (int k = 0; k < kFiles; ++k) {
            std::string bytes = originals[static_cast<std::size_t>(k) % originals.size()];
            // Section 0 is the airport section; its record's code is at +40.
            const std::size_t record = lf_u32(bytes, lf_u32(bytes, 56 + 12) + 8);
            if (k % 100 < airportPercent) {
                const std::string code = lf_code(k);
                lf_putU32(bytes, record + 40, lf_packed(code));
                rtAirportCodes.insert(code);
                ++airports_;
            } else {
                lf_putU32(bytes, 56, 0x99);
            }
            const fs::path file =
                root_ / "addons" / fmt::format("scenery{:03}", k / kFilesPerFolder) / fmt::format("file{:04}.bgl", k);
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes_ += bytes.size();
            files_.push_back(file);
        }
        afolder[0].setValue((root_ / "addons").string());
        const unsigned threads = std::thread::hardware_concurrency();
        g_workerLimit = threads > 0 ? static_cast<std::int32_t>(threads) : 2;
    }
    ~ScanFolder()
    {
        afolder[0].setValue("");
        fs::current_path(old_);
        gf_clearAirportsForTest();
        gf_clearScanLog();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::vector<fs::path>& files() const { return files_; }
    std::uint64_t bytes() const { return bytes_; }
    int airports() const { return airports_; }

private:
    fs::path root_;
    fs::path old_;
    std::vector<fs::path> files_;
    std::uint64_t bytes_ = 0;
    int airports_ = 0;
};

void lf_counters(benchmark::State& state, const ScanFolder& folder)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["files"] = static_cast<double>(folder.files().size());
    state.counters["airport_files"] = folder.airports();
    state.counters["MB"] = static_cast<double>(folder.bytes()) / 1e6;
    state.counters["maxrss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The baseline: every file's bytes read once, one after the other.
void BM_ReadTreeBytes(benchmark::State& state)
{
    const ScanFolder folder(static_cast<int>(state.range(0)));
    std::vector<char> buffer;
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (const fs::path& file : folder.files()) {
            std::ifstream in(file, std::ios::binary | std::ios::ate);
            buffer.resize(static_cast<std::size_t>(in.tellg()));
            in.seekg(0);
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            total += static_cast<std::uint64_t>(in.gcount());
        }
        benchmark::DoNotOptimize(total);
    }
    lf_counters(state, folder);
}
BENCHMARK(BM_ReadTreeBytes)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole scan as the start-up runs it: the search, the decoding tasks, the generated and redirect
// files, the scan log, the airports still to be learned and their zip. The scenery is the same at every
// scan, as when the user scans again (the first scan, untimed, finds the user folders empty).
void BM_ScanAddonAirports(benchmark::State& state)
{
    const ScanFolder folder(static_cast<int>(state.range(0)));
    SCAN_AIRPORTS.value = true;
    gf_scanAddonAirports(fs::path("/nonexistent/P3D/Scenery"), 3);
    for (auto _ : state) {
        SCAN_AIRPORTS.value = true;
        gf_scanAddonAirports(fs::path("/nonexistent/P3D/Scenery"), 3);
    }
    lf_counters(state, folder);
}
BENCHMARK(BM_ScanAddonAirports)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scan with the user folders, the scan's record and "tblo" removed before each one, as on the
// first scan of the scenery: every redirect and generated file is written, and the zip made.
void BM_ScanAddonAirportsFirstTime(benchmark::State& state)
{
    const ScanFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* written : {"airports/my_ORBX", "airports/my_thirdparty"}) {
            fs::remove_all(written);
            fs::create_directories(written);
        }
        fs::remove("airports/addon_scan_files.txt");
        fs::remove_all("tblo");
        state.ResumeTiming();
        SCAN_AIRPORTS.value = true;
        gf_scanAddonAirports(fs::path("/nonexistent/P3D/Scenery"), 3);
    }
    lf_counters(state, folder);
}
BENCHMARK(BM_ScanAddonAirportsFirstTime)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The search and the decoding tasks alone (with the redirect and generated files they write), without the
// scan log, the airports still to be learned and their zip.
void BM_SearchAndDecode(benchmark::State& state)
{
    const ScanFolder folder(static_cast<int>(state.range(0)));
    const std::vector<fs::path> folders{fs::path("addons")};
    for (auto _ : state) {
        lf_scanAirportFolders(folders, fs::path("/nonexistent/P3D/Scenery"),
                              [](const fs::path& bgl) { lf_processBGLfile(bgl, 3); });
        gf_clearScanLog();
    }
    lf_counters(state, folder);
}
BENCHMARK(BM_SearchAndDecode)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
