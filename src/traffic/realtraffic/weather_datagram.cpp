// The QNH of the traffic application's weather datagrams.
#include "traffic/realtraffic/weather_datagram.h"

#include "foundation/log.h"
#include "foundation/window_state.h"
#include "traffic/realtraffic/qnh_reader.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace qrv {

// Turns a weather datagram into a QNH in hPa and publishes it. The JSON value may be an integer, a
// float or a string; each is brought to 32 bits, converted from hundredths of inches if too large
// for hPa, and clamped. gf_processWeatherDatagram then compares the result with the last one and
// updates the shared values and the panel. Bad input ends in a rate-limited log line and leaves
// the published QNH as it was.
std::atomic<std::int32_t> g_qnh{kStandardQnhHpa};

namespace {

std::int32_t lf_qnhFromInteger(const nlohmann::json& value)
{
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // The JSON library stores a parsed integer without a minus sign as unsigned, so 1017 takes
    // this branch and -5 the one below. The range is tested before the cast, as 4294967297 would
    // otherwise become 1.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi))
            throw std::out_of_range(fmt::format("QNH {} does not fit 32 bits", u));
        return static_cast<std::int32_t>(u);
    }
    const auto i = value.get<std::int64_t>();
    if (i < lo || i > hi)
        throw std::out_of_range(fmt::format("QNH {} does not fit 32 bits", i));
    return static_cast<std::int32_t>(i);
}

// Single precision, rounded half away from zero; a value whose rounding leaves 32 bits is an error.
std::int32_t lf_qnhFromFloat(double d)
{
    // Written as a negated comparison so that NaN fails too; it also keeps the cast to float
    // within range.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
        throw std::out_of_range(fmt::format("QNH {} is out of range", d));
    const float f = static_cast<float>(d);
    const double fd = f;
    // The limits lie half a unit outside the 32-bit range, so whatever passes still fits after
    // rounding. For example 1013.5 becomes 1014.
    if (!(fd > -2147483648.5 && fd < 2147483647.5))
        throw std::out_of_range(fmt::format("QNH {} is out of range", d));
    return static_cast<std::int32_t>(std::lround(f));
}

// A sender may repeat a bad datagram many times a second: each kind of complaint is written a few times a
// minute and counted otherwise, and quotes only the start of the datagram.
LogLimiter g_noQnhLines{"no QNH"};
LogLimiter g_qnhStringLines{"QNH string parse error"};
LogLimiter g_weatherExceptionLines{"weather datagram exception"};
constexpr std::size_t kDatagramExcerptBytes = 256;

std::string lf_excerpt(std::string_view datagram)
{
    return gf_logExcerpt(datagram, kDatagramExcerptBytes);
}

// Null, {} and [] count as no QNH. An empty string doesn't: it goes on to the string branch and is
// logged there as a parse error.
bool lf_isEmptyValue(const nlohmann::json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

} // namespace

std::optional<std::int32_t> gf_qnhFromDatagram(std::string_view datagram)
{
    try {
        const auto doc = nlohmann::json::parse(datagram.begin(), datagram.end());
        if (!doc.is_object())
            throw std::runtime_error(fmt::format("the datagram is a JSON {}, not an object", doc.type_name()));
        const auto it = doc.find("QNH");
        if (it == doc.end() || lf_isEmptyValue(*it)) {
            g_noQnhLines.log("no QNH {}", lf_excerpt(datagram));
            return std::nullopt;
        }
        std::int32_t q = kStandardQnhHpa;
        if (it->is_number_integer()) {
            q = lf_qnhFromInteger(*it);
        } else if (it->is_number_float()) {
            q = lf_qnhFromFloat(it->get<double>());
        } else if (it->is_string()) {
            const auto& s = it->get_ref<const std::string&>();
            // Parsing stops at the first character that is not part of the integer, so "1017.6"
            // gives 1017. A leading space or plus sign, or a number beyond 32 bits, is an error.
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), q);
            if (ec != std::errc{}) {
                g_qnhStringLines.logError("QNH string parse error: {} in {}", gf_logExcerpt(s), lf_excerpt(datagram));
                return std::nullopt;
            }
        } else {
            g_noQnhLines.log("no QNH {}", lf_excerpt(datagram));
            return std::nullopt;
        }
        // 2992 times 0.33865307 is 1013.25, which rounds to 1013 hPa.
        if (q > kMaxQnhHpa)
            q = static_cast<std::int32_t>(std::llround(static_cast<double>(q) * kHpaPerHundredthInHg));
        // Applies to converted and plain values alike: 3300 converts to 1118 and comes out as
        // 1100, and a plain 850 as 900.
        return std::clamp(q, kMinQnhHpa, kMaxQnhHpa);
    } catch (const std::exception& e) {
        g_weatherExceptionLines.log("Exception {}, in {}", gf_logExcerpt(e.what()), lf_excerpt(datagram));
        return std::nullopt;
    }
}

void gf_processWeatherDatagram(std::string_view datagram, std::atomic<std::int32_t>& lastQnh)
{
    const auto q = gf_qnhFromDatagram(datagram);
    if (!q)
        return;
    // A repeat of, say, 1017 returns here, before the stale state is looked at, so it doesn't
    // bring the panel back to receiving.
    if (*q == lastQnh.load() && *q != kStandardQnhHpa)
        return;
    try {
        lastQnh.store(*q);
        g_qnh.exchange(*q);
        g_mainWindow.qnh.store(*q);
        auto stale = kReaderStale;
        // Only a stale state changes to receiving; a stopped reader stays stopped. The exchange
        // needs a variable because it writes the actual state into it on failure.
        g_mainWindow.weatherReaderState.compare_exchange_strong(stale, kReaderReceiving);
        gf_repaintPanel();
    } catch (const std::exception& e) {
        g_weatherExceptionLines.log("Exception {}, in {}", gf_logExcerpt(e.what()), lf_excerpt(datagram));
    }
}

// The weather reader's slot: its datagram is one weather datagram.
void QnhReader::processLine()
{
    gf_processWeatherDatagram(datagram, lastQnh);
}

} // namespace qrv
