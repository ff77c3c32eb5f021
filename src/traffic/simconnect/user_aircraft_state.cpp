// The user aircraft's title and half wing span, shared by the client and the run thread.
#include "traffic/simconnect/user_aircraft.h"

namespace qrv {

std::string g_userAcTitle;
std::mutex g_userHalfSpanMutex;
std::optional<double> g_userHalfSpan;

std::optional<double> gf_userHalfSpan()
{
    std::lock_guard lock(g_userHalfSpanMutex);
    return g_userHalfSpan;
}

void gf_setUserHalfSpan(std::optional<double> halfSpanNm)
{
    std::lock_guard lock(g_userHalfSpanMutex);
    g_userHalfSpan = halfSpanNm;
}

} // namespace qrv
