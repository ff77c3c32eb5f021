// Wall-clock bounds of the tests that measure one: a bound guards a hang or says "at once", it is no
// speed test. On a slow or sanitized machine the allowance above the wanted time grows with the scale:
// MARELBY_TEST_TIME_SCALE when set, else 5 in a sanitizer build, else 1.
#pragma once

#include <cstdlib>
#include <string>

namespace qrv::test {

inline double gf_timeScale()
{
    if (const char* v = std::getenv("MARELBY_TEST_TIME_SCALE")) {
        try {
            const double scale = std::stod(v);
            if (scale >= 1.0)
                return scale;
        } catch (...) {
        }
    }
#ifdef MARELBY_TEST_SANITIZED
    return 5.0;
#else
    return 1.0;
#endif
}

// The wanted time plus the allowance, scaled (milliseconds).
inline double gf_boundMs(double wantedMs, double allowanceMs)
{
    return wantedMs + allowanceMs * gf_timeScale();
}

} // namespace qrv::test
