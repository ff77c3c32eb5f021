// Announcing a static parking update (its countdown in the status line, the parking controls locked,
// the request raised), and "Max fit" in its two forms: MAX_FIT in half hours (saved) and the MAX_FIT_FL
// box in hours (shown).
#pragma once

#include <cstdint>

namespace qrv {

// Locks the parking controls, shows when the next 15-second step will update static parking, and
// raises g_updateNowRequest. Window thread ("Now") or run thread (the 20-minute countdown).
void lf_announceParkingUpdate();

// The hours shown for n half hours as MAX_FIT counts them (n + 1 half hours), on the list 0.5 .. 5,
// 6 .. 12, 15, 18, 21, 24 (ties to the larger); 0.5 for n below 1.
float gf_maxFitHours(std::int32_t n);

// MAX_FIT for hours picked in the box: twice the hours, rounded (halves away from zero), less 1,
// clamped into MAX_FIT's range.
std::int32_t gf_maxFitFromHours(float hours);

// MAX_FIT_FL := the hours of MAX_FIT, selected in its box when they are one of its choices.
void gf_syncMaxFitCombo();

} // namespace qrv
