// Livery scan parsing speed: fltsim sections per second for one large aircraft.cfg, and for 1,000 small
// files run as the scan runs them (one worker task per file, at most g_workerLimit at once).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

#include "dbase/dbase.h"
#include "liveries/cfg_file_scan.h"
#include "liveries/scan_reports.h"

namespace {

using namespace qrv;

constexpr int kLargeFileSections = 5000;
constexpr int kSmallFiles = 1000;
constexpr int kSmallFileSections = 10;

// A realistic section: keys padded with tabs, comments, keys the scan does not read.
std::string section(int file, int n)
{
    return fmt::format("[fltsim.{}]\n"
                       "title\t\t\t= Boeing 737-800 KLM livery {} of file {} // repaint\n"
                       "sim\t\t\t= b738\n"
                       "model\t\t\t=\n"
                       "panel\t\t\t=\n"
                       "sound\t\t\t=\n"
                       "texture\t\t\t= klm\n"
                       "atc_airline\t\t= KLM\n"
                       "atc_flight_number\t= 1{}\n"
                       "atc_id\t\t\t= PH-B{:02}\n"
                       "atc_parking_types\t= GATE, RAMP\n"
                       "atc_parking_codes\t= KLMX\n"
                       "ui_manufacturer\t\t= \"Boeing\"\n"
                       "ui_type\t\t\t= \"737-800\"\n"
                       "ui_variation\t\t= \"KLM\"\n"
                       "description\t\t= One of the liveries [with brackets], made for the benchmark.\n"
                       "//visual_damage=0\n\n",
                       n, n, file, n, n % 100);
}

std::string header()
{
    return "[General]\natc_type=BOEING\natc_model=B738\nperformance=\n\n";
}

class ScanFolder {
public:
    ScanFolder()
    {
        root_ = std::filesystem::temp_directory_path() / fmt::format("marelby-bench-{}", ::getpid());
        std::filesystem::create_directories(root_ / "model.");
        std::filesystem::create_directories(root_ / "texture.klm");
        std::ofstream(root_ / "b738.air").put('\0');
        dbaseAircrafts = {"B738"};
        dbaseLarge = {"B738"};
        dbaseIcaoAirlines = {"KLM"};
    }
    ~ScanFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::filesystem::path root_;
};

const ScanFolder& folder()
{
    static const ScanFolder f;
    return f;
}

void BM_OneLargeFile(benchmark::State& state)
{
    std::string text = header();
    for (int n = 0; n < kLargeFileSections; ++n) {
        text += section(0, n);
    }
    const std::filesystem::path path = folder().write("large_aircraft.cfg", text);
    std::size_t records = 0;
    for (auto _ : state) {
        ++g_activeWorkers;
        records = lf_searchLiveriesinFile(1, path).size();
        state.PauseTiming();
        lf_clearScanCollections(); // the titles are taken again in the next round
        state.ResumeTiming();
    }
    if (records != kLargeFileSections) {
        state.SkipWithError("not every section became a livery");
    }
    state.SetItemsProcessed(state.iterations() * kLargeFileSections);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_OneLargeFile)->Unit(benchmark::kMillisecond);

void BM_ThousandFilesOnTheWorkerLimit(benchmark::State& state)
{
    std::vector<std::filesystem::path> paths;
    for (int f = 0; f < kSmallFiles; ++f) {
        std::string text = header();
        for (int n = 0; n < kSmallFileSections; ++n) {
            text += section(f, n);
        }
        paths.push_back(folder().write(fmt::format("aircraft{}.cfg", f), text));
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    g_workerLimit = hardware == 0 ? 2 : static_cast<std::int32_t>(hardware);
    std::size_t records = 0;
    for (auto _ : state) {
        std::vector<std::future<std::list<LiveryData>>> futures;
        futures.reserve(paths.size());
        for (const std::filesystem::path& path : paths) {
            while (g_activeWorkers.load() >= g_workerLimit) {
                std::this_thread::yield();
            }
            ++g_activeWorkers;
            std::packaged_task<std::list<LiveryData>()> task([path] { return lf_searchLiveriesinFile(1, path); });
            futures.push_back(task.get_future());
            std::thread(std::move(task)).detach();
        }
        records = 0;
        for (auto& future : futures) {
            records += future.get().size();
        }
        state.PauseTiming();
        lf_clearScanCollections();
        state.ResumeTiming();
    }
    if (records != static_cast<std::size_t>(kSmallFiles * kSmallFileSections)) {
        state.SkipWithError("not every section became a livery");
    }
    state.counters["workers"] = g_workerLimit;
    state.SetItemsProcessed(state.iterations() * kSmallFiles * kSmallFileSections);
}
BENCHMARK(BM_ThousandFilesOnTheWorkerLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
