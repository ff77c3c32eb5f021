// The program's command line: the production switches of the program itself, and the switches of this
// platform (no window, the stand-in simulator's scenario and trace, a run of limited length).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

// Production mode from the switches "--production" and "/production" (on) and "--no-production" and
// "/no-production" (off), compared without regard to case; the last one given wins, other arguments
// are ignored. None when no switch was given.
std::optional<bool> gf_productionSwitch(const std::vector<std::string>& arguments);

struct ProgramOptions {
    std::optional<bool> production;
    bool headless = false; // --headless: no window even when a display is there
    std::filesystem::path scenario = "scenarios/lszh_parked.json";
    std::filesystem::path trace = "trace.csv";
    double seconds = 0.0; // --seconds N: the close box after N seconds; 0: never
    bool help = false;
    std::string error; // not empty: the command line cannot be used (what is wrong)
};

//   --production | /production | --no-production | /no-production   (any case; the last one wins)
//   --headless          run without the window
//   --scenario FILE     the stand-in simulator's scenario
//   --trace FILE        the stand-in simulator's trace (CSV)
//   --seconds N         close the window after N seconds (N > 0)
//   -h | --help
// Any other argument is ignored, as the program's own command line does.
ProgramOptions gf_parseCommandLine(const std::vector<std::string>& arguments);

inline constexpr const char* kUsage =
    "usage: marelby [--headless] [--scenario FILE] [--trace FILE] [--seconds N] [--production | --no-production]";

} // namespace qrv
