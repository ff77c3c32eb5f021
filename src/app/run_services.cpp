/*
 * Holds the one services table and checks a table for empty entries before a run starts.
 */
#include "app/run_services.h"

#include <stdexcept>

namespace qrv {

namespace {
RunServices g_services;
} // namespace

RunServices& gf_runServices()
{
    return g_services;
}

std::vector<std::string> gf_missingRunServices(const RunServices& services)
{
    std::vector<std::string> missing;
    gf_forEachRunService([&](const char* name, auto entry) {
        // entry is a pointer to member, and an empty std::function tests as false.
        if (!(services.*entry))
            missing.emplace_back(name);
    });
    return missing;
}

void gf_requireRunServices(const RunServices& services)
{
    const auto missing = gf_missingRunServices(services);
    if (missing.empty())
        return;
    std::string names;
    // Only the first name goes without a separator: "readDbase, autoRange".
    for (const auto& n : missing)
        names += (names.empty() ? "" : ", ") + n;
    throw std::runtime_error("the run cannot start without: " + names);
}

} // namespace qrv
