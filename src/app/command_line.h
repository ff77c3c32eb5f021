// The program's own switches on the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qrv {

// Production mode from the switches "--production" and "/production" (on) and "--no-production" and
// "/no-production" (off), compared without regard to case; the last one given wins, other arguments
// are ignored. None when no switch was given.
std::optional<bool> gf_productionSwitch(const std::vector<std::string>& arguments);

} // namespace qrv
