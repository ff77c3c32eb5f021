// Texts, per-category constants, constructors and callsign helpers of the aircraft records.
#include "traffic/engine/aircraft.h"

#include "foundation/helpers.h"
#include "foundation/units.h"

#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace qrv {

namespace {

const char* const kMissingKey = "invalid unordered_map<K, T> key";

template <class T, std::size_t N> const T& lf_row(const std::array<T, N>& table, std::uint32_t index)
{
    // Callers cast enumerations to unsigned, so a negative value becomes a huge index and throws
    // here as well.
    if (index >= N) throw std::out_of_range(kMissingKey);
    return table[index];
}

// One row per category, in the order Light, Buzjets, Large, Heavy, HighPerf, Rotorcraft.
struct CategoryRow {
    double rotationPitchDeg;
    double climbPitchDeg;
    double groundTurnRateDegPerTick;
    double maxAltStepFt;
    double pullOutSpeedKt;
    std::uint32_t flareTicks;
    std::uint32_t settleTicks;
    std::uint32_t rotationTicks;
    std::uint32_t climbOutTicks;
};

// The category's numeric value is the row index, so the rows must keep the enumeration's order.
// Negative pitches are nose up, and ticks last 10 ms: the third row's 400 flare ticks are 4
// seconds.
constexpr std::array<CategoryRow, kAcCategoryCount> kCategoryRows{{
    {-9.0, -15.0, 0.15, 0.5, 5.0, 250, 250, 100, 200},
    {-8.0, -18.0, 0.1, 0.75, 4.5, 300, 300, 200, 250},
    {-6.0, -16.5, 0.07, 0.6, 4.0, 400, 350, 200, 300},
    {-5.0, -12.5, 0.05, 0.5, 3.0, 450, 450, 250, 400},
    {-6.0, -20.0, 0.1, 1.0, 4.5, 150, 150, 100, 200},
    {-20.0, -30.0, 0.2, 0.75, 5.0, 100, 100, 100, 100},
}};

const CategoryRow& lf_categoryRow(AcCategory category)
{
    return lf_row(kCategoryRows, static_cast<std::uint32_t>(category));
}


} // namespace

const std::string& flightStateName(FlightState state)
{
    // Indexed by the enumeration's value, so the order must match it: take_off is 3. The table is
    // static because callers receive references into it.
    static const std::array<std::string, 8> names{"pushing_back", "pushed_back", "taxi",   "take_off",
                                                  "flying",       "parking",     "parked", "birth"};
    return lf_row(names, static_cast<std::uint32_t>(state));
}

const std::string& simStateName(SimState state)
{
    static const std::array<std::string, 5> names{"buffer", "adding2sim", "active", "liveryrespawn",
                                                  "removingfromsim"};
    return lf_row(names, static_cast<std::uint32_t>(state));
}

double rotationPitchDeg(AcCategory c) { return lf_categoryRow(c).rotationPitchDeg; }
double climbPitchDeg(AcCategory c) { return lf_categoryRow(c).climbPitchDeg; }
// Converted to radians here, unlike the two pitch functions, which return degrees that the AcInfo
// constructor converts. A row value of 0.1 degrees per tick is 10 degrees per second.
double groundTurnRateOf(AcCategory c) { return lf_categoryRow(c).groundTurnRateDegPerTick * kDeg2Rad; }
double maxAltStepOf(AcCategory c) { return lf_categoryRow(c).maxAltStepFt; }
double pullOutSpeedOf(AcCategory c) { return lf_categoryRow(c).pullOutSpeedKt; }
std::uint32_t flareTicksOf(AcCategory c) { return lf_categoryRow(c).flareTicks; }
std::uint32_t settleTicksOf(AcCategory c) { return lf_categoryRow(c).settleTicks; }
std::uint32_t rotationTicksOf(AcCategory c) { return lf_categoryRow(c).rotationTicks; }
std::uint32_t climbOutTicksOf(AcCategory c) { return lf_categoryRow(c).climbOutTicks; }

