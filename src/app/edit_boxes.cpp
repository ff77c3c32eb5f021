/*
 * Takes over when Enter is pressed in one of three edit boxes: reads the box's text, checks it,
 * and stores it in the matching parameter only once it has passed. An accepted install path ends
 * the run so that the next one starts with it, while a call sign or destination is left for the
 * run thread to pick up through a request. Parameters are written before the stop or request is
 * raised, so whoever reacts to it finds the new value. The user gets a status message for most
 * outcomes, and a refused call sign or destination is replaced in its box by the stored one.
 */
#include "app/edit_boxes.h"

#include "app/main_controls.h"
#include "app/run_services.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "foundation/run_requests.h"
#include "foundation/stop.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "platform/ui/controls.h"
#include "traffic/motion/collisions.h"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace qrv {

namespace {
constexpr std::size_t kCallsignMin = 4;
constexpr std::size_t kCallsignMax = 8;
constexpr std::size_t kIcaoLength = 4;
constexpr std::int32_t kInstallPathRestartSeconds = 3;

void lf_show(const std::string& text)
{
    gf_setStatus(text, true);
}
} // namespace

bool lf_editEnterPressed(std::uint16_t id)
{
    // Tested before the status line is cleared, so Enter in another control leaves the current
    // message standing.
    if (id != ALL_INSTALL_PATH.id && id != BLOCK_CALLSIGN.id && id != DESTINATION.id)
        return false;
    gf_clearStatus();
    if (id == BLOCK_CALLSIGN.id)
        lf_onCallsignEntered();
    else if (id == DESTINATION.id)
        lf_onDestinationEntered();
    else
        lf_onInstallPathEntered(lf_getTextFromId(id));
    // True means the key was handled, not that the text was accepted: a refused entry returns true
    // as well.
    return true;
}

void lf_onInstallPathEntered(const std::string& text)
{
    // The error text takes precedence over the status text wherever the status line is shown, so
    // an old error would hide the messages below.
    gf_clearError();
    if (text.empty()) {
        // The lock makes the test and the clearing one step. Emptying the box ends here without a
        // message or a restart, and nothing is written if the path was empty already.
        std::lock_guard lock(g_parametersMutex);
        if (!SIM_INSTALL_PATH.value().empty())
            SIM_INSTALL_PATH.setAndSave("");
        return;
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(text), ec);
    // A missing path can set ec too, but its type is then not_found rather than none. Testing both
    // keeps "cannot access" apart from "does not exist", which the next check reports.
    if (ec && status.type() == std::filesystem::file_type::none) {
        lf_show(fmt::format("Cannot access install path '{}': {}", text, ec.message()));
        return;
    }
    if (!std::filesystem::exists(status)) {
        lf_show(fmt::format("This install path does not exist: {}", text));
        return;
    }
    // There is no comparison with the stored path, so entering the same existing path again also
    // restarts the run.
    SIM_INSTALL_PATH.setAndSave(text);
    lf_show(fmt::format("Install path exists, {} will restart", kProgramName));
    gf_requestStop(ExitReason::NewSettings, kInstallPathRestartSeconds);
}

void lf_onCallsignEntered()
{
    gf_clearStatus();
    const std::string typed = lf_getTextFromId(BLOCK_CALLSIGN.id);
    if (typed.empty()) {
        lf_unblockCallsign();
        return;
    }
    // The length is counted in bytes, 4 to 8 inclusive: "abc" is refused, "swr12" goes on and
    // becomes "SWR12". The message quotes the text as typed.
    if (typed.size() < kCallsignMin || typed.size() > kCallsignMax) {
        lf_show(fmt::format("callsign '{}' is not valid", typed));
        gf_showEditParameter(BLOCK_CALLSIGN);
        return;
    }
    const std::string callsign = gf_asciiUpper(typed);
    // Compared after the conversion to upper case, so "swr12" counts as already set when "SWR12"
    // is stored, and no second block request is raised.
    if (callsign == BLOCK_CALLSIGN.value()) {
        lf_show(fmt::format("callsign '{}' was already set ...", callsign));
        gf_showEditParameter(BLOCK_CALLSIGN);
        return;
    }
    // The call sign about to be blocked is also the one selected in the call sign list, so that
    // selection is dropped first.
    if (callsign == CALLSIGN_2_OBJECTID.value()) {
        gf_resetCallsignList();
        gf_requestCallsignListReset(); // a fill the run thread has not done yet becomes a reset
    }
    lf_blockCallsign(callsign);
}

