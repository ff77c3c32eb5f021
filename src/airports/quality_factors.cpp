#include "airports/quality_factors.h"

#include "airports/apf_state.h"
#include "airports/stands.h"

#include <fmt/format.h>
#include <gsl/gsl>

#include <algorithm>
#include <bitset>
#include <cmath>

namespace qrv {

namespace {

constexpr double kSmallStandMetres = 7.0;
constexpr double kMediumStandMetres = 10.0;
constexpr double kSmallStandWeight = 0.3;
constexpr double kMediumStandWeight = 1.5;
constexpr double kLargeStandWeight = 1.0;
// Radii are kept in nautical miles: a file's "7.0" may come back a hair above 7 m.
constexpr double kRadiusSlackMetres = 1e-9;
constexpr double kBaseTerm = 10000.0;
constexpr double kPerOption = 20.0;
constexpr double kOptionsCap = 4000.0;
constexpr double kPerDay = 100.0;
constexpr double kPerHalfHour = 12.5;
constexpr double kPerMark = 2.0;
constexpr std::size_t kMarksCap = 600;
constexpr double kScale = 0.00625;
// Qf_real below this shows both factors.
constexpr std::int32_t kRealOnlyFrom = 45;

double lf_standWeight(const Stand& stand)
{
    const double metres = stand.radius * kMetresPerNm;
    if (metres <= kSmallStandMetres + kRadiusSlackMetres)
        return kSmallStandWeight;
    if (metres <= kMediumStandMetres + kRadiusSlackMetres)
        return kMediumStandWeight;
    return kLargeStandWeight;
}

// The stand's term for its options in use of one kind (real or soft); 0 without any.
double lf_groupTerm(const StandDetail& detail, bool real)
{
    std::size_t n = 0;
    std::bitset<8> days;
    std::bitset<48> halfHours;
    std::size_t marks = 0;
    for (const StandOption& o : detail.options) {
        if (o.id == 0 || (o.real != 0) != real)
            continue;
        ++n;
        if (o.day >= 1 && o.day <= 7)
            days.set(o.day);
        halfHours |= o.hh;
        marks += o.hh.count();
    }
    if (n == 0)
        return 0.0;
    return kBaseTerm + std::min(kPerOption * static_cast<double>(n), kOptionsCap) +
           kPerDay * static_cast<double>(days.count()) + kPerHalfHour * static_cast<double>(halfHours.count()) +
           kPerMark * static_cast<double>(std::min(marks, kMarksCap));
}

std::int32_t lf_factor(double sum, double weights)
{
    // std::lround rounds half away from zero.
    const auto rounded = gsl::narrow<std::int32_t>(std::lround(sum / weights * kScale));
    return std::clamp(rounded, 0, 100);
}

} // namespace

std::uint64_t gf_qualityFactors()
{
    double weights = 0.0;
    double realSum = 0.0;
    double softSum = 0.0;
    // A table whose options are all withdrawn is covered 0/0; only one without any option is unknown.
    bool anyOption = false;
    for (std::size_t i = 0; i < standTable.size(); ++i) {
        const StandDetail& detail = gf_standDetail(i);
        const double weight = lf_standWeight(standTable[i]);
        weights += weight;
        anyOption = anyOption || !detail.options.empty();
        realSum += weight * lf_groupTerm(detail, true);
        softSum += weight * lf_groupTerm(detail, false);
    }
    if (!anyOption)
        return kNoQualityFactors;
    return gf_packQualityFactors(lf_factor(realSum, weights), lf_factor(softSum, weights));
}

std::string gf_qualityText()
{
    const std::uint64_t factors = g_qualityFactors.load();
    const std::int32_t real = gf_qfReal(factors);
    const std::int32_t soft = gf_qfSoft(factors);
    if (real < 0 && soft < 0)
        return "  ";
    if (real < kRealOnlyFrom)
        return fmt::format("{:2}/{:2}", real, soft);
    return fmt::format("{:2}", real);
}

} // namespace qrv