StaticAc::StaticAc(AcInfo&& info, std::uint32_t standId_, double standLat_, double standLon_,
                   double standHeading_, bool cargoStand_)
    : AcInfo(std::move(info)), standLat(standLat_), standLon(standLon_), standHeading(standHeading_),
      standId(standId_), cargoStand(cargoStand_ ? 1 : 0)
{
}

// A live aircraft starts without a stand (id 0). The base is built first, so hexidKey reads the
// record's own hexid after the move, not the emptied argument. The first sample makes the stream
// non-empty, but frontAt stays 0 until refreshFrontCopy runs.
LiveAc::LiveAc(const StreamSample& first, AcInfo&& info, double dataTime)
    : StaticAc(std::move(info), 0, 0.0, 0.0, 0.0, false), hexidKey(hexid), lastDataTime(dataTime)
{
    stream.push_back(first);
}

void applyStaticCgPitch(AcInfo& ac, double cgFt, double pitchRad)
{
    // A value outside the range, or NaN, leaves the earlier staticCg in place, whereas a rejected
    // pitch below is replaced by the default.
    if (cgFt >= 1.0 && cgFt <= 35.0) ac.staticCg = cgFt;
    constexpr double kMinPitch = -1.0 * kDeg2Rad;
    constexpr double kMaxPitch = 2.5 * kDeg2Rad;
    constexpr double kDefaultPitch = 0.7 * kDeg2Rad;
    // The lower bound is exclusive and the upper inclusive: exactly -1 degree becomes 0.7, exactly
    // 2.5 is kept. NaN fails both comparisons and also gives 0.7.
    ac.staticPitch = (pitchRad > kMinPitch && pitchRad <= kMaxPitch) ? pitchRad : kDefaultPitch;
}

bool isUsableCs(const FlightInfo& flight)
{
    return !flight.cs.empty() && flight.cs != "@@@@@@@@" && flight.cs.size() <= 8;
}

std::optional<std::string> airlineFromCallsign(std::string_view callsign)
{
    if (callsign.size() < 4) return std::nullopt;
    // The character tests are undefined for negative values, which a plain char can hold for bytes
    // above 127.
    auto uc = [](char c) { return static_cast<unsigned char>(c); };
    for (std::size_t i = 0; i < 3; ++i)
        if (!std::isalpha(uc(callsign[i]))) return std::nullopt;
    // Three letters must be followed directly by a digit: "abc12" gives "ABC", while "ABCD1" fails
    // here and "N1234" already failed at its second character.
    if (!std::isdigit(uc(callsign[3]))) return std::nullopt;
    return gf_asciiUpper(std::string(callsign.substr(0, 3)));
}

bool setAirlineFromCallsign(FlightInfo& flight)
{
    auto airline = airlineFromCallsign(flight.cs);
    // On failure airl keeps its former value.
    if (!airline) return false;
    flight.airl = std::move(*airline);
    return true;
}

std::string routeText(const FlightInfo& f)
{
    // Eight blanks are the width of two three-letter codes and the arrow, so the columns after it
    // stay aligned. With only one end known, the other is padded with blanks.
    if (f.orig.empty() && f.dest.empty()) return std::string(8, ' ');
    return fmt::format("{:3}->{:3}", f.orig, f.dest);
}

std::string csText(const FlightInfo& f) { return fmt::format("{:8}", f.cs); }

std::string csRegRouteText(const FlightInfo& f)
{
    return fmt::format("{} {:8} {}", csText(f), f.reg, routeText(f));
}

std::string acText(const FlightInfo& f) { return fmt::format("{} {}", csRegRouteText(f), airlTypeText(f)); }

std::string liveAcText(const LiveAc& ac) { return acText(ac); }

std::string csRegAirlTypeText(const FlightInfo& f)
{
    return fmt::format("{} {} {}", csText(f), f.reg, airlTypeText(f));
}

// The key contains the padding of airlTypeText: a three-letter type is followed by two blanks
// before the registration. Keys to be compared must therefore all be built here.
std::string airlTypeRegKey(const FlightInfo& f) { return airlTypeText(f) + " " + f.reg; }

} // namespace qrv
