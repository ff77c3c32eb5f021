// Livery scan speed:
//   BM_OneLargeFile:   fltsim sections per second for one large aircraft.cfg;
//   BM_ScanTree/N:     the scan's own walk of a livery tree of N aircraft.cfg files (2,000, 20,000 and
//                      60,000) made from the real files in ../shared/data/aircraft-cfg (titles numbered
//                      so that each is new, every model and texture folder and flight-model file they
//                      name present), worker tasks on the worker limit, against the time that
//                      `find TREE -type f -name aircraft.cfg -print0 | xargs -0 cat` needs for the same
//                      files. Both run with the files in the page cache (each is run once first).
//   BM_ScanBareTree/N: the same with the aircraft.cfg files alone (no model, texture or flight-model
//                      files: every section ends incomplete), a tree of far fewer folders.
// Without the real files the tree benchmarks fail (MARELBY_SHARED_DATA names their folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbase/dbase.h"
#include "foundation/text_file.h"
#include "liveries/cfg_file_scan.h"
#include "liveries/cfg_keys.h"
#include "liveries/livery_data.h"
#include "liveries/livery_scan.h"
#include "liveries/scan_reports.h"
#include "marelby_config.h"

extern char** environ;

namespace {

using namespace qrv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLargeFileSections = 5000;
constexpr int kFilesPerGroup = 1000;
constexpr int kLargestTree = 60000;
constexpr int kLargestBareTree = 20000;
constexpr int kRounds = 3;

bool g_failed = false;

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

fs::path lf_sharedData()
{
    if (const char* env = std::getenv("MARELBY_SHARED_DATA"); env != nullptr && *env != '\0') return env;
    const auto shared = fs::path(MARELBY_SOURCE_DIR) / ".." / "shared" / "data";
    if (fs::exists(shared / "aircraft-cfg")) return shared;
    return fs::path(MARELBY_SOURCE_DIR) / "tests" / "data" / "shared";
}

// One real aircraft.cfg: its bytes cut into lines (ends kept), which of them are title lines, and the
// folders and files its sections name.
struct SourceFile {
    std::vector<std::string> rawLines;
    std::vector<bool> titleLine;
    std::set<std::string> folders; // "model.X", "texture.Y"
    std::set<std::string> airFiles;
    std::string model;
};

std::vector<SourceFile> lf_sources()
{
    std::vector<SourceFile> out;
    const fs::path folder = lf_sharedData() / "aircraft-cfg";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path path = entry.path() / "aircraft.cfg";
        std::string bytes;
        if (!gf_readFileBytes(path, bytes)) continue;
        std::vector<std::string> lines;
        if (!gf_linesAsUtf8(gf_detectCharsetOfBytes(bytes), bytes, path, lines)) continue;
        SourceFile f;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t nl = bytes.find('\n', start);
            const std::size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
            f.rawLines.push_back(bytes.substr(start, end - start));
            start = end;
        }
        const bool sameLines = f.rawLines.size() == lines.size(); // not so for UTF-16
        for (const std::string& line : lines) {
            std::string value;
            if (f.model.empty()) f.model = lf_atcModelValue(line);
            if (lf_readModel(line, value)) f.folders.insert("model." + value);
            if (lf_readTexture(line, value)) f.folders.insert("texture." + value);
            if (lf_readSim(line, value)) f.airFiles.insert(value + ".air");
            f.titleLine.push_back(sameLines && lf_readTitle(line, value));
        }
        f.folders.insert("model.");
        f.folders.insert("texture.");
        out.push_back(std::move(f));
    }
    return out;
}

