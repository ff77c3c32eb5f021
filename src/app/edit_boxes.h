// The three edit boxes: the simulator's install path, a call sign to block and a destination airport.
// Typing changes nothing; Enter hands the box's text to its handler, which checks it, saves it, and
// restarts the run or raises a request for the run thread.
#pragma once

#include "foundation/geodesy.h"

#include <cstdint>
#include <string>

namespace qrv {

// Enter in the edit box with that id (window thread); false for any other control.
bool lf_editEnterPressed(std::uint16_t id);

void lf_onInstallPathEntered(const std::string& text);
void lf_onCallsignEntered();
void lf_onDestinationEntered();

// BLOCK_CALLSIGN := the call sign, saved and shown; "Unblock" enabled; g_blockRequest raised.
void lf_blockCallsign(const std::string& callsign);
// Only while a call sign is blocked: it is cleared, saved and shown, "Unblock" disabled, the user told.
void lf_unblockCallsign();

enum class DestinationOutcome { Empty = 0, NotValid = 1, AlreadySet = 2, Unknown = 3 };
void lf_reportDestination(DestinationOutcome outcome, const std::string& text);

// Where a destination is set from: the start-up hands it to the park airports at once, the window
// through g_destinationRequest.
enum class DestinationFrom { RunThread, Window };
void lf_setDestinationFrom(const std::string& code, LatLon position, DestinationFrom from);

} // namespace qrv
