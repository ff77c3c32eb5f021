// What the program knows of the user's aircraft besides its position: the title shown on the panel,
// the half wing span that keeps other aircraft away from it on the ground, and the user's stand, which
// becomes the reserved stand of the park airport.
#pragma once

#include "traffic/simconnect/sim_client.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace qrv {

inline constexpr std::size_t kMaxUserTitleChars = 48;
// The user's stand is saved only while the aircraft stands still.
inline constexpr double kMaxStandStillKt = 2.0;

// The title as last delivered: valid UTF-8, at most kMaxUserTitleChars characters. Client thread only
// (emptied before a restart, when that thread has ended).
extern std::string g_userAcTitle;
// Half wing span in nautical miles; empty until the first model delivery of a run. Written on the
// client thread, read on the run thread: always through the two functions below.
extern std::mutex g_userHalfSpanMutex;
extern std::optional<double> g_userHalfSpan;
std::optional<double> gf_userHalfSpan();
void gf_setUserHalfSpan(std::optional<double> halfSpanNm);

// Request 109 (the user aircraft's data, once) unless a request failed in this run; the last delivered
// data in every case (the answer arrives later through the dispatch).
UserAcData gf_requestUserAcPos();
// Requests 106 (title) and 107 (model), the second also when the first failed.
void gf_requestUserAcTitleModel();

// The delivered "TITLE": made valid UTF-8 (a text that is not is taken as code page 1252) and cut to
// kMaxUserTitleChars characters; shown and logged when it changed.
void lf_onUserTitle(const std::string& title);
// The delivered "ATC MODEL": the half wing span and the report line. Throws UserErrorException 71 for
// an empty model and 73 for any other failure.
void lf_onUserModel(const std::string& model);
// The title as it is kept: valid UTF-8, cut on a character boundary.
std::string gf_userTitleText(const std::string& delivered);

// Run thread: when the user stands still at a stand of the park airport, it becomes the airport's
// reserved stand in "my_park_airports.txt".
void lf_saveUserStand();
// Run thread: lf_saveUserStand when the client thread asked for it (flight loaded, new file, end of the
// connection) since the last call.
void gf_saveUserStandIfRequested();

} // namespace qrv