// The largest tree, in groups of 1,000 aircraft folders: a smaller tree is made of its first groups,
// moved into a root of their own for the run and back afterwards.
class Trees {
public:
    Trees(bool bare, int files)
        : base_(fs::temp_directory_path() / fmt::format("marelby-bench-{}trees-{}", bare ? "bare" : "", ::getpid())),
          bare_(bare)
    {
        sources_ = lf_sources();
        if (sources_.empty()) return;
        for (const SourceFile& s : sources_)
            if (!s.model.empty()) dbaseAircrafts.insert(s.model);
        fs::create_directories(base_ / "groups");
        for (int k = 0; k < files; ++k) lf_writeAircraft(k);
    }
    ~Trees()
    {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    bool ok() const { return !sources_.empty(); }
    std::uintmax_t bytes(int files) const { return bytesPerFile_.empty() ? 0 : lf_sum(files); }

    // The root of a tree of n files, until release().
    fs::path take(int files)
    {
        const fs::path root = base_ / fmt::format("tree{}", files);
        fs::create_directories(root);
        for (int g = 0; g < files / kFilesPerGroup; ++g) fs::rename(lf_group(g), root / lf_groupName(g));
        return root;
    }
    void release(const fs::path& root, int files)
    {
        for (int g = 0; g < files / kFilesPerGroup; ++g) fs::rename(root / lf_groupName(g), lf_group(g));
        fs::remove(root);
    }

private:
    static std::string lf_groupName(int g) { return fmt::format("g{:02}", g); }
    fs::path lf_group(int g) const { return base_ / "groups" / lf_groupName(g); }
    std::uintmax_t lf_sum(int files) const
    {
        std::uintmax_t sum = 0;
        for (int k = 0; k < files; ++k) sum += bytesPerFile_[static_cast<std::size_t>(k)];
        return sum;
    }
    void lf_writeAircraft(int k)
    {
        const SourceFile& s = sources_[static_cast<std::size_t>(k) % sources_.size()];
        const fs::path folder = lf_group(k / kFilesPerGroup) / fmt::format("SimObjects/Airplanes/aircraft{:05}", k);
        fs::create_directories(folder);
        std::string text;
        for (std::size_t i = 0; i < s.rawLines.size(); ++i) {
            std::string line = s.rawLines[i];
            if (i < s.titleLine.size() && s.titleLine[i]) {
                // A title of its own: the number goes before the line end.
                std::size_t at = line.size();
                while (at > 0 && (line[at - 1] == '\n' || line[at - 1] == '\r')) --at;
                line.insert(at, fmt::format(" {}", k));
            }
            text += line;
        }
        std::ofstream(folder / "aircraft.cfg", std::ios::binary) << text;
        bytesPerFile_.push_back(text.size());
        if (bare_) return;
        for (const std::string& f : s.folders) fs::create_directories(folder / f);
        for (const std::string& f : s.airFiles) std::ofstream(folder / f, std::ios::binary).put('\0');
    }

    fs::path base_;
    bool bare_ = false;
    std::vector<SourceFile> sources_;
    std::vector<std::uintmax_t> bytesPerFile_;
};

// Made when a tree benchmark first runs (60,000 files take a while), removed at the end of main.
std::unique_ptr<Trees> g_trees;
std::unique_ptr<Trees> g_bareTrees;
Trees& lf_trees(bool bare)
{
    std::unique_ptr<Trees>& trees = bare ? g_bareTrees : g_trees;
    if (!trees) trees = std::make_unique<Trees>(bare, bare ? kLargestBareTree : kLargestTree);
    return *trees;
}

// find | xargs cat, the path passed as an argument of the shell, never as part of its command text.
double lf_catSeconds(const fs::path& root)
{
    std::vector<std::string> args = {"/bin/sh", "-c",
                                     "find \"$1\" -type f -name aircraft.cfg -print0 | xargs -0 cat > /dev/null", "sh",
                                     root.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double lf_scanSeconds(const fs::path& root, std::size_t& records)
{
    liveryList.clear();
    lf_clearScanCollections();
    const auto t0 = Clock::now();
    lf_searchLiveriesInFolder(1, root);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    records = liveryList.size();
    liveryList.clear();
    lf_clearScanCollections();
    return seconds;
}

struct TreeFigures {
    double scanS = 0.0;
    double catS = 0.0;
    std::size_t records = 0;
    std::uintmax_t bytes = 0;
};
std::map<std::pair<bool, std::int64_t>, TreeFigures> g_treeFigures;

void lf_scanTree(benchmark::State& state, bool bare)
{
    Trees& trees = lf_trees(bare);
    if (!trees.ok()) {
        g_failed = true;
        state.SkipWithError(("no input: no aircraft.cfg files in " + (lf_sharedData() / "aircraft-cfg").string() +
                             " (set MARELBY_SHARED_DATA)")
                                .c_str());
        return;
    }
    const int files = static_cast<int>(state.range(0));
    const unsigned hardware = std::thread::hardware_concurrency();
    g_workerLimit = hardware == 0 ? 2 : static_cast<std::int32_t>(hardware);
    const fs::path root = trees.take(files);
    TreeFigures f;
    f.bytes = trees.bytes(files);
    lf_catSeconds(root); // into the page cache
    lf_scanSeconds(root, f.records);
    for (auto _ : state) {
        double scan = 0.0, cat = 0.0;
        for (int r = 0; r < kRounds; ++r) {
            cat += lf_catSeconds(root);
            scan += lf_scanSeconds(root, f.records);
        }
        f.scanS = scan / kRounds;
        f.catS = cat / kRounds;
        state.SetIterationTime(f.scanS);
    }
    trees.release(root, files);
    g_treeFigures[{bare, files}] = f;
    state.counters["cat_s"] = f.catS;
    state.counters["ratio_to_cat"] = f.scanS / f.catS;
    state.counters["us_per_file"] = f.scanS * 1e6 / files;
    state.counters["records"] = static_cast<double>(f.records);
    state.counters["workers"] = g_workerLimit;
}
void BM_ScanTree(benchmark::State& state) { lf_scanTree(state, false); }
void BM_ScanBareTree(benchmark::State& state) { lf_scanTree(state, true); }
BENCHMARK(BM_ScanTree)->Arg(2000)->Arg(20000)->Arg(60000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBareTree)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OneLargeFile(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / fmt::format("marelby-bench-large-{}", ::getpid());
    fs::create_directories(dir / "model.");
    fs::create_directories(dir / "texture.klm");
    std::ofstream(dir / "b738.air").put('\0');
    dbaseAircrafts.insert("B738");
    dbaseLarge.insert("B738");
    dbaseIcaoAirlines.insert("KLM");
    std::string text = header();
    for (int n = 0; n < kLargeFileSections; ++n) {
        text += section(0, n);
    }
    const fs::path path = dir / "large_aircraft.cfg";
    std::ofstream(path, std::ios::binary) << text;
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
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_OneLargeFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_trees.reset();
    g_bareTrees.reset();
    if (!g_treeFigures.empty()) {
        std::printf("\nLivery scan against find | xargs cat of the same aircraft.cfg files (page cache warm, %d "
                    "workers)\n",
                    g_workerLimit);
        std::printf("  %-28s %8s %10s %10s %10s %8s %12s %10s\n", "tree", "files", "MB", "scan s", "cat s", "ratio",
                    "us/file", "liveries");
        for (const auto& [key, f] : g_treeFigures)
            std::printf("  %-28s %8lld %10.1f %10.3f %10.3f %8.2f %12.1f %10zu\n",
                        key.first ? "aircraft.cfg files alone" : "with the folders they name",
                        static_cast<long long>(key.second), static_cast<double>(f.bytes) / 1e6, f.scanS, f.catS,
                        f.scanS / f.catS, f.scanS * 1e6 / key.second, f.records);
    }
    if (g_failed) {
        std::fprintf(stderr, "bench_liveries_scan: input files are missing, see the errors above\n");
        return 1;
    }
    return 0;
}
