// The static parking plan: how many static aircraft the park airport gets and on which stands, found
// pass after pass (real today, real over the week, soft today, soft over the week) and, within a pass,
// half-hour after half-hour further back up to MAX_FIT. Run thread only.
#pragma once

#include "airports/static_parking.h"

#include <cstdint>
#include <vector>

namespace qrv {

// Locks the parking controls and starts the traffic reader's call-sign collection; show: the
// "Calculating static parked aircraft ..." note.
void lf_beginStaticParking(bool show);
// The collected call signs become g_liveCallsigns; the collection stops.
void lf_takeLiveCallsigns();
// MAX_PARK_SEL capped share of the stands (CUSTOM_PARKING_PERCENTAGE, else parking_percentage); the
// panel's maximum and its percentage follow.
std::int64_t lf_wantedStaticCount();
// Logs the time slot and gives it.
std::uint64_t lf_logTimeSlot();
// The reserved stand and the stand under the user's aircraft take no candidate.
void lf_markReservedStands();
void lf_fillPasses(std::uint64_t timeSlot, std::int64_t wanted, std::uint64_t existing);
void lf_fillPass(std::uint64_t timeSlot, std::int64_t wanted, std::uint64_t existing, std::uint32_t real,
                 std::uint32_t today);
// True when the chosen stands reached the wanted number; v then holds the last search's candidates.
bool lf_widenSearch(std::uint64_t timeSlot, std::uint32_t real, std::uint32_t today, std::int64_t wanted,
                    std::vector<StaticCandidate>& v);
// The plan for a freshly loaded park airport file.
void lf_calculateStaticParking();

// The number of stands marked chosen.
std::int64_t gf_chosenStandCount();

} // namespace qrv
