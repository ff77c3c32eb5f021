// Reading users' text files: charset detection and reading as UTF-8 lines for the real aircraft.cfg
// files of every encoding, and a single save of one parameter into a full "parameters.xml".
#include <benchmark/benchmark.h>

#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/text_file.h"
#include "marelby_config.h"

#include <filesystem>
#include <unistd.h>

namespace {

using namespace qrv;

const std::filesystem::path kCfg = std::filesystem::path(MARELBY_SOURCE_DIR) / ".." / "shared" / "data" / "aircraft-cfg";

void lf_readCfg(benchmark::State& state, const char* folder)
{
    const auto path = kCfg / folder / "aircraft.cfg";
    std::vector<std::string> lines;
    std::size_t bytes = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    for (auto _ : state) {
        const Charset charset = gf_detectCharset(path);
        benchmark::DoNotOptimize(gf_readLinesAsUtf8(charset, path, lines));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["lines"] = static_cast<double>(lines.size());
}

void BM_ReadAsciiCfg(benchmark::State& state) { lf_readCfg(state, "01-a318-fsx-parking-codes"); }
void BM_ReadUtf8Cfg(benchmark::State& state) { lf_readCfg(state, "02-bae146-200-msfs"); }
void BM_ReadAnsiCfg(benchmark::State& state) { lf_readCfg(state, "03-jodel-dr1050-tabs-latin1"); }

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
BENCHMARK(BM_SingleParameterSave);

} // namespace

BENCHMARK_MAIN();
