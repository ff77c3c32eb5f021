// How well the park airport's stands are covered by observed (real) and by assumed (soft) options: two
// numbers 0..100, -1 when no stand has any option (withdrawn ones count). They decide the soft and week modes
// of static parking and are shown in the status panel.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// Qf_real in the low, Qf_soft in the high 32 bits (apf_state.h unpacks them), from standTable.
std::uint64_t gf_qualityFactors();
// From g_qualityFactors: two blanks when both are below 0; "{:2}/{:2}" while Qf_real is below 45;
// else "{:2}" of Qf_real alone.
std::string gf_qualityText();

} // namespace qrv
