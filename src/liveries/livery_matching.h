// Livery matching: the title of an installed livery for an aircraft about to enter the simulator, in
// steps from the most specific to the most general, as far as MATCHING_DEPTH allows:
//   0 the registration's own special livery (the only registration of its entry)
//   1 the registration's livery
//   2 a livery of the airline (or the data base's airline of the registration) and model
//   3 a livery of that airline and a similar model
//   4 a generic livery ("ZZZ") of the model
//   5 any livery of the model
//   6 any livery of a similar model
// Titles are views of texts owned by the livery tables, valid until the tables are rebuilt (only
// between runs). Run thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "liveries/regcode_tables.h"

namespace qrv {

struct AcInfo;
struct LiveAc;
struct Stand;

inline constexpr std::size_t kMatchSteps = 7;
// Accepted live matches per step since the program started.
extern std::array<std::int32_t, kMatchSteps> matchesAtStep;

// Sets the live aircraft's title (and its FSLTL flag) and counts the step; the title stays empty when
// nothing matched. Never takes a title of notCreatedLiveries.
void gf_matchLiveryLive(LiveAc& ac);
// For a static aircraft at the stand: true when it has a title on return (an earlier one stays). Sets
// the cargo flag from the stand; counts nothing.
bool gf_matchLiveryStatic(AcInfo& ac, const Stand& stand);
// The live acceptance of the title found at the step: false (and the title cleared) for a title the
// simulator failed to create; else counted, logged, FSLTL flag set, true.
bool lf_acceptMatch(AcInfo& ac, int step);

// Writes the matching summary to the log: the counts per step and the aircraft whose livery could not
// be created. Nothing before the first live match.
void gf_logLiveryMatchingSummary();

} // namespace qrv
