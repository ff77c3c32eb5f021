// The live traffic livery matching summary in the log: the accepted matches per step since the
// program started and the aircraft whose livery the simulator could not create.
#include "liveries/livery_matching.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "foundation/log.h"
#include "traffic/engine/flight_plan.h"

namespace qrv {

namespace {
constexpr std::int64_t kSummaryWidth = 100;
constexpr const char* kSummaryTitle = "live traffic livery matching summary";
} // namespace

void gf_logLiveryMatchingSummary()
{
    if (std::none_of(matchesAtStep.begin(), matchesAtStep.end(), [](std::int32_t n) { return n > 0; }))
        return;
    const auto titleLength = static_cast<std::int64_t>(std::char_traits<char>::length(kSummaryTitle));
    std::vector<std::string> lines;
    lines.push_back(gf_banner(kSummaryWidth - titleLength, 0, true, false, kSummaryTitle));
    lines.emplace_back("Matches at step: ");
    for (std::size_t step = 0; step < matchesAtStep.size(); ++step)
        lines.push_back(fmt::format("  {}: {}", step, matchesAtStep[step]));
    if (!notCreatedAircraft.empty()) {
        lines.emplace_back("\nCould not be created");
        for (const std::string& aircraft : notCreatedAircraft)
            lines.push_back("  " + aircraft);
    }
    lines.push_back(gf_banner(kSummaryWidth - titleLength, titleLength, false, true, ""));
    for (const std::string& line : lines)
        gf_log(line);
}

} // namespace qrv
