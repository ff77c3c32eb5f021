// The simulator's answer to a creation, as the run's own creations took it.
#include "traffic/engine/start_estimate.h"

#include <algorithm>

#include "traffic/engine/traffic_queue.h"
#include "traffic/motion/motion_common.h"

namespace qrv {

namespace {

// Half the range answer's period to begin with; each activation moves the estimate a quarter of the
// way to what it showed, so that one odd creation (a slow frame, a reconnection) moves it little, and
// never beyond ten seconds.
constexpr double kInitialAnswerTicks = 50.0;
constexpr double kMaxAnswerTicks = 1000.0;
constexpr double kLearnRate = 0.25;

double s_answerTicks = kInitialAnswerTicks; // run thread only

} // namespace

double gf_simAnswerTicks() { return s_answerTicks; }

void gf_noteLiveStarted(LiveAc& a)
{
    if (!a.startPlanned) return;
    a.startPlanned = 0;
    const double shown = s_answerTicks + tickDiff(g_tickCounter.load(std::memory_order_relaxed), a.plannedStartTick);
    s_answerTicks += kLearnRate * (std::clamp(shown, 0.0, kMaxAnswerTicks) - s_answerTicks);
}

void gf_resetStartEstimate() { s_answerTicks = kInitialAnswerTicks; }

} // namespace qrv