// Expects a call sign already checked and in upper case, since nothing is tested here. Showing the
// parameter again replaces what was typed with its upper-case form.
void lf_blockCallsign(const std::string& callsign)
{
    BLOCK_CALLSIGN.setAndSave(callsign);
    gf_showEditParameter(BLOCK_CALLSIGN);
    ui::enable(g_unblockButton.window.load(), true);
    gf_raiseRequest(g_blockRequest);
}

// Blocking and unblocking raise the same request; the empty value is what marks this one as an
// unblock. The old call sign is kept in a local because the message needs it after the parameter
// has been cleared.
void lf_unblockCallsign()
{
    std::string was;
    {
        // Read and cleared as one step: the run thread reads the value for the block request.
        std::lock_guard lock(g_parametersMutex);
        was = BLOCK_CALLSIGN.value();
        if (was.empty())
            return;
        BLOCK_CALLSIGN.setAndSave("");
    }
    gf_showEditParameter(BLOCK_CALLSIGN);
    ui::enable(g_unblockButton.window.load(), false);
    lf_show(fmt::format("no more blocking of live aircraft '{}'", was));
    gf_raiseRequest(g_blockRequest);
}

void lf_onDestinationEntered()
{
    gf_clearStatus();
    const std::string typed = lf_getTextFromId(DESTINATION.id);
    if (typed.empty()) {
        // Not saved: closing down clears and saves it.
        DESTINATION.setValue("");
        lf_reportDestination(DestinationOutcome::Empty, typed);
        return;
    }
    if (typed.size() != kIcaoLength) {
        lf_reportDestination(DestinationOutcome::NotValid, typed);
        return;
    }
    // From here on the upper-case code is used for the comparison, the lookup and the messages:
    // "lszh" is looked up as "LSZH".
    const std::string code = gf_asciiUpper(typed);
    if (code == DESTINATION.value()) {
        lf_reportDestination(DestinationOutcome::AlreadySet, code);
        return;
    }
    if (const auto position = gf_runServices().findAirport(code))
        lf_setDestinationFrom(code, *position, DestinationFrom::Window);
    else
        lf_reportDestination(DestinationOutcome::Unknown, code);
}

// The caller must have found the airport already; an unknown code would be saved as it is. The
// thread named by the last argument decides whether the code is handed over directly or left as a
// request.
void lf_setDestinationFrom(const std::string& code, LatLon position, DestinationFrom from)
{
    (void)position; // the park airports list finds the airport by its code again
    DESTINATION.setAndSave(code);
    gf_showEditParameter(DESTINATION);
    lf_show(fmt::format("New destination: {}", code));
    if (from == DestinationFrom::RunThread)
        gf_runServices().setDestinationParkAirport(code);
    else
        gf_raiseDestinationRequest(code);
    // Counterpart of the Empty outcome below, which enables this button again.
    ui::enable(g_rereadButton.window.load(), false);
}

void lf_reportDestination(DestinationOutcome outcome, const std::string& text)
{
    switch (outcome) {
    case DestinationOutcome::Empty:
        // Empty returns without refreshing the box, which is blank already. The other outcomes
        // leave the switch and put the stored destination back in place of the refused text.
        ui::enable(g_rereadButton.window.load(), true);
        lf_show("destination set to empty");
        return;
    case DestinationOutcome::NotValid:
        lf_show(fmt::format("destination '{}' is not valid", text));
        break;
    case DestinationOutcome::AlreadySet:
        lf_show(fmt::format("destination '{}' was already set ...", text));
        break;
    case DestinationOutcome::Unknown:
        lf_show(fmt::format("destination '{}' is unknown ...", text));
        break;
    }
    gf_showEditParameter(DESTINATION);
}

} // namespace qrv
