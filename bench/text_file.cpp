// Reading users' text files: charset detection and reading as UTF-8 lines for the real aircraft.cfg
// files of every encoding, and a single save of one parameter into a full "parameters.xml".
#include <benchmark/benchmark.h>

#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/text_file.h"
#include "marelby_config.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace qrv;

// The real aircraft.cfg files: $MARELBY_SHARED_DATA, else the workplace's shared copy, else the copy
// kept with the tests.
std::filesystem::path lf_sharedData()
{
    if (const char* env = std::getenv("MARELBY_SHARED_DATA"); env != nullptr && *env != '\0') return env;
    const auto shared = std::filesystem::path(MARELBY_SOURCE_DIR) / ".." / "shared" / "data";
    if (std::filesystem::exists(shared / "aircraft-cfg")) return shared;
    return std::filesystem::path(MARELBY_SOURCE_DIR) / "tests" / "data" / "shared";
}

bool g_inputMissing = false;

// Detect, then read (two opens), or read once and detect from the bytes (what the livery scan does).
void lf_readCfg(benchmark::State& state, const char* folder, bool once = false)
{
    const auto path = lf_sharedData() / "aircraft-cfg" / folder / "aircraft.cfg";
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec) {
        // Timing nothing would report a file of 0 bytes read in no time.
        g_inputMissing = true;
        state.SkipWithError(("no input: " + path.string() + " (set MARELBY_SHARED_DATA)").c_str());
        return;
    }
    std::vector<std::string> lines;
    std::string content;
    for (auto _ : state) {
        if (once) {
            gf_readFileBytes(path, content);
            benchmark::DoNotOptimize(gf_linesAsUtf8(gf_detectCharsetOfBytes(content), content, path, lines));
        } else {
            const Charset charset = gf_detectCharset(path);
            benchmark::DoNotOptimize(gf_readLinesAsUtf8(charset, path, lines));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["lines"] = static_cast<double>(lines.size());
}

void BM_ReadAsciiCfg(benchmark::State& state) { lf_readCfg(state, "01-a318-fsx-parking-codes"); }
void BM_ReadUtf8Cfg(benchmark::State& state) { lf_readCfg(state, "02-bae146-200-msfs"); }
void BM_ReadAnsiCfg(benchmark::State& state) { lf_readCfg(state, "03-jodel-dr1050-tabs-latin1"); }
void BM_ReadAsciiCfgOnce(benchmark::State& state) { lf_readCfg(state, "01-a318-fsx-parking-codes", true); }

void BM_SingleParameterSave(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("marelby-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    gf_setDataFolder(folder);
    gf_readParameters();
    int i = 0;
    for (auto _ : state) {
        MAIN_WINDOW_X.value = ++i % 1000;
        MAIN_WINDOW_X.save();
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ReadAsciiCfg);
BENCHMARK(BM_ReadUtf8Cfg);
BENCHMARK(BM_ReadAnsiCfg);
BENCHMARK(BM_ReadAsciiCfgOnce);
BENCHMARK(BM_SingleParameterSave);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_inputMissing) {
        std::fprintf(stderr, "bench_text_file: input files are missing, see the errors above\n");
        return 1;
    }
    return 0;
}
