// What the airport benchmarks share: a folder of their own in the temporary folder, the current folder
// while they run, and a big airport file whose stands lie in a grid.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace qrv::bench {

// The temporary folder "marelby-bench-<name>-<pid>", made the current folder; removed with everything
// in it at the end, the old current folder restored.
class TempCurrentFolder {
public:
    explicit TempCurrentFolder(std::string_view name)
        : root_(std::filesystem::temp_directory_path() / fmt::format("marelby-bench-{}-{}", name, ::getpid())),
          old_(std::filesystem::current_path())
    {
        std::filesystem::create_directories(root_);
        std::filesystem::current_path(root_);
    }
    ~TempCurrentFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempCurrentFolder(const TempCurrentFolder&) = delete;
    TempCurrentFolder& operator=(const TempCurrentFolder&) = delete;

private:
    std::filesystem::path root_;
    std::filesystem::path old_;
};

inline constexpr const char* kAirportFileMeta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <meta>\n"
    "    <info name=\"author\" value=\"Marelby_P3D\" />\n    <info name=\"version\" value=\"11.10.8\" />\n"
    "    <info name=\"copyright\" value=\"bench\" />\n    <info name=\"sim\" value=\"3\" />\n  </meta>\n";

struct StandGrid {
    int stands = 512;
    int columns = 32;
    double spacingDeg = 60.0 / 1852.0 / 60.0; // 60 m between stand centres
    int optionsPerStand = 0;
};

// A publisher's airport file: stands "E1", "E2", ... from 47.45 N 8.55 E in rows of grid.columns, each
// with grid.optionsPerStand options whose attributes (reg, airl, type, day, hh, cs) option(stand,
// option) gives.
inline void writeStandGridFile(const std::filesystem::path& file, std::string_view airportName, const StandGrid& grid,
                               const std::function<std::string(int stand, int option)>& option)
{
    std::ofstream park(file, std::ios::binary);
    park << kAirportFileMeta
         << fmt::format("  <parameters>\n    <parameter name=\"airport_name\" value=\"{}\" />\n", airportName)
         << "    <parameter name=\"publisher\" value=\"Bench Publisher\" />\n"
            "    <parameter name=\"altitude\" value=\"1417\" />\n  </parameters>\n  <parkpositions>\n";
    for (int s = 0; s < grid.stands; ++s) {
        park << fmt::format("    <parkpos id=\"E{}\" latitude=\"{:.6f}\" longitude=\"{:.6f}\" heading=\"{:.1f}\" "
                            "radius=\"{:.1f}\" cargo=\"false\" ramp=\"false\">\n",
                            s + 1, 47.45 + (s / grid.columns) * grid.spacingDeg,
                            8.55 + (s % grid.columns) * grid.spacingDeg * 1.5, (s * 7) % 360 * 1.0, 20.0 + s % 15);
        for (int o = 0; o < grid.optionsPerStand; ++o)
            park << "      <opt " << option(s, o) << " />\n";
        park << "    </parkpos>\n";
    }
    park << "  </parkpositions>\n</root>\n";
}

} // namespace qrv::bench
