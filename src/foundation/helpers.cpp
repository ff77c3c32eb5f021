/*
 * Converts slot lists, comma lists and numbers to and from text, makes random choices, and advises
 * the user or opens a folder. The random functions share one engine per thread and so take no
 * lock. Slot text is cut into views, each read as an hour and set as a bit; the way back accepts
 * only an unbroken run. Comma lists pass through one trimming splitter, on whose pieces the sorted
 * list and the in-place clean-up build. A slot that cannot be read is logged and left out, not
 * thrown.
 */
#include "foundation/helpers.h"

#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "platform/os/elevation.h"
#include "platform/os/os.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>
#include <gsl/gsl>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>

namespace qrv {

namespace {

// Narrower than isspace: vertical tab and form feed are missing here, so gf_trim keeps them while
// lf_trimIsspace removes them.
constexpr std::string_view kWhiteSpace = " \t\n\r";
// Must equal the width of the bitset<48> below: a larger bound would let lf_readHour pass numbers
// for which bitset::set throws.
constexpr std::size_t kSlotsPerDay = 48;
constexpr const char* kHoursName = "gf_hours2bitset";
constexpr std::array<std::string_view, 9> kExcludedTypes = {"BALL", "EMER", "GLID", "GRND", "GND",
                                                             "PARA", "SERV", "SHIP", "VENT"};
constexpr std::size_t kMaxTypeLength = 4;
constexpr const char* kMessageCaption = "MRLB";

std::mt19937 lf_makeEngine()
{
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const auto threadHash = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::seed_seq seeds{static_cast<std::uint32_t>(device()), static_cast<std::uint32_t>(now & 0xFFFFFFFFu),
                        static_cast<std::uint32_t>(now >> 32), static_cast<std::uint32_t>(threadHash & 0xFFFFFFFFu)};
    return std::mt19937(seeds);
}

// Blanks as the C library's isspace sees them (also vertical tab and form feed).
std::string_view lf_trimIsspace(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// One hour of a slot list; logs and gives none when it is not a number 0..47.
std::optional<int> lf_readHour(std::string_view piece, std::string_view text)
{
    // from_chars skips no leading blanks, hence the trim. Reading stops at the first non-digit and
    // the rest is ignored: "7x" gives 7, while "x7" or an empty piece is logged.
    const std::string_view trimmed = lf_trimIsspace(piece);
    int hour = -1;
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), hour);
    (void)end;
    if (ec == std::errc() && hour >= 0 && hour < static_cast<int>(kSlotsPerDay))
        return hour;
    gf_logError("{} invalid hour '{}' in {}", kHoursName, trimmed, text);
    return std::nullopt;
}

// The pieces are views into text, which must outlive them. There is one piece more than
// separators: "a," gives "a" and "", and an empty text gives one empty piece.
std::vector<std::string_view> lf_splitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The pieces of text between separators, in order, without a container for them.
template <typename Body>
void lf_forEachPiece(std::string_view text, char separator, Body body)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // The body ends the walk by returning false. The last piece has no separator after it and
        // takes the rest of the text.
        if (!body(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)))
            return;
        if (at == std::string_view::npos)
            return;
        start = at + 1;
    }
}

template <typename Count>
std::string lf_plural(Count count)
{
    if constexpr (std::is_signed_v<Count>)
        return (count == 1 || count < 0) ? "" : "s";
    else
        return count == 1 ? "" : "s";
}

// Whole path components, so that "/usrlocal" is not taken for a folder under "/usr".
bool lf_isUnder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return false;
    // An empty folder skips the loop, and without this test every path would count as lying under
    // it. A path equal to the folder does count.
    return !folder.empty();
}

// A byte can be written to a new file in the folder (the file goes again at once).
bool lf_isWritable(const std::filesystem::path& folder)
{
    const std::filesystem::path probe = folder / ".write_test.tmp";
    // The x makes fopen fail if the file exists, so nothing already there is overwritten; the
    // answer is then false.
    std::FILE* f = std::fopen(probe.c_str(), "wbx");
    if (!f)
        return false;
    const bool written = std::fputc('x', f) != EOF;
    std::fclose(f);
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return written;
}

} // namespace

