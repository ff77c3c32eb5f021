#include "airports/apf_state.h"

namespace qrv {

bool g_handmade = false;
std::atomic<std::uint64_t> g_qualityFactors{kNoQualityFactors};

} // namespace qrv
