// The handler of every message the simulator sends (client thread, inside the dispatch call), and the
// state it keeps for the run thread.
#pragma once

#include "foundation/geodesy.h"
#include "platform/sim/sim_api.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace qrv {

extern std::atomic<bool> g_userOnGround;   // from request 108
extern std::atomic<bool> g_userDataValid;  // an on-ground delivery came while the position was known
extern std::atomic<bool> g_oneSecondTick;  // set on every delivery of request 108
extern std::atomic<std::uint64_t> g_oneSecondRaises; // how often g_oneSecondTick was set, never reset
extern std::atomic<std::int64_t> g_simUtcSeconds; // the simulator's UTC, seconds since 1970
// Client thread only (and the restart reset after the thread has ended).
extern LatLon g_lastUserPos;
extern std::string g_userStandName;

// The stand under the user's aircraft as the run thread last worked it out (the stand table is the run
// thread's); the client thread reads only this copy.
void gf_publishUserStandAt(const std::string& name);
std::string gf_userStandAtCopy();

void lf_dispatchProc(const sim::RecvHeader* message, std::uint32_t size, void* context);
void lf_onOpen(const sim::RecvOpen& open);
void lf_onException(const sim::RecvException& exception);
void lf_onSimObjectData(const sim::RecvHeader* message, std::uint32_t size);
void lf_onSimObjectDataByType(const sim::RecvHeader* message, std::uint32_t size);

// Days from 1970-01-01 to day dayOfYear (from 1) of the year, proleptic Gregorian.
std::int64_t gf_daysSince1970(std::int32_t year, std::int64_t dayOfYear);

// Handled with the user aircraft's identification: the delivered "TITLE" and "ATC MODEL" texts (read
// within the message, up to their terminating zero). lf_onUserModel may throw UserErrorException.
void lf_onUserTitle(const std::string& title);
void lf_onUserModel(const std::string& model);

} // namespace qrv
