// The user aircraft's title and model as the simulator delivers them (client thread).
#include "traffic/simconnect/user_aircraft.h"

#include "dbase/dbase.h"
#include "dbase/dbase_queries.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/text_encoding.h"
#include "foundation/units.h"
#include "foundation/window_state.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace qrv {

namespace {

// Camera platforms have no wing span of their own; they keep others away like an E190.
constexpr std::array<std::string_view, 2> kCameraPlatformMarks{"camerapod", "Crew Vessel"};
constexpr const char* kCameraPlatformType = "E190";
constexpr std::size_t kMaxTypeDesignatorChars = 4;

struct TitleRule {
    std::string_view prefix;
    std::string_view model;
};

// Models whose ATC model text is no type designator: the type is read from the title.
std::optional<std::string> lf_modelFromTitle(const std::string& title)
{
    static constexpr std::array<TitleRule, 3> kRules{{
        {"Aerosoft A319", "A319"},
        {"Aerosoft A320", "A320"},
        {"Aerosoft A321", "A321"},
    }};
    constexpr std::size_t kCompared = kRules[0].prefix.size();
    if (title.size() < kCompared)
        return std::nullopt;
    const std::string_view head(title.data(), kCompared);
    for (const auto& rule : kRules) {
        if (head == rule.prefix)
            return std::string(rule.model);
    }
    return std::nullopt;
}

// Length in bytes of the first n characters of valid UTF-8 text.
std::size_t lf_bytesOfChars(const std::string& text, std::size_t n)
{
    std::size_t bytes = 0;
    for (std::size_t chars = 0; bytes < text.size() && chars < n; ++chars) {
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
            ++bytes;
    }
    return bytes;
}

void lf_handleModel(const std::string& model)
{
    gf_logIndented("model raw: {}", model);
    std::string report = "SimConnect: User aircraft model: " + model;
    for (const auto mark : kCameraPlatformMarks) {
        if (model.find(mark) != std::string::npos) {
            g_mainWindow.userModelKnown = true;
            gf_repaintPanel();
            gf_setUserHalfSpan(gf_halfWingspan(kCameraPlatformType));
            gf_logIndented(report);
            return;
        }
    }
    std::string type = model;
    // A model of up to 4 characters is a type designator and has a span (its own or its category's);
    // the largest span of the data base is then a real value too, not the mark of an unknown one.
    bool known = model.size() <= kMaxTypeDesignatorChars;
    double span = known ? gf_halfWingspan(model) : g_maxHalfSpan;
    gf_setUserHalfSpan(span);
    if (!known) {
        if (const auto deduced = lf_modelFromTitle(g_userAcTitle)) {
            type = *deduced;
            report = "SimConnect: User aircraft model deduced from title: " + type;
            span = gf_halfWingspan(type);
            known = span != 0.0;
            gf_setUserHalfSpan(known ? span : g_maxHalfSpan);
        }
    }
    if (known) {
        g_mainWindow.userModelKnown = true;
        gf_repaintPanel();
        report += fmt::format(", half wing span: {:.1F} meter", span * kMetresPerNm);
    } else {
        g_mainWindow.userModelKnown = false;
        gf_repaintPanel();
        gf_setStatus("User aircraft wing span unknown, max is taken instead, please report in my Forum!", true);
    }
    report += fmt::format(", category: {}", categoryName(gf_aircraftCategory(type)));
    gf_logIndented(report);
}

} // namespace

std::string gf_userTitleText(const std::string& delivered)
{
    std::string text = delivered;
    try {
        (void)utf8_to_wide(text);
    } catch (const std::exception&) {
        // Titles come from aircraft.cfg files, which older add-ons write in the ANSI code page.
        text = gf_ansiToUtf8(delivered);
    }
    text.resize(lf_bytesOfChars(text, kMaxUserTitleChars));
    return text;
}

void lf_onUserTitle(const std::string& delivered)
{
    if (delivered.empty()) {
        gf_log("! Title of your aircraft is empty?");
        return;
    }
    const auto title = gf_userTitleText(delivered);
    if (title == g_userAcTitle)
        return;
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.userAcTitle = title;
    }
    gf_repaintPanel();
    g_userAcTitle = title;
    gf_logIndented("SimConnect: User aircraft title: " + title);
}

void lf_onUserModel(const std::string& model)
{
    if (model.empty())
        throw UserErrorException(71, "atc_model= in [General] section of your aircraft.cfg is empty or missing");
    try {
        lf_handleModel(model);
    } catch (const UserErrorException&) {
        throw;
    } catch (...) {
        throw UserErrorException(73, "It looks like you have not selected an aircraft as user vehicle");
    }
}

} // namespace qrv