// Seeded on the thread's first call. The reference must stay in this thread, since drawing changes
// the engine without a lock.
std::mt19937& gf_randomEngine()
{
    thread_local std::mt19937 engine = lf_makeEngine();
    return engine;
}

std::size_t gf_randomIndex(std::size_t n)
{
    if (!RANDOM.value.load() || n < 2)
        return 0;
    std::uniform_int_distribution<std::size_t> distribution(0, n - 1);
    return distribution(gf_randomEngine());
}

void gf_shuffle(std::vector<std::string>& list)
{
    if (RANDOM.value.load() && list.size() >= 2)
        std::shuffle(list.begin(), list.end(), gf_randomEngine());
}

// The lowest bit of one draw picks the direction: 200 with 10 percent gives 220 or 180, nothing
// between. The draw comes before the percent test, so every call advances the engine by one
// number.
double gf_randomVariation(double value, double percent)
{
    const std::uint32_t draw = gf_randomEngine()();
    const double sign = (draw & 1u) == 0 ? 1.0 : -1.0;
    if (percent > 0)
        return value + sign * (value * percent / 100.0);
    return value;
}

// A colon selects the range form, otherwise the text is a comma list. "5:9" sets bits 5 to 9, both
// ends included. A rejected range yields no slots at all, whereas a list drops only its bad
// pieces: "1,99,3" sets 1 and 3.
std::bitset<48> gf_hours2bitset(std::string_view text)
{
    std::bitset<48> slots;
    if (text.find(':') != std::string_view::npos) {
        // A learned file holds thousands of these: read without a heap allocation.
        std::array<int, 2> hours{};
        std::size_t read = 0;
        bool bad = false;
        bool tooMany = false;
        lf_forEachPiece(text, ':', [&](std::string_view piece) {
            // Tested before the write below, so a third hour never lands past the end of the
            // array.
            if (read == 2) {
                tooMany = true;
                return false;
            }
            if (const auto hour = lf_readHour(piece, text))
                hours[read++] = *hour;
            else
                bad = true;
            return true;
        });
        if (tooMany) {
            gf_logError("{} more than one colon char in: {}", kHoursName, text);
            return slots;
        }
        if (bad || read != 2)
            return slots;
        if (hours[1] >= hours[0]) {
            for (int h = hours[0]; h <= hours[1]; ++h)
                slots.set(static_cast<std::size_t>(h));
        } else {
            gf_logError("{} descending range not allowed ({}:{} in {})", kHoursName, hours[0], hours[1],
                        text);
        }
        return slots;
    }
    // Without this an empty text would reach lf_readHour as one empty piece and be logged as an
    // error.
    if (text.empty())
        return slots;
    lf_forEachPiece(text, ',', [&](std::string_view piece) {
        if (const auto hour = lf_readHour(piece, text))
            slots.set(static_cast<std::size_t>(*hour));
        return true;
    });
    return slots;
}

// A run is unbroken exactly when the number of set bits equals the span from first to last. Bits 5
// to 9 give 5 = 9 - 5 + 1; bits 5 and 7 give 2 against 3, hence none.
std::optional<std::string> gf_bitset2hours(std::bitset<48> slots)
{
    // Also keeps the two searches below within the bits, as each needs a set bit to stop.
    if (slots.none())
        return std::nullopt;
    std::size_t first = 0;
    while (!slots.test(first))
        ++first;
    std::size_t last = slots.size() - 1;
    while (!slots.test(last))
        --last;
    if (slots.count() != last - first + 1)
        return std::nullopt;
    if (first == last)
        return fmt::format("{}", first);
    return fmt::format("{}:{}", first, last);
}

std::string gf_asciiUpper(std::string text)
{
    for (char& c : text)
        c = gf_asciiToUpper(c);
    return text;
}

std::string gf_asciiLower(std::string text)
{
    for (char& c : text)
        c = gf_asciiToLower(c);
    return text;
}

bool gf_asciiEqualsNoCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return gf_asciiToLower(x) == gf_asciiToLower(y); });
}

std::string gf_trim(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(kWhiteSpace);
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> gf_splitToVector(const std::string& text)
{
    std::vector<std::string> pieces;
    // lf_splitAt would give one empty piece here; an empty text means no entries.
    if (text.empty())
        return pieces;
    for (const std::string_view piece : lf_splitAt(text, ','))
        pieces.push_back(gf_trim(piece));
    return pieces;
}

std::list<std::string> gf_splitToList(const std::string& text)
{
    const auto pieces = gf_splitToVector(text);
    std::list<std::string> list(pieces.begin(), pieces.end());
    // unique drops only neighbouring repeats, so the sort has to come first: "b,a,b" becomes a, b.
    list.sort();
    list.unique();
    return list;
}

void gf_trimCommaList(std::string& text)
{
    // A blank inside an entry also leads to the rebuild but survives it, as only the ends of the
    // pieces are trimmed.
    if (text.find_first_of(kWhiteSpace) == std::string::npos)
        return;
    const auto pieces = gf_splitToVector(text);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += ',';
        joined += pieces[i];
    }
    text = std::move(joined);
}

bool gf_equalsWithStar(const std::string& name, const std::string& other)
{
    return other.size() == name.size() + 1 && other.back() == '*' && other.compare(0, name.size(), name) == 0;
}

int gf_percentage(std::int64_t part, std::int64_t whole)
{
    if (whole < 1)
        return 0;
    // Multiplying in double avoids an overflow of part * 100 in 64 bits. 1 of 8 is 12.5 and gives
    // 13.
    const double percent = std::round(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
    return gsl::narrow<int>(percent);
}

std::string gf_floatText(float value)
{
    if (std::fmod(value, 1.0f) != 0.0f)
        return fmt::format("{:.1f}", value);
    return fmt::format("{:.0f}", value);
}

std::string gf_plural(long long count)
{
    return lf_plural(count);
}
std::string gf_plural(int count)
{
    return lf_plural(count);
}
std::string gf_plural(unsigned long long count)
{
    return lf_plural(count);
}

// The comparison is exact, so "ball" is not excluded, and neither is an empty type.
bool gf_isExcludedType(const std::string& type)
{
    if (type.size() > kMaxTypeLength)
        return true;
    return std::find(kExcludedTypes.begin(), kExcludedTypes.end(), type) != kExcludedTypes.end();
}

std::string gf_installerAdvice(const std::filesystem::path& installFolder)
{
    bool underPrograms = false;
    for (const auto& folder : os::programsFolders())
        underPrograms = underPrograms || lf_isUnder(installFolder, folder);
    // The order matters: the probe file is written only when the folder lies under a programs
    // folder.
    if (underPrograms && !lf_isWritable(installFolder) && !os::isElevated())
        return "A new version is available. Run the installer as Administrator";
    return "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";
}

bool gf_openParametersFolder()
{
    std::filesystem::path path;
    {
        // Copied under the lock, which is released before the folder is opened and before a
        // message box can keep the thread waiting.
        std::lock_guard lock(g_parametersMutex);
        path = g_parametersPath;
    }
    bool opened = false;
    try {
        opened = gf_openExplorerAt(path);
    } catch (const std::filesystem::filesystem_error& e) {
        gf_logError("gf_openParametersFolder exception: {}", e.what());
    }
    if (!opened)
        ui::messageBox(kMessageCaption, "Could not open folder with parameters.xml", ui::MessageBoxIcon::Exclamation);
    return opened;
}

bool gf_openManual()
{
    const std::filesystem::path path = os::currentFolder() / g_manualPath;
    bool opened = false;
    try {
        // A filesystem_error ends in the same message box as a false result; other exceptions
        // reach the caller.
        opened = gf_openExplorerAt(path);
    } catch (const std::filesystem::filesystem_error& e) {
        gf_logError("gf_openManual exception: {}", e.what());
    }
    if (!opened)
        ui::messageBox(kMessageCaption, "Could not open local folder with Manual", ui::MessageBoxIcon::Exclamation);
    return opened;
}

} // namespace qrv
